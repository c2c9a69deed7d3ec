// The main window: menu bar, selection pane and the five tabs.
#include "gui/ui/RuzorEreziMain.h"

#include "gui/ui/DisplayThread.h"
#include "gui/ui/HoverTextHandler.h"
#include "gui/ui/ImageRepository.h"
#include "gui/ui/MenuListener.h"
#include "gui/ui/SaveFileListener.h"
#include "gui/ui/StartupRules.h"
#include "gui/xml/HelpText.h"

#include <gdk/gdkkeysyms.h>

namespace ZorbixGui
{

namespace
{

// Padded tab titles are at least this many characters long.
const int TAB_TITLE_WIDTH = 14;

// One column of a table view. The alignment applies to the header and the cells alike: 0.0 is left
// and 0.5 is centred.
struct ColumnSpec
{
    // A key of the text catalogue, not the title itself.
    const char* titleKey;
    int width;
    float alignment;
};

GtkWidget* framed(const std::string& title, GtkWidget* child)
{
    // A null label gives a plain frame, whereas an empty string would still create a label widget.
    GtkWidget* frame = gtk_frame_new(title.empty() ? nullptr : title.c_str());
    gtk_container_add(GTK_CONTAINER(frame), child);
    return frame;
}

// The child has to support scrolling by itself, as tree views do, because it is added without a
// viewport.
GtkWidget* scrolled(GtkWidget* child)
{
    GtkWidget* window = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(window), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(window), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(window), child);
    return window;
}

// A table view: full-row selection, lines, a header; column i shows a picture (column
// pictureColumn + i, when given) before the text of model column i.
GtkWidget* tableView(GtkTreeModel* model, const RuzorEreziMain& main,
                     const std::vector<ColumnSpec>& columns, int firstPictureColumn,
                     const std::vector<int>& picturedColumns)
{
    GtkWidget* view = gtk_tree_view_new_with_model(model);
    // The view holds its own reference now. Giving up this one lets the model live exactly as long
    // as something else uses it, so callers must not release the model they passed in.
    g_object_unref(model);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), TRUE);
    gtk_tree_view_set_grid_lines(GTK_TREE_VIEW(view), GTK_TREE_VIEW_GRID_LINES_BOTH);
    gtk_tree_view_set_enable_tree_lines(GTK_TREE_VIEW(view), TRUE);
    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        GtkTreeViewColumn* column = gtk_tree_view_column_new();
        gtk_tree_view_column_set_title(column, main.text(columns[i].titleKey).c_str());
        // The widths below count only with fixed sizing; otherwise GTK would size the column by
        // its content.
        gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
        gtk_tree_view_column_set_fixed_width(column, columns[i].width);
        gtk_tree_view_column_set_resizable(column, TRUE);
        gtk_tree_view_column_set_alignment(column, columns[i].alignment);
        // The position in picturedColumns, not the view column, selects the picture's model
        // column. For the device table, {0, 2} with the first picture column 3 puts model column 3
        // into view column 0 and model column 4 into view column 2.
        for (std::size_t p = 0; p < picturedColumns.size(); ++p)
        {
            if (picturedColumns[p] != static_cast<int>(i))
                continue;
            GtkCellRenderer* picture = gtk_cell_renderer_pixbuf_new();
            gtk_tree_view_column_pack_start(column, picture, FALSE);
            gtk_tree_view_column_add_attribute(column, picture, "pixbuf",
                                               firstPictureColumn + static_cast<int>(p));
        }
        // The text is packed after the picture and takes the remaining width. Its model column
        // equals the view column, so the specs must follow the order of the model's text columns.
        GtkCellRenderer* textCell = gtk_cell_renderer_text_new();
        g_object_set(textCell, "xalign", columns[i].alignment, nullptr);
        gtk_tree_view_column_pack_start(column, textCell, TRUE);
        gtk_tree_view_column_add_attribute(column, textCell, "text", static_cast<gint>(i));
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    }
    return view;
}

// Puts all text columns before all picture columns, so the first picture column has the index
// given by texts. listModel(3, 2, false) makes columns 0 to 2 for text and 3 and 4 for pictures.
// tableView relies on this layout.
GtkTreeModel* listModel(int texts, int pictures, bool tree)
{
    std::vector<GType> types(static_cast<std::size_t>(texts), G_TYPE_STRING);
    types.insert(types.end(), static_cast<std::size_t>(pictures), GDK_TYPE_PIXBUF);
    if (tree)
        return GTK_TREE_MODEL(gtk_tree_store_newv(static_cast<gint>(types.size()), types.data()));
    return GTK_TREE_MODEL(gtk_list_store_newv(static_cast<gint>(types.size()), types.data()));
}

// The accelerator is Ctrl with the given key and raises the same "activate" signal as a click, so
// one handler serves both.
GtkWidget* menuEntry(GtkWidget* menu, const std::string& label, GtkAccelGroup* accel, guint key)
{
    GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
    gtk_widget_add_accelerator(item, "activate", accel, key, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

gboolean onCloseRequest(GtkWidget*, GdkEvent*, gpointer self)
{
    static_cast<RuzorEreziMain*>(self)->requestClose();
    return TRUE; // held back; requestClose destroys the window when the user agrees
}

void setDividerOnce(GtkWidget* pane, GtkAllocation* allocation, gpointer)
{
    // The left side takes 3 parts of 8, once, when the pane first has its width.
    if (g_object_get_data(G_OBJECT(pane), "zorbix-divider-set") != nullptr ||
        allocation->width <= 1)
        return;
    // Any pointer other than null works as the mark. It is set before the divider moves, because
    // moving it causes another allocation; later resizes then leave a divider placed by the user
    // alone.
    g_object_set_data(G_OBJECT(pane), "zorbix-divider-set", pane);
    // Multiplying before dividing matters in integer arithmetic: 1000 * 3 / 8 is 375, while 3 / 8
    // alone would be 0.
    gtk_paned_set_position(GTK_PANED(pane), allocation->width * 3 / 8);
}

// Clears the item and everything below it, going through the children first and calling itself for
// each of them.
void clearTicks(GtkTreeStore* store, GtkTreeIter* item)
{
    GtkTreeIter child;
    if (gtk_tree_model_iter_children(GTK_TREE_MODEL(store), &child, item))
    {
        do
            clearTicks(store, &child);
        while (gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &child));
    }
    // The half-ticked state is cleared along with the tick, since a parent may show either.
    // Whether the row can be ticked is left unchanged, and -1 ends the column list.
    gtk_tree_store_set(store, item, RuzorEreziMain::SEL_CHECKED, FALSE,
                       RuzorEreziMain::SEL_INCONSISTENT, FALSE, -1);
}

} // namespace

// Builds the whole window inside m_shell, which must exist already. The order matters: the
// notebook comes before the tabs that are appended to it, the selection pane before setButtons is
// first called, and all widgets before the handlers of step 11 are attached to them.
void RuzorEreziMain::initializeGui()
{
    // 1. Hover help of the selection tree.
    m_hoverText = std::make_unique<HoverTextHandler>(*this, m_shell);
    // 2. Close request.
    g_signal_connect(m_shell, "delete-event", G_CALLBACK(&onCloseRequest), this);
    // 3. Title and the divided content.
    gtk_window_set_title(GTK_WINDOW(m_shell), m_versionedAppName.c_str());
    GtkWidget* box = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(m_shell), box);
    GtkAccelGroup* accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(m_shell), accel);
    // 4. Menu bar.
    createMenuBar(box, accel);
    m_pane = gtk_hpaned_new();
    gtk_box_pack_start(GTK_BOX(box), m_pane, TRUE, TRUE, 0);
    // 5. Left side.
    gtk_paned_pack1(GTK_PANED(m_pane), createSelectionPane(), TRUE, TRUE);
    // 6. Right side with the five tabs.
    m_infoTabFolder = gtk_notebook_new();
    gtk_paned_pack2(GTK_PANED(m_pane), framed(text("diaginfo.group.title"), m_infoTabFolder), TRUE,
                    TRUE);
    // The order of these calls fixes the page numbers used by getTabSelectionIndex and
    // setTabSelectionIndex: configuration 0, test selection 1, status 2, results 3 and help 4.
    createConfigurationTab();
    createTestSelectionTab();
    createStatusTab();
    createResultsTab();
    createHelpTab();
    // 7. Divider at 3/8.
    g_signal_connect(m_pane, "size-allocate", G_CALLBACK(&setDividerOnce), nullptr);
    // 8. Icon.
    if (GdkPixbuf* icon = ImageRepository::getImage("appicon"))
        gtk_window_set_icon(GTK_WINDOW(m_shell), icon);
    // 9. Normal size and place.
    centerOnScreen(m_shell);
    // 10. Focus.
    gtk_widget_grab_focus(m_selectionTree);
    // 11. Handlers.
    m_hoverText->activateHoverHelp(m_selectionTree);
    m_menuListener = std::make_unique<MenuListener>(*this);
    // These entries are created by createMenuBar, so attaching them has to wait until the menus
    // are built.
    for (GtkWidget* entry : {m_exit, m_userGuide, m_about})
        m_menuListener->attach(entry);
    m_saveFileListener = std::make_unique<SaveFileListener>(*this);
    m_saveFileListener->attach(m_saveConfig, SaveKind::Configuration);
    m_saveFileListener->attach(m_saveResults, SaveKind::Results);
    attachStatusResults();
}

// Both menus share the accelerator group of the window, so the shortcuts work while the menus are
// closed.
void RuzorEreziMain::createMenuBar(GtkWidget* box, GtkAccelGroup* accel)
{
    GtkWidget* bar = gtk_menu_bar_new();
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);

    GtkWidget* file = gtk_menu_item_new_with_label(text("application.file.menu").c_str());
    GtkWidget* fileMenu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(fileMenu), accel);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(file), fileMenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), file);
    m_saveConfig = menuEntry(fileMenu, text("application.saveconfig.menuitem"), accel, GDK_s);
    // Both save entries start disabled. While an entry is disabled, its shortcut does nothing
    // either.
    gtk_widget_set_sensitive(m_saveConfig, FALSE);
    m_saveResults = menuEntry(fileMenu, text("application.saveresults.menuitem"), accel, GDK_r);
    gtk_widget_set_sensitive(m_saveResults, FALSE);
    gtk_menu_shell_append(GTK_MENU_SHELL(fileMenu), gtk_separator_menu_item_new());
    m_exit = menuEntry(fileMenu, text("application.exit.menuitem"), accel, GDK_x);

    GtkWidget* help = gtk_menu_item_new_with_label(text("application.help.menu").c_str());
    GtkWidget* helpMenu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(helpMenu), accel);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(help), helpMenu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), help);
    m_userGuide = menuEntry(helpMenu, text("application.userguide.menuitem"), accel, GDK_u);
    gtk_menu_shell_append(GTK_MENU_SHELL(helpMenu), gtk_separator_menu_item_new());
    m_about = menuEntry(helpMenu, text("application.about.menuitem"), accel, GDK_a);
}

// Creates the grouping choice, the two buttons and the tree with its store, and returns them in
// one frame. The members set here are used later by setButtons, clearSelectionTree and the hover
// help.
GtkWidget* RuzorEreziMain::createSelectionPane()
{
    GtkWidget* column = gtk_vbox_new(FALSE, 4);

    GtkWidget* options = gtk_vbox_new(FALSE, 2);
    m_groupByCombo = gtk_combo_box_new_text();
    // The order of these keys defines what getGroupBySelectionIdx returns: 0 for the "conn" entry,
    // 1 for "device" and 2 for "test".
    for (const char* key :
         {"diagsel.groupby.conn", "diagsel.groupby.device", "diagsel.groupby.test"})
        gtk_combo_box_append_text(GTK_COMBO_BOX(m_groupByCombo), text(key).c_str());
    gtk_combo_box_set_active(GTK_COMBO_BOX(m_groupByCombo), 0);
    gtk_box_pack_start(GTK_BOX(options), m_groupByCombo, FALSE, FALSE, 0);
    m_addButton = gtk_button_new_with_label(text("button.selectall").c_str());
    // A fixed key that identifies the button whatever the language of its label. The copy belongs
    // to the button and is freed with it.
    g_object_set_data_full(G_OBJECT(m_addButton), "buttonKey", g_strdup("_SELECTALL"), g_free);
    gtk_box_pack_start(GTK_BOX(options), m_addButton, FALSE, FALSE, 0);
    m_removeButton = gtk_button_new_with_label(text("button.removeall").c_str());
    g_object_set_data_full(G_OBJECT(m_removeButton), "buttonKey", g_strdup("_REMOVEALL"), g_free);
    // Starts disabled; setButtons switches it together with the run controls. The button for
    // selecting all is not part of that group.
    gtk_widget_set_sensitive(m_removeButton, FALSE);
    gtk_box_pack_start(GTK_BOX(options), m_removeButton, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), framed(text("diagsel.option.title"), options), FALSE, FALSE,
                       0);

    // The types must stand in the order of the SEL_ constants used below, and there must be
    // exactly SELECTION_COLUMNS of them, because the call reads that many arguments.
    m_selectionStore = gtk_tree_store_new(SELECTION_COLUMNS, G_TYPE_BOOLEAN, G_TYPE_BOOLEAN,
                                          G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF, G_TYPE_STRING);
    m_selectionTree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(m_selectionStore));
    // From here on the tree view keeps the store alive. m_selectionStore is a borrowed pointer
    // that is valid only while the view holds this model.
    g_object_unref(m_selectionStore);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(m_selectionTree), FALSE);
    // Highlighting rows is separate from ticking them; the ticks are kept in the store.
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(m_selectionTree)),
                                GTK_SELECTION_MULTIPLE);
    GtkTreeViewColumn* treeColumn = gtk_tree_view_column_new();
    GtkCellRenderer* toggle = gtk_cell_renderer_toggle_new();
    // The box, the picture and the label are three renderers in one column, so they stay together
    // and are indented with the tree levels.
    gtk_tree_view_column_pack_start(treeColumn, toggle, FALSE);
    gtk_tree_view_column_add_attribute(treeColumn, toggle, "active", SEL_CHECKED);
    gtk_tree_view_column_add_attribute(treeColumn, toggle, "inconsistent", SEL_INCONSISTENT);
    // A row whose flag is false shows its box but does not react to clicks on it.
    gtk_tree_view_column_add_attribute(treeColumn, toggle, "activatable", SEL_ACTIVATABLE);
    GtkCellRenderer* picture = gtk_cell_renderer_pixbuf_new();
    gtk_tree_view_column_pack_start(treeColumn, picture, FALSE);
    gtk_tree_view_column_add_attribute(treeColumn, picture, "pixbuf", SEL_ICON);
    GtkCellRenderer* label = gtk_cell_renderer_text_new();
    gtk_tree_view_column_pack_start(treeColumn, label, TRUE);
    gtk_tree_view_column_add_attribute(treeColumn, label, "text", SEL_TEXT);
    gtk_tree_view_append_column(GTK_TREE_VIEW(m_selectionTree), treeColumn);
    gtk_box_pack_start(GTK_BOX(column),
                       framed(text("diagsel.tree.title"), scrolled(m_selectionTree)), TRUE, TRUE,
                       0);

    return framed(text("diagsel.group.title"), column);
}

// Adds the page behind the existing ones, so the order of the calls decides the page numbers. With
// padding, a short title is filled up to TAB_TITLE_WIDTH characters.
void RuzorEreziMain::appendTab(GtkWidget* page, const std::string& titleKey, bool padded)
{
    const std::string title =
        padded ? padWithSpaceChar(text(titleKey), TAB_TITLE_WIDTH) : text(titleKey);
    gtk_notebook_append_page(GTK_NOTEBOOK(m_infoTabFolder), page, gtk_label_new(title.c_str()));
}

void RuzorEreziMain::createConfigurationTab()
{
    // Name and picture, label, value and picture.
    m_deviceTable = tableView(listModel(3, 2, false), *this,
                              {{"diaginfo.config.devname", 100, 0.0f},
                               {"diaginfo.config.devattrib", 125, 0.0f},
                               {"diaginfo.config.value", 1200, 0.0f}},
                              3, {0, 2});
    appendTab(scrolled(m_deviceTable), "diaginfo.tab.config", true);
}

void RuzorEreziMain::createTestSelectionTab()
{
    GtkWidget* page = gtk_vbox_new(FALSE, 4);
    // The model has a single text column. No column is given a picture, so the picture index 1 is
    // never used.
    m_selectedTree =
        tableView(listModel(1, 0, true), *this, {{"diaginfo.testsel.devtest", 1200, 0.0f}}, 1, {});
    gtk_box_pack_start(GTK_BOX(page),
                       framed(text("diaginfo.testsel.title"), scrolled(m_selectedTree)), TRUE, TRUE,
                       0);

    // One row shared out over eight columns: the run button takes 0 to 4, the quick test 4 to 5,
    // the label 5 to 6 and the entry 6 to 8.
    GtkWidget* grid = gtk_table_new(1, 8, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(grid), 30);
    m_runButton = gtk_button_new_with_label(text("diaginfo.diagoption.btn.runtest").c_str());
    gtk_table_attach(GTK_TABLE(grid), m_runButton, 0, 4, 0, 1, GTK_FILL, GTK_FILL, 0, 0);
    m_quickButton =
        gtk_check_button_new_with_label(text("diaginfo.diagoption.btn.quicktest").c_str());
    gtk_table_attach(GTK_TABLE(grid), m_quickButton, 4, 5, 0, 1, GTK_FILL, GTK_FILL, 0, 0);
    m_numPassesLbl = gtk_label_new(text("diaginfo.diagoption.lbl.numpasses").c_str());
    gtk_misc_set_alignment(GTK_MISC(m_numPassesLbl), 0.0f, 0.5f);
    gtk_table_attach(GTK_TABLE(grid), m_numPassesLbl, 5, 6, 0, 1, GTK_FILL, GTK_FILL, 0, 0);
    m_numPasses = gtk_entry_new();
    gtk_entry_set_has_frame(GTK_ENTRY(m_numPasses), TRUE);
    // Two characters limit a typed number to 99. The entry does not refuse letters or an empty
    // text, so whoever reads it has to check the value.
    gtk_entry_set_max_length(GTK_ENTRY(m_numPasses), 2);
    gtk_entry_set_width_chars(GTK_ENTRY(m_numPasses), 3);
    gtk_entry_set_text(GTK_ENTRY(m_numPasses), "1");
    gtk_table_attach(GTK_TABLE(grid), m_numPasses, 6, 8, 0, 1, GTK_FILL, GTK_FILL, 0, 0);
    gtk_box_pack_start(GTK_BOX(page), framed(text("diaginfo.diagoption.title"), grid), FALSE, FALSE,
                       0);
    // Must follow the creation of the run controls, since setButtons passes over widgets that are
    // still null.
    setButtons(false);
    appendTab(page, "diaginfo.tab.testssel", false);
}

void RuzorEreziMain::createStatusTab()
{
    GtkWidget* page = gtk_vbox_new(FALSE, 4);
    GtkWidget* grid = gtk_table_new(1, 25, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(grid), 5);
    m_elapsedTimeLbl = gtk_label_new(text("diaginfo.status.elapsedtime").c_str());
    gtk_table_attach(GTK_TABLE(grid), m_elapsedTimeLbl, 0, 1, 0, 1, GTK_FILL, GTK_FILL, 0, 0);
    m_elapsedTime = gtk_entry_new();
    gtk_entry_set_has_frame(GTK_ENTRY(m_elapsedTime), TRUE);
    // The time is for display only: the user can select and copy it but not change it.
    gtk_editable_set_editable(GTK_EDITABLE(m_elapsedTime), FALSE);
    gtk_entry_set_width_chars(GTK_ENTRY(m_elapsedTime), 8);
    gtk_entry_set_text(GTK_ENTRY(m_elapsedTime), "00:00:00");
    gtk_table_attach(GTK_TABLE(grid), m_elapsedTime, 1, 15, 0, 1, GTK_FILL, GTK_FILL, 0, 0);
    m_overallProgressLbl = gtk_label_new(text("diaginfo.status.overallprogress").c_str());
    gtk_table_attach(GTK_TABLE(grid), m_overallProgressLbl, 15, 16, 0, 1, GTK_FILL, GTK_FILL, 0, 0);
    m_overallProgressBar = gtk_progress_bar_new();
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_overallProgressBar), 0.0);
    // It takes the spare width, and no more than there is.
    gtk_widget_set_size_request(m_overallProgressBar, 20, -1);
    // This is the only cell with GTK_EXPAND, so the bar alone grows when the window gets wider.
    gtk_table_attach(GTK_TABLE(grid), m_overallProgressBar, 16, 17, 0, 1,
                     GtkAttachOptions(GTK_FILL | GTK_EXPAND), GTK_FILL, 0, 0);
    // The percentage is a label of its own, so it has to be updated along with the bar.
    m_numericalOverallProgressLbl = gtk_label_new("0%");
    gtk_table_attach(GTK_TABLE(grid), m_numericalOverallProgressLbl, 17, 25, 0, 1, GTK_FILL,
                     GTK_FILL, 0, 0);
    gtk_box_pack_start(GTK_BOX(page), framed("", grid), FALSE, FALSE, 0);

    // Texts of every column, and pictures of the status and result columns.
    m_statusTable = tableView(listModel(STATUS_COLUMNS, 2, false), *this,
                              {{"diaginfo.status.id", 40, 0.0f},
                               {"diaginfo.status.device", 150, 0.0f},
                               {"diaginfo.status.test", 150, 0.0f},
                               {"diaginfo.status.progress", 55, 0.5f},
                               {"diaginfo.status.currpass", 60, 0.5f},
                               {"diaginfo.status.totpass", 65, 0.5f},
                               {"diaginfo.status.status", 65, 0.5f},
                               {"diaginfo.status.result", 50, 0.5f}},
                              STATUS_COLUMNS, {COL_STATUS_STATUS, COL_STATUS_RESULT});
    gtk_box_pack_start(GTK_BOX(page), framed("", scrolled(m_statusTable)), TRUE, TRUE, 0);
    appendTab(page, "diaginfo.tab.status", true);
}

// The model has RESULT_COLUMNS text columns followed by one picture column, whose index is
// therefore RESULT_COLUMNS; the picture appears in the result column. It is a tree store, so
// results can have rows below them.
void RuzorEreziMain::createResultsTab()
{
    m_resultTree = tableView(listModel(RESULT_COLUMNS, 1, true), *this,
                             {{"diaginfo.result.id", 70, 0.0f},
                              {"diaginfo.result.device", 125, 0.0f},
                              {"diaginfo.result.test", 125, 0.0f},
                              {"diaginfo.result.result", 800, 0.0f}},
                             RESULT_COLUMNS, {COL_RESULT_RESULT});
    appendTab(scrolled(m_resultTree), "diaginfo.tab.results", true);
}

int RuzorEreziMain::getTabSelectionIndex() const
{
    // GTK returns -1 while the notebook has no pages.
    return gtk_notebook_get_current_page(GTK_NOTEBOOK(m_infoTabFolder));
}

void RuzorEreziMain::setTabSelectionIndex(int index)
{
    // A negative index selects the last page, and one beyond the last page changes nothing.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(m_infoTabFolder), index);
}

// Switches the controls that need a test selection as one group. The null check allows a call
// before all of them exist.
void RuzorEreziMain::setButtons(bool enabled)
{
    for (GtkWidget* widget :
         {m_runButton, m_quickButton, m_removeButton, m_numPassesLbl, m_numPasses})
        if (widget != nullptr)
            gtk_widget_set_sensitive(widget, enabled);
}

// The iterators must belong to m_selectionStore and their rows must still exist. Each one is
// copied, because clearTicks takes a pointer it could change.
void RuzorEreziMain::clearSelectionTree(const std::vector<GtkTreeIter>& items)
{
    for (GtkTreeIter item : items)
        clearTicks(m_selectionStore, &item);
}

int RuzorEreziMain::getGroupBySelectionIdx() const
{
    // Gives -1 when no entry is active; the first one is made active at creation.
    return gtk_combo_box_get_active(GTK_COMBO_BOX(m_groupByCombo));
}

// Uses the first monitor only, so the window is not split across two screens of a wide desktop.
void RuzorEreziMain::centerOnScreen(GtkWidget* window)
{
    GdkScreen* screen = gtk_widget_get_screen(window);
    GdkRectangle area;
    gdk_screen_get_monitor_geometry(screen, 0, &area);
    // The qualified name selects the free function that computes the rectangle. Unqualified, the
    // name would find this member function instead.
    const Rect bounds = ZorbixGui::centerOnScreen({area.x, area.y, area.width, area.height});
    // The default size takes effect only before the window is first shown, and it still lets the
    // user make the window smaller later.
    gtk_window_set_default_size(GTK_WINDOW(window), bounds.width, bounds.height);
    gtk_window_move(GTK_WINDOW(window), bounds.x, bounds.y);
}

} // namespace ZorbixGui
