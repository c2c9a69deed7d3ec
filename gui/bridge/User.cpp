#include "gui/bridge/User.h"

#include "gui/bridge/InterfaceManager.h"

#include <unistd.h>

namespace ZorbixGui
{

User::User()
{
    InterfaceManager::getInstance();
}

bool User::hasAllRights() const
{
    // The effective user id only: no operation of the library runs before the facade is
    // made with the chosen language.
    return ::geteuid() == 0;
}

} // namespace ZorbixGui
