// File -> Save configuration and File -> Save results: the file dialog with its name loop,
// the overwrite question and the closing box over the save command; each entry is connected
// with its own command.
#pragma once

#include "gui/save/SaveFileCommand.h"

#include <gtk/gtk.h>

namespace ZorbixGui
{

class RuzorEreziMain;

class SaveFileListener
{
public:
    explicit SaveFileListener(RuzorEreziMain& main) : m_main(main) {}

    void attach(GtkWidget* entry, SaveKind kind);
    void widgetSelected(SaveKind kind);

private:
    RuzorEreziMain& m_main;
    // The entries' connections carry a pointer to one of these.
    struct Binding
    {
        SaveFileListener* listener;
        SaveKind kind;
    };
    Binding m_bindings[2] = {{this, SaveKind::Configuration}, {this, SaveKind::Results}};
};

// The dialogs of a save command on GTK+ 2, modal to the main window.
class GtkSaveDialogs : public SaveDialogs
{
public:
    explicit GtkSaveDialogs(RuzorEreziMain& main) : m_main(main) {}
    ~GtkSaveDialogs() override;
    GtkSaveDialogs(const GtkSaveDialogs&) = delete;
    GtkSaveDialogs& operator=(const GtkSaveDialogs&) = delete;
    Answer runFileDialog(const std::string& presetName, const std::string& titleKey) override;
    void showError(const std::string& titleKey, const std::string& messageKey) override;
    bool askOverwrite(const std::string& titleKey, const std::string& messageKey) override;
    void showClosing(bool saved, const std::string& titleKey, const std::string& message) override;

private:
    RuzorEreziMain& m_main;
    GtkWidget* m_chooser = nullptr; // one dialog for every round of the name loop
    std::string m_lastPath;         // the path of the last answer, for the question's text
};

} // namespace ZorbixGui
