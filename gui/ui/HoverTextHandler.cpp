/*
 * Shows a tip for the row under the resting pointer and opens the row's help when it is clicked.
 * Pointer motion only restarts a timer; when that fires, hoverAt finds the row, reads its text
 * through the main window and lets the tracker decide whether the tip stays, hides or is shown
 * anew. A new tip is filled first, then measured, placed and shown. Leaving the tree cancels the
 * timer and hides the tip. The timer id, the resting position and the single tip window are shared
 * by all the handlers.
 */
#include "gui/ui/HoverTextHandler.h"

#include "gui/ui/DisplayThread.h"
#include "gui/ui/RuzorEreziMain.h"

namespace ZorbixGui
{

namespace
{

// How long the pointer rests before the tip is asked for (the toolkit's hover time).
const guint REST_MILLIS = 500;

// The row under (x, y) of the tree's bin window, as an index into the flattened tree; -1
// for none. The path is returned for the keyed-data lookup.
GtkTreePath* rowAt(GtkTreeView* tree, int x, int y)
{
    // The coordinates must be those of the bin window. A path that is returned belongs to the
    // caller, who has to free it with gtk_tree_path_free.
    GtkTreePath* path = nullptr;
    if (!gtk_tree_view_get_path_at_pos(tree, x, y, &path, nullptr, nullptr, nullptr))
        return nullptr;
    return path;
}

// A stable number of a row for the tracker: its path as text hashed into an int.
int rowNumber(GtkTreePath* path)
{
    // The path text looks like "1:0:2", so the number stays the same only while the row keeps its
    // position. The mask clears the top bit, which keeps the result from being negative.
    gchar* text = gtk_tree_path_to_string(path);
    const int number = static_cast<int>(g_str_hash(text) & 0x7fffffff);
    g_free(text);
    return number;
}

} // namespace

HoverTextHandler::HoverTextHandler(RuzorEreziMain& main, GtkWidget* mainWindow) : m_main(main)
{
    // A popup window is left alone by the window manager, so it gets no title bar and does not
    // take the focus from the main window.
    m_tipShell = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_widget_set_name(m_tipShell, "gtk-tooltip"); // the desktop's tool-tip colours
    gtk_window_set_transient_for(GTK_WINDOW(m_tipShell), GTK_WINDOW(mainWindow));
    gtk_window_set_type_hint(GTK_WINDOW(m_tipShell), GDK_WINDOW_TYPE_HINT_TOOLTIP);
    gtk_container_set_border_width(GTK_CONTAINER(m_tipShell), 2);
    // The style belongs to GTK's own cache and is not released here. It is null when no tool-tip
    // style matches, and then the default colours stay.
    GtkStyle* style = gtk_rc_get_style_by_paths(gtk_widget_get_settings(m_tipShell), "gtk-tooltip",
                                                "GtkWindow.GtkWindow", G_TYPE_NONE);
    m_styledText = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(m_styledText), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(m_styledText), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(m_styledText), GTK_WRAP_WORD);
    if (style != nullptr)
    {
        gtk_widget_modify_bg(m_tipShell, GTK_STATE_NORMAL, &style->bg[GTK_STATE_NORMAL]);
        // A text view paints its background with the base colour, so the tool-tip background has
        // to be set there as well to match the window around it.
        gtk_widget_modify_base(m_styledText, GTK_STATE_NORMAL, &style->bg[GTK_STATE_NORMAL]);
        gtk_widget_modify_text(m_styledText, GTK_STATE_NORMAL, &style->fg[GTK_STATE_NORMAL]);
    }
    GtkWidget* column = gtk_vbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), m_styledText, TRUE, FALSE, 0); // centred vertically
    gtk_container_add(GTK_CONTAINER(m_tipShell), column);
    // Only the content is marked visible. The window itself stays hidden until showTip.
    gtk_widget_show_all(column);
}

// A pending timer holds a raw pointer to this object and would otherwise fire after its end.
HoverTextHandler::~HoverTextHandler()
{
    if (m_restTimer != 0)
        g_source_remove(m_restTimer);
}

// The control must be a tree view, as the handlers cast it to one. They also keep a raw pointer to
// this object, which therefore has to exist as long as the control can send these events.
void HoverTextHandler::activateHoverHelp(GtkWidget* control)
{
    gtk_widget_add_events(control,
                          GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(control, "motion-notify-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEventMotion* e, gpointer self) -> gboolean
                                {
                                    // Every motion cancels the pending request and starts the wait
                                    // again. Motions at 0, 200 and 400 ms thus lead to one
                                    // request, at about 900 ms.
                                    auto* h = static_cast<HoverTextHandler*>(self);
                                    // A tip follows a rest of the pointer, not every motion.
                                    if (h->m_restTimer != 0)
                                        g_source_remove(h->m_restTimer);
                                    h->m_restTree = GTK_TREE_VIEW(w);
                                    h->m_restX = static_cast<int>(e->x);
                                    h->m_restY = static_cast<int>(e->y);
                                    h->m_restTimer = g_timeout_add(
                                        REST_MILLIS,
                                        +[](gpointer p) -> gboolean
                                        {
                                            auto* hh = static_cast<HoverTextHandler*>(p);
                                            // Returning FALSE ends this timer, so its id is
                                            // cleared first. Otherwise the next motion, a leave or
                                            // the destructor would try to remove a source that no
                                            // longer exists.
                                            hh->m_restTimer = 0;
                                            guardHandler("hover tip",
                                                         [&] {
                                                             hh->hoverAt(hh->m_restTree,
                                                                         hh->m_restX, hh->m_restY);
                                                         });
                                            return FALSE;
                                        },
                                        h);
                                    return FALSE;
                                }),
                     this);
    g_signal_connect(control, "leave-notify-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventCrossing*, gpointer self) -> gboolean
                                {
                                    auto* h = static_cast<HoverTextHandler*>(self);
                                    if (h->m_restTimer != 0)
                                        g_source_remove(h->m_restTimer);
                                    h->m_restTimer = 0;
                                    h->pointerLeft();
                                    return FALSE;
                                }),
                     this);
    g_signal_connect(control, "button-press-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEventButton* e, gpointer self) -> gboolean
                                {
                                    auto* h = static_cast<HoverTextHandler*>(self);
                                    guardHandler("click-to-help",
                                                 [&] {
                                                     h->clickAt(GTK_TREE_VIEW(w),
                                                                static_cast<int>(e->x),
                                                                static_cast<int>(e->y));
                                                 });
                                    return FALSE; // the tree still selects and ticks
                                }),
                     this);
}

bool HoverTextHandler::tipVisible() const
{
    return gtk_widget_get_visible(m_tipShell) != FALSE;
}

// Returns the text set last, even while the tip is hidden, because hiding does not clear the
// buffer.
std::string HoverTextHandler::tipText() const
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(m_styledText));
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string copy = text;
    g_free(text);
    return copy;
}

void HoverTextHandler::hoverAt(GtkTreeView* tree, int x, int y)
{
    GtkTreePath* path = rowAt(tree, x, y);
    // A place without a row is reported to the tracker as well, with NO_TIP_ROW and an empty text,
    // so that it can end a tip that is showing.
    const int row = path != nullptr ? rowNumber(path) : NO_TIP_ROW;
    std::string text;
    if (path != nullptr)
        text = m_main.selectionRowData(path, "TIP_TEXT").value_or("");
    if (path != nullptr)
        gtk_tree_path_free(path);
    const HoverTipTracker::Action action = m_tracker.hover(row, text);
    if (action == HoverTipTracker::Action::Keep)
        return;
    // Whatever is to follow, the old tip goes first, so its window is never seen with the new text
    // at the old place.
    gtk_widget_hide(m_tipShell);
    if (action == HoverTipTracker::Action::Hide || action == HoverTipTracker::Action::HideOnly)
        return;
    // The pointer on the screen.
    GdkWindow* bin = gtk_tree_view_get_bin_window(tree);
    // The tip window is placed in screen coordinates, so the position in the bin window is
    // converted and kept for setHoverLocation.
    gdk_window_get_root_coords(bin, x, y, &m_tipX, &m_tipY);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(m_styledText));
    gtk_text_buffer_set_text(buffer, text.data(), static_cast<gint>(text.size()));
    // In this case the tip is placed and shown twice, the second time with the window already
    // visible.
    if (action == HoverTipTracker::Action::ShowTwice)
        showTip();
    showTip();
}

void HoverTextHandler::showTip()
{
    // Placing comes first, so the tip appears at its final position instead of jumping there.
    setHoverLocation();
    gtk_widget_show(m_tipShell);
}

void HoverTextHandler::setHoverLocation()
{
    // Sized first (600 pixels wide, the height the text needs there), then kept on the
    // screen with that size.
    gtk_widget_set_size_request(m_styledText, TIP_WIDTH - 4, -1);
    // Shrinking the window drops the size left by an earlier tip, so a short text after a long one
    // does not keep the old height.
    gtk_window_resize(GTK_WINDOW(m_tipShell), 1, 1);
    GtkRequisition need;
    gtk_widget_size_request(m_tipShell, &need);
    // The text view asks for 600 - 4 = 596 pixels, and the window's border of 2 on each side makes
    // up the full 600.
    const int width = TIP_WIDTH;
    const int height = need.height;
    GdkScreen* screen = gtk_widget_get_screen(m_tipShell);
    const TipPlacement at = placeTip(m_tipX, m_tipY, width, height, gdk_screen_get_width(screen),
                                     gdk_screen_get_height(screen));
    gtk_window_resize(GTK_WINDOW(m_tipShell), width, height);
    gtk_window_move(GTK_WINDOW(m_tipShell), at.x, at.y);
}

void HoverTextHandler::pointerLeft()
{
    if (tipVisible())
        gtk_widget_hide(m_tipShell);
    // The tracker hears of the leave even when no tip was visible, so its state keeps following
    // the pointer.
    m_tracker.leave();
}

void HoverTextHandler::clickAt(GtkTreeView* tree, int x, int y)
{
    if (tipVisible())
        gtk_widget_hide(m_tipShell);
    GtkTreePath* path = rowAt(tree, x, y);
    // A click beside the rows hides the tip but leaves the help tab as it was.
    if (path == nullptr)
        return;
    const std::optional<std::string> key = m_main.selectionRowData(path, "HELP_KEY");
    gtk_tree_path_free(path);
    // A row without a help key still changes the tab, which then shows the entry for "NOHELP_KEY".
    m_main.displayHelpText(key.value_or("NOHELP_KEY"));
}

} // namespace ZorbixGui
