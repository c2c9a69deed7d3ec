// The operations of libZRMInterface that the program binds, one pointer each.
#pragma once

#include "zrm/bridge.h"

#include <string>
#include <vector>

namespace ZorbixGui
{

struct ZrmOperations
{
#define ZORBIXGUI_ZRM_POINTER(name) decltype(&::name) name = nullptr;
    ZRM_BRIDGE_OPERATIONS(ZORBIXGUI_ZRM_POINTER)
#undef ZORBIXGUI_ZRM_POINTER

    static std::vector<std::string> names();
    // Binds every operation of libZRMInterface; LibraryLoadError when one is missing.
    static ZrmOperations load();
};

} // namespace ZorbixGui
