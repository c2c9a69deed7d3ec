/*
 * Wraps the process-wide XslUtility in one C function, so that no C++ type or exception crosses to
 * the caller. A call is checked for null arguments, run under a lock with an empty parameter map,
 * and collected in a local string before the caller's append function sees it.
 */
#include "xformutil/XformUtilityBridge.h"

#include "xformutil/XslUtility.h"

#include <map>
#include <mutex>
#include <sstream>
#include <string>

using VornDiags::XslUtility;

extern "C" int32_t XformUtility_transform(const char* styleSheetPath,
                                          const char* const* /*parameters*/, const char* xmlText,
                                          XformUtilityAppend append, void* context)
{
    if (styleSheetPath == nullptr || xmlText == nullptr || append == nullptr)
    {
        return -1;
    }
    std::string text;
    try
    {
        // One transformation at a time: the utility and libxslt's globals are shared.
        static std::mutex s_transforms;
        std::lock_guard<std::mutex> guard(s_transforms);
        XslUtility* utility = XslUtility::getInstance();
        if (!XslUtility::isInitialized())
        {
            return -1;
        }
        std::ostringstream out;
        if (utility->transform(styleSheetPath, std::map<std::string, std::string>(), xmlText,
                               out) != 0)
        {
            return -1;
        }
        // Taken out of the locked block, so append runs without the mutex and a slow one holds up
        // no other transformation.
        text = out.str();
    }
    catch (...)
    {
        return -1;
    }
    // Outside the try: the caller's buffer changes only on success.
    if (!text.empty())
    {
        append(context, text.data(), text.size());
    }
    return 0;
}
