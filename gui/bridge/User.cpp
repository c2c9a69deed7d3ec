#include "gui/bridge/User.h"

#include "gui/bridge/InterfaceManager.h"

namespace ZorbixGui
{

User::User()
{
    InterfaceManager::getInstance();
}

bool User::hasAllRights() const
{
    return InterfaceManager::getInstance().operations().ZRM_User_hasAllRights();
}

} // namespace ZorbixGui
