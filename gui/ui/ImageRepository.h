// The program's pictures, GIF files under images/, loaded once and kept for the life of
// the process under the result and status words that name them.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <string>

namespace ZorbixGui
{

class ImageRepository
{
public:
    // Loads every picture in order; pictures marked transparent show their transparent
    // pixels in `background`. A picture that cannot be read stops the loading with a debug
    // record and std::runtime_error; those loaded before it stay.
    static void loadImages(const GdkColor& background);
    // The picture of that name, or null.
    static GdkPixbuf* getImage(const std::string& name);

private:
    static std::map<std::string, GdkPixbuf*> s_imageStore;
};

// Shared constants of the views and files.
struct Constants
{
    static const char* const RESULTTYPE_KEY; // "_res_"
    static const char* const FILE_ENCODING;  // "UTF-8"
};

} // namespace ZorbixGui
