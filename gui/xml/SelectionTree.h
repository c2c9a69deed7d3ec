// The selection tree as data: items built from a view document, disabled
// devices, check marks spreading down and up, the selected list and the
// pending requests that follow the marks, the view change with its restored
// marks, and Select All / Remove All. The window code renders the items and
// rows and feeds the toolkit's toggles and clicks in.
#pragma once

#include "gui/utils/DebugPrint.h"
#include "gui/xml/DiscoveryDocuments.h"

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZorbixGui
{

// One item of the tree.
struct SelectionItem
{
    std::string text;
    std::map<std::string, std::string> data; // keyed data: "_Type", "_Key", "HELP_KEY", ...
    std::vector<std::string> names;          // names received, starting with "_Type"
    std::string image;                       // "deviceok", "testok" or "testwarn"
    bool checked = false;
    bool expanded = false;
    bool disabled = false; // shown in the mixed state with grey text
    int parent = -1;
    std::vector<int> children;

    bool isTest() const;
    bool isDevice() const;
    std::string get(const std::string& key) const;
};

// The items of one view; ids are positions in items.
struct SelectionTreeModel
{
    std::vector<SelectionItem> items;
    std::vector<int> roots;

    void clear()
    {
        items.clear();
        roots.clear();
    }
};

// Builds the items of a view document. False, with "Caught NullPointerException
// in TreeParser" logged, when there is no document; a reading error is logged
// and keeps the items built so far. Testless devices are disabled in views 0
// and 1.
bool buildSelectionTree(const std::optional<std::string>& document, int view,
                        SelectionTreeModel& model, const DebugPrinter& printer);

// The session's pending requests as the selection sees them.
class PendingRequests
{
public:
    virtual ~PendingRequests() = default;
    virtual bool hasRequest(const std::string& testKey, const std::string& deviceKey) = 0;
    virtual void addRequest(const std::string& testKey, const std::string& deviceKey,
                            const std::string& testName, const std::string& deviceName) = 0;
    // Removes the first request whose device key "~" test key is pairKey.
    virtual void removeRequest(const std::string& pairKey) = 0;
};

// A row of the selected list.
struct SelectedRow
{
    std::string label;   // device text " - " test text
    std::string pairKey; // device "_Key" "~" test "_Key"
    std::string tip;     // alert text of the test; a warning child row when not empty
};

// What the window does in answer; every member may be empty.
struct SelectionView
{
    std::function<void(const SelectedRow&)> rowAdded;
    std::function<void(const std::string& pairKey)> rowRemoved;
    std::function<void(int tab)> showTab;
    std::function<void(bool enabled)> setButtons;
};

class SelectionBook
{
public:
    static constexpr int TAB_CONFIGURATION = 0;
    static constexpr int TAB_SELECTION = 1;
    static constexpr int TAB_HELP = 4;

    SelectionBook(PendingRequests& pending, SelectionView view, DebugPrinter printer);
    virtual ~SelectionBook() = default;

    SelectionTreeModel& model() { return m_model; }
    const SelectionTreeModel& model() const { return m_model; }
    int view() const { return m_view; }
    int lastBuiltView() const { return m_itemSelectedIdx; }

    // Builds the first view (start-up); false when it cannot be built.
    bool build(const std::optional<std::string>& document, int view);

    // The toolkit toggled an item's check box to checked.
    void toggle(int item, bool checked);

    // Outcome of a change of the group-by choice.
    enum class ViewChange
    {
        Unchanged, // same view: only focus the tree
        Built,     // rebuilt with marks restored
        Failed     // show "diagsel.changeview.failed.*"; the old view stays
    };
    ViewChange changeView(int view, const DiscoveryDocuments& documents);

    // Check all (true) or clear all (false), top-level item by item.
    void setAll(bool checked);

    // After queueing: the selected list is emptied and every mark cleared (the
    // pending requests are the queueing's); changed items are reported.
    void clearSelection();

    // The configuration-table location of a plainly clicked item: the parent
    // device's for a test, the item's own for a device; none without one.
    std::optional<std::string> locationForClick(int item) const;

    // The selected list in order.
    std::vector<SelectedRow> selectedRows() const;
    bool hasRow(const std::string& pairKey) const;
    // Items whose check, expansion or disabled state changed since the last call.
    std::vector<int> takeChangedItems();

private:
    void setDecendantsRecursively(int item, bool checked);
    void setAncestorsRecursively(int item, bool checked);
    void updateSelection(int item, bool itemIsTest);
    void recursivelyCheckChildren(int item);
    void markChanged(int item);
    void setChecked(int item, bool checked);
    void setExpanded(int item, bool expanded);
    void addRow(const SelectedRow& row);
    void removeRow(const std::string& pairKey);

    PendingRequests& m_pending;
    SelectionView m_window;
    DebugPrinter m_printer;
    SelectionTreeModel m_model;
    int m_view = 0;
    int m_itemSelectedIdx = -1;
    int m_toggled = -1;
    int recursionDepth = 0;

    std::list<SelectedRow> m_rows;
    std::unordered_map<std::string, std::vector<std::list<SelectedRow>::iterator>> m_rowIndex;
    std::vector<int> m_changed;
    std::vector<bool> m_changedFlag;
};

} // namespace ZorbixGui
