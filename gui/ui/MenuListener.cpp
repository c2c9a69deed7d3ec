/*
 * Ties menu entries to commands and carries the commands out when an entry is activated. Attaching
 * an entry records its command in the dispatch table and connects the signal; the handler later
 * looks the command up by the same widget, so entries must be attached before they can do
 * anything. The listener's own address is the signal data, so it has to outlive the connected
 * entries.
 */
#include "gui/ui/MenuListener.h"

#include "gui/ui/AppDebug.h"
#include "gui/ui/DisplayThread.h"
#include "gui/ui/RuzorEreziMain.h"

namespace ZorbixGui
{

namespace
{

// A message box with one OK button; the texts are shown as they are (no markup).
void messageBox(GtkWidget* owner, GtkMessageType type, const std::string& title,
                const std::string& message)
{
    // The message goes through "%s" so that a percent sign in it is shown and not read as a
    // format.
    GtkWidget* box =
        gtk_message_dialog_new(owner != nullptr ? GTK_WINDOW(owner) : nullptr, GTK_DIALOG_MODAL,
                               type, GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

} // namespace

void MenuListener::attach(GtkWidget* entry)
{
    // Entries are compared by pointer, so the main window must have created them already. A widget
    // that is none of the three returns before the connection is made.
    if (entry == m_main.getAboutObj())
        m_dispatch.attach(entry, MenuCommand::About);
    else if (entry == m_main.getExitObj())
        m_dispatch.attach(entry, MenuCommand::Exit);
    else if (entry == m_main.getUserGuideObj())
        m_dispatch.attach(entry, MenuCommand::UserGuide);
    else
        return;
    g_signal_connect(entry, "activate",
                     G_CALLBACK(+[](GtkMenuItem* item, gpointer self)
                                {
                                    auto* listener = static_cast<MenuListener*>(self);
                                    guardHandler("menu command",
                                                 [&] { listener->handleEvent(GTK_WIDGET(item)); });
                                }),
                     this);
}

void MenuListener::handleEvent(GtkWidget* entry)
{
    const std::optional<MenuCommand> command = m_dispatch.commandOf(entry);
    if (!command)
        return;
    switch (*command)
    {
    case MenuCommand::About:
        about(entry);
        break;
    case MenuCommand::Exit:
        m_main.requestClose();
        break;
    case MenuCommand::UserGuide:
        userGuide();
        break;
    }
}

void MenuListener::about(GtkWidget* entry)
{
    // The box belongs to the window of the activated menu.
    GtkWidget* owner = gtk_widget_get_toplevel(entry);
    // An entry in a drop-down menu has the menu's popup as its toplevel, so the real window is
    // found through the widget the menu is attached to, such as the Help item in the menu bar. If
    // that gives no window, the main shell owns the box.
    if (GTK_IS_MENU(gtk_widget_get_parent(entry)))
        owner = gtk_widget_get_toplevel(
            gtk_menu_get_attach_widget(GTK_MENU(gtk_widget_get_parent(entry))));
    if (!GTK_IS_WINDOW(owner))
        owner = m_main.getShell();
    const CatalogueLookup lookup = [this](const std::string& key) { return m_main.text(key); };
    messageBox(owner, GTK_MESSAGE_OTHER, m_main.text("application.about.title"),
               aboutMessage(m_main.getVersionedAppName(), lookup));
}

void MenuListener::userGuide()
{
    GioDesktopLauncher launcher(appDebugPrinter());
    // A true result means the guide was opened; otherwise the user gets the error box.
    if (openUserGuide(launcher, ".", m_main.text("application.ug.path")))
        return;
    messageBox(m_main.getShell(), GTK_MESSAGE_ERROR, m_main.text("ug.browser.error.title"),
               m_main.text("ug.browser.error.message"));
}

} // namespace ZorbixGui
