// The Help and File menu commands without widgets: the command of an entry chosen by the
// entry itself (two entries with one label still differ), the About text, and where the
// user guide is and how the desktop is asked to show it.
#pragma once

#include "gui/utils/DebugPrint.h"

#include <map>
#include <optional>
#include <string>

namespace ZorbixGui
{

enum class MenuCommand
{
    About,
    Exit,
    UserGuide
};

// Entries are told apart by identity (the menu item's address), never by their label.
class MenuDispatch
{
public:
    void attach(const void* entry, MenuCommand command) { m_commands[entry] = command; }
    std::optional<MenuCommand> commandOf(const void* entry) const;

private:
    std::map<const void*, MenuCommand> m_commands;
};

// The About box's message: the versioned application name, a line break, the
// "application.about.message" text.
std::string aboutMessage(const std::string& versionedAppName, const CatalogueLookup& catalogue);

// The user guide's file URI: the working directory with links resolved followed by the
// "application.ug.path" text, made into a URI by GLib; none when the working directory cannot
// be resolved or the page is not a regular file inside its docs directory.
std::optional<std::string> userGuideUri(const std::string& workingDirectory,
                                        const std::string& ugPath);

// The desktop's association of file types with programs.
class DesktopLauncher
{
public:
    virtual ~DesktopLauncher() = default;
    // Starts the desktop's program for ".htm" files on the URI without waiting for it; false
    // when there is none or it cannot be started.
    virtual bool openHtm(const std::string& uri) = 0;
};

// Through GIO: the content type of ".htm" files, its default program, launched with the URI
// as an argument (no shell).
class GioDesktopLauncher : public DesktopLauncher
{
public:
    explicit GioDesktopLauncher(DebugPrinter printer = nullptr) : m_printer(std::move(printer)) {}
    bool openHtm(const std::string& uri) override;

private:
    DebugPrinter m_printer;
};

// The User guide command; false: show the "ug.browser.error.title" /
// "ug.browser.error.message" box.
bool openUserGuide(DesktopLauncher& launcher, const std::string& workingDirectory,
                   const std::string& ugPath);

} // namespace ZorbixGui
