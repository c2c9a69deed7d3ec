/*
 * Maps menu entries to commands, builds the About text, and finds the user guide and has the
 * desktop open it. openUserGuide joins the last two: userGuideUri turns a directory and a path
 * into a file URI or nothing, and a URI is passed on to the launcher. Failures come back as an
 * empty optional or false, not as exceptions of this code's own.
 */
#include "gui/save/MenuCommands.h"

#include <gio/gio.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace ZorbixGui
{

namespace
{

// realpath allocates the result, which the pointer releases with free. It fails for a path that
// does not exist, so an empty result covers that too.
std::optional<std::string> resolved(const std::string& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real)
        return std::nullopt;
    return std::string(real.get());
}

} // namespace

std::optional<MenuCommand> MenuDispatch::commandOf(const void* entry) const
{
    // find is used because operator[] would add an entry for an unknown address.
    const auto found = m_commands.find(entry);
    if (found == m_commands.end())
        return std::nullopt;
    return found->second;
}

std::string aboutMessage(const std::string& versionedAppName, const CatalogueLookup& catalogue)
{
    return versionedAppName + "\n" + catalogue("application.about.message");
}

std::optional<std::string> userGuideUri(const std::string& workingDirectory,
                                        const std::string& ugPath)
{
    const std::optional<std::string> base = resolved(workingDirectory);
    if (!base || ugPath.empty() || ugPath[0] != '/')
        return std::nullopt;
    const std::string page = (*base == "/" ? "" : *base) + ugPath;
    // The page itself, links resolved, must stay inside the program's docs directory.
    const std::optional<std::string> docs = resolved(*base + "/docs");
    const std::optional<std::string> target = resolved(page);
    struct stat st;
    // Comparing with the slash included keeps "/app/docs-old/x" from matching "/app/docs".
    if (!docs || !target || target->compare(0, docs->size() + 1, *docs + "/") != 0 ||
        ::stat(target->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    gchar* uri = g_filename_to_uri(page.c_str(), nullptr, nullptr);
    if (uri == nullptr)
        return std::nullopt;
    std::string text(uri);
    g_free(uri);
    return text;
}

bool GioDesktopLauncher::openHtm(const std::string& uri)
{
    gchar* type = g_content_type_guess("guide.htm", nullptr, 0, nullptr);
    GAppInfo* app = type != nullptr ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    g_free(type);
    if (app == nullptr)
    {
        debugPrint(m_printer, DebugLevel::DIAG_ERROR, "No program is associated with .htm files");
        return false;
    }
    // A one-element list on the stack; the launch call only reads it, so it must not be freed as a
    // GLib list.
    GList uris{const_cast<gchar*>(uri.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    const gboolean started = g_app_info_launch_uris(app, &uris, nullptr, &error);
    if (!started)
    {
        debugPrint(m_printer, DebugLevel::DIAG_ERROR,
                   std::string("The program for .htm files did not start: ") +
                       (error != nullptr ? error->message : "unknown error"));
    }
    if (error != nullptr)
        g_error_free(error);
    g_object_unref(app);
    return started != FALSE;
}

bool openUserGuide(DesktopLauncher& launcher, const std::string& workingDirectory,
                   const std::string& ugPath)
{
    const std::optional<std::string> uri = userGuideUri(workingDirectory, ugPath);
    // Without a URI the launcher is not called.
    return uri && launcher.openHtm(*uri);
}

} // namespace ZorbixGui
