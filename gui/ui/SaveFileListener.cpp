/*
 * Connects the save menu entries to the save command and gives that command its GTK dialogs.
 * Activating an entry reaches widgetSelected through the Binding passed as signal data; it builds
 * a GtkSaveDialogs on the stack and hands it to runSaveCommand with callbacks for the transform,
 * the document and the texts. One chooser is created in the first round and hidden between rounds.
 * The path stored by runFileDialog later fills the text of askOverwrite, so the two must run in
 * that order.
 */
#include "gui/ui/SaveFileListener.h"

#include "gui/bridge/XformUtility.h"
#include "gui/ui/AppDebug.h"
#include "gui/ui/DisplayThread.h"
#include "gui/ui/RuzorEreziMain.h"

namespace ZorbixGui
{

namespace
{

// Only builds the box; the caller has to run it and destroy it.
GtkWidget* messageBox(GtkWidget* owner, GtkMessageType type, GtkButtonsType buttons,
                      const std::string& title, const std::string& message)
{
    // "%s": the texts are shown as they are, never read as markup or a format.
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(owner), GTK_DIALOG_MODAL, type, buttons,
                                            "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    return box;
}

} // namespace

// The connection keeps a raw pointer into m_bindings, so the listener must stay alive at the same
// address as long as the entry can emit "activate".
void SaveFileListener::attach(GtkWidget* entry, SaveKind kind)
{
    // The index must match the order of the m_bindings initialiser: Configuration in slot 0,
    // Results in slot 1.
    Binding* binding = &m_bindings[kind == SaveKind::Configuration ? 0 : 1];
    // The lambda captures nothing, so the plus sign turns it into the plain function pointer a GTK
    // signal needs; its context arrives through data.
    g_signal_connect(entry, "activate",
                     G_CALLBACK(+[](GtkMenuItem*, gpointer data)
                                {
                                    auto* b = static_cast<Binding*>(data);
                                    guardHandler("save command",
                                                 [&] { b->listener->widgetSelected(b->kind); });
                                }),
                     binding);
}

void SaveFileListener::widgetSelected(SaveKind kind)
{
    // Lives for this one command, so its chooser is destroyed on return and also when an exception
    // unwinds.
    GtkSaveDialogs dialogs(m_main);
    runSaveCommand(
        kind, dialogs,
        []
        {
            // Loaded after the loop, also when cancelled; a missing library ends the program
            // with 101 through the handler's guard.
            XformUtility& x = XformUtility::getInstance();
            // The capture binds to the object getInstance returned, not to the local name x, so
            // the transform stays usable after this lambda has returned.
            return PageTransform(
                [&x](const std::string& sheet, const std::string& xml, std::string& out)
                { return x.transform(sheet, {}, xml, out); });
        },
        [this, kind]() -> std::optional<std::string> {
            return kind == SaveKind::Configuration ? m_main.configDocument()
                                                   : m_main.resultsDocument();
        },
        RuzorEreziMain::getLocale(), appDebugPrinter(),
        [this](const std::string& key, const std::vector<std::string>& args)
        { return m_main.getResourceBundle().format(key, args); });
}

GtkSaveDialogs::~GtkSaveDialogs()
{
    // Null when no file dialog was run. Rounds merely hide the chooser, so it has to be destroyed
    // here.
    if (m_chooser != nullptr)
        gtk_widget_destroy(m_chooser);
}

// Runs one round. A cancel gives an empty answer, a chosen file gives path and name, and the bare
// pattern gives a name without a path. Both parameters count only in the first round, when the
// chooser is made.
SaveDialogs::Answer GtkSaveDialogs::runFileDialog(const std::string& presetName,
                                                  const std::string& titleKey)
{
    if (m_chooser == nullptr)
    {
        m_chooser = gtk_file_chooser_dialog_new(
            m_main.text(titleKey).c_str(), GTK_WINDOW(m_main.getShell()),
            GTK_FILE_CHOOSER_ACTION_SAVE, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_SAVE,
            GTK_RESPONSE_ACCEPT, nullptr);
        gtk_window_set_modal(GTK_WINDOW(m_chooser), TRUE);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(m_chooser), presetName.c_str());
        // The loop asks its own question about an existing file.
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(m_chooser), FALSE);
    }
    // The name filter, set again before every round.
    GSList* old = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(m_chooser));
    // GTK returns a new list of filters the chooser still owns: removing them does not disturb the
    // walk, and only the list itself is freed afterwards.
    for (GSList* at = old; at != nullptr; at = at->next)
        gtk_file_chooser_remove_filter(GTK_FILE_CHOOSER(m_chooser), GTK_FILE_FILTER(at->data));
    g_slist_free(old);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "*.zip");
    gtk_file_filter_add_pattern(filter, "*.zip");
    // The chooser takes over the new filter's floating reference, so no unref follows.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(m_chooser), filter);

    Answer answer;
    // Closing the window gives a response other than ACCEPT and therefore counts as a cancel.
    const gint response = gtk_dialog_run(GTK_DIALOG(m_chooser));
    gtk_widget_hide(m_chooser);
    if (response != GTK_RESPONSE_ACCEPT)
        return answer;
    // GTK gives null when the choice has no local file name; the answer then stays empty, as after
    // a cancel.
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(m_chooser)))
    {
        answer.path = file;
        g_free(file);
        gchar* base = g_path_get_basename(answer.path->c_str());
        answer.name = base;
        g_free(base);
        // The filter's pattern left as the name is no file name: answered as a dialog that
        // chose nothing but the pattern, which the loop turns into its second message.
        gchar* trimmed = g_strstrip(g_strdup(answer.name.c_str()));
        // Compared trimmed and in lower case, so " *.ZIP " counts as the pattern too; answer.name
        // keeps the text as typed.
        gchar* lower = g_ascii_strdown(trimmed, -1);
        const bool pattern = g_strcmp0(lower, "*.zip") == 0;
        g_free(lower);
        g_free(trimmed);
        if (pattern)
            answer.path.reset();
        else
            m_lastPath = *answer.path;
    }
    return answer;
}

void GtkSaveDialogs::showError(const std::string& titleKey, const std::string& messageKey)
{
    GtkWidget* box = messageBox(m_main.getShell(), GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                m_main.text(titleKey), m_main.text(messageKey));
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

// Puts m_lastPath into the message, so it belongs after a round that returned a path. Only OK
// means yes; Cancel and closing the box both mean no.
bool GtkSaveDialogs::askOverwrite(const std::string& titleKey, const std::string& messageKey)
{
    GtkWidget* box = messageBox(m_main.getShell(), GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL,
                                m_main.text(titleKey),
                                m_main.getResourceBundle().format(messageKey, {m_lastPath}));
    const gint response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return response == GTK_RESPONSE_OK;
}

// Unlike in showError, the message is finished text and is not looked up as a key.
void GtkSaveDialogs::showClosing(bool saved, const std::string& titleKey,
                                 const std::string& message)
{
    GtkWidget* box = messageBox(m_main.getShell(), saved ? GTK_MESSAGE_INFO : GTK_MESSAGE_ERROR,
                                GTK_BUTTONS_OK, m_main.text(titleKey), message);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

} // namespace ZorbixGui
