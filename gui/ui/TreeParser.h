// The selection tree on the display: the items of the current view in the main window's
// tree store, check boxes driven by the toggle renderer, the mixed state and grey text of
// disabled items, the selected list, the group-by change, Select All and Remove All, and a
// plain click that shows the device's configuration rows.
#pragma once

#include "gui/xml/SelectionTree.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZorbixGui
{

class RuzorEreziMain;
class SessionManager;
class ConfigurationTab;

class TreeParser
{
public:
    TreeParser(RuzorEreziMain& main, SessionManager& session, ConfigurationTab& configuration);
    ~TreeParser();
    TreeParser(const TreeParser&) = delete;
    TreeParser& operator=(const TreeParser&) = delete;

    // Connects the handlers of the tree, the selected list, the group-by list and the two
    // buttons.
    void install();
    // Builds a view into the tree; false when it cannot be built (no document).
    bool build(const std::optional<std::string>& document, int view);

    const SelectionBook& book() const { return m_book; }
    // After queueing: the selected list empties and every tick goes; the pending requests
    // belong to the queueing now.
    void clearSelection();

    // Handlers (display thread).
    void onToggled(const gchar* path);
    void onSelectionChanged();
    void onButtonPress(GdkEventButton* event);
    void onButtonRelease();
    void onViewChanged();
    void onSelectAll(bool checked);
    void onSelectedListDoubleClick();
    void onDefaultSelection();
    void cellData(GtkCellRenderer* cell, GtkTreeIter* iter);
    // A row's keyed data ("TIP_TEXT", "HELP_KEY"); none when the row has no such value.
    std::optional<std::string> rowData(GtkTreePath* row, const std::string& name) const;
    void selectedPicture(GtkCellRenderer* cell, GtkTreeIter* iter);

private:
    class Pending;
    void render();
    void repaintChanged();
    void paint(int item);
    int itemAt(GtkTreeIter* iter) const;
    void addRow(const SelectedRow& row);
    void removeRow(const std::string& pairKey);
    void freezeSelectedList(bool frozen);

    RuzorEreziMain& m_main;
    std::unique_ptr<Pending> m_pending;
    ConfigurationTab& m_configuration;
    SelectionBook m_book;
    GtkWidget* m_tree = nullptr;
    GtkTreeStore* m_store = nullptr;
    GtkWidget* m_selected = nullptr;
    GtkTreeStore* m_selectedStore = nullptr;
    GtkCellRenderer* m_toggle = nullptr;
    GdkWindow* m_frozenSelected = nullptr;

    std::vector<GtkTreeIter> m_iters;              // item id -> its row
    std::unordered_map<void*, int> m_itemOfRow;    // row -> item id
    std::map<std::string, GtkTreeIter> m_pairRows; // pair key -> row of the selected list
    std::unordered_map<void*, std::string> m_tips; // warning child row -> alert text
    bool m_building = false;
    bool m_pressOnCheck = false; // a press on a check box: its selection change is no click
};

} // namespace ZorbixGui
