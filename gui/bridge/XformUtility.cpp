/*
 * Binds the transformation function of the library on first use and runs style sheets through it.
 * The library delivers its output through a callback into a local string, which is added to the
 * caller's text only after success. A failed load leaves no instance behind, so the next
 * getInstance call tries again.
 */
#include "gui/bridge/XformUtility.h"

#include "gui/bridge/LibraryLoadError.h"

#include "common/LibraryLoader.h"
#include "xformutil/XformUtilityBridge.h"

#include <memory>

namespace ZorbixGui
{

namespace
{

std::unique_ptr<XformUtility> s_instance; // display thread only

const char* const LOADING_NAME = "XformUtil";

// The library may deliver its output in several pieces, each with its length and not necessarily
// ending in a zero. Exceptions are stopped here because they must not travel through the library's
// frames.
void appendTo(void* context, const char* text, std::size_t length)
{
    try
    {
        static_cast<std::string*>(context)->append(text, length);
    }
    catch (...)
    {
    }
}

} // namespace

XformUtility& XformUtility::getInstance()
{
    if (!s_instance)
    {
        std::unique_ptr<VornDiags::Common::LoadedLibrary> library;
        try
        {
            library = VornDiags::Common::LoadedLibrary::load(libraryPath(LOADING_NAME),
                                                             {"XformUtility_transform"});
        }
        catch (const std::exception& error)
        {
            throw LibraryLoadError(LOADING_NAME, error.what());
        }
        library->keepLoaded();
        s_instance.reset(new XformUtility(
            library->function<XformUtility_transform_fn>("XformUtility_transform")));
    }
    return *s_instance;
}

XformUtility::XformUtility(TransformFunction transform) : m_transform(transform) {}

int XformUtility::transform(const std::string& styleSheetPath,
                            const std::map<std::string, std::string>& /*parameters*/,
                            const std::string& xmlText, std::string& out)
{
    // Collecting the output apart from out is what keeps out unchanged when a transformation fails
    // after writing part of its result.
    std::string result;
    const int status =
        m_transform(styleSheetPath.c_str(), nullptr, xmlText.c_str(), &appendTo, &result);
    if (status == 0)
        out += result;
    return status;
}

} // namespace ZorbixGui
