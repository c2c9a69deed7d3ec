/*
 * Loads a fixed table of picture files into a process-wide store and hands them out by name.
 * loadImages has to run before getImage can find anything, and it needs the background colour
 * because transparent pictures are flattened onto it while loading. The store owns a reference for
 * every name, and callers only borrow the pictures.
 */
#include "gui/ui/ImageRepository.h"

#include "gui/ui/AppDebug.h"

#include <stdexcept>
#include <vector>

namespace ZorbixGui
{

const char* const Constants::RESULTTYPE_KEY = "_res_";
const char* const Constants::FILE_ENCODING = "UTF-8";

std::map<std::string, GdkPixbuf*> ImageRepository::s_imageStore;

namespace
{

// One file with the names it is stored under; "failed" and "error" share a single picture. The
// path is relative, so it depends on the working directory of the process.
struct Picture
{
    std::vector<const char*> names;
    const char* file;
    bool transparent;
};

const std::vector<Picture>& pictures()
{
    static const std::vector<Picture> table = {
        {{"vorn_logo"}, "images/vorn_logo.gif", false},
        {{"failed", "error"}, "images/fail.gif", true},
        {{"appicon"}, "images/appicon.gif", false},
        {{"passed"}, "images/ok.gif", true},
        {{"aborted"}, "images/abort.gif", true},
        {{"information"}, "images/info.gif", true},
        {{"warning"}, "images/warn.gif", true},
        {{"img_unknown"}, "images/unknown.gif", true},
        {{"suspended"}, "images/suspended.gif", true},
        {{"img_blank"}, "images/blank.gif", true},
        {{"testok"}, "images/test_ok.gif", true},
        {{"testwarn"}, "images/test_warn.gif", true},
        {{"deviceok"}, "images/device_ok.gif", true},
        {{"executing"}, "images/progress.gif", false},
    };
    return table;
}

// GdkColor has 16 bits for each channel and the pixbuf call wants 8, so the high bytes are packed
// as 0xRRGGBB. Red 0xffff, green 0x8080 and blue 0 give 0xff8000.
guint32 rgbOf(const GdkColor& colour)
{
    return (static_cast<guint32>(colour.red >> 8) << 16) |
           (static_cast<guint32>(colour.green >> 8) << 8) | static_cast<guint32>(colour.blue >> 8);
}

} // namespace

void ImageRepository::loadImages(const GdkColor& background)
{
    for (const Picture& picture : pictures())
    {
        GError* error = nullptr;
        GdkPixbuf* loaded = gdk_pixbuf_new_from_file(picture.file, &error);
        if (loaded == nullptr)
        {
            // The message is copied before the error that owns it is freed.
            const std::string text = error != nullptr ? error->message : picture.file;
            if (error != nullptr)
                g_error_free(error);
            appDebug(DebugLevel::DIAG_ERROR, "Exception while loading images is " + text);
            throw std::runtime_error(text);
        }
        GdkPixbuf* shown = loaded;
        if (picture.transparent && gdk_pixbuf_get_has_alpha(loaded))
        {
            const guint32 rgb = rgbOf(background);
            // Both check colours are the same, so the checkerboard this call paints becomes one
            // even background. The size does not change.
            shown = gdk_pixbuf_composite_color_simple(loaded, gdk_pixbuf_get_width(loaded),
                                                      gdk_pixbuf_get_height(loaded),
                                                      GDK_INTERP_NEAREST, 255, 8, rgb, rgb);
            g_object_unref(loaded);
        }
        for (const char* name : picture.names)
        {
            auto& slot = s_imageStore[name];
            // The slot is null for a new name. When the pictures are loaded again, the old one is
            // released here.
            if (slot != nullptr)
                g_object_unref(slot);
            slot = GDK_PIXBUF(g_object_ref(shown));
        }
        // Drops the loader's own reference; those of the names remain, two in the case of
        // fail.gif.
        g_object_unref(shown);
    }
}

// The caller must take its own reference to keep the picture beyond a later loadImages, which may
// release it.
GdkPixbuf* ImageRepository::getImage(const std::string& name)
{
    const auto found = s_imageStore.find(name);
    return found == s_imageStore.end() ? nullptr : found->second;
}

} // namespace ZorbixGui
