/*
 * Turns a view document into a tree of devices and tests and keeps check marks, selected rows and
 * pending requests in step. The reader callbacks fill a flat vector whose positions serve as item
 * ids, so parents and children are linked by number. A toggle sets the item's mark, spreads it
 * down and then recomputes the marks above, while updateSelection adjusts the rows and requests on
 * the way. A view change replaces the items but keeps the rows, and the new tree's marks are
 * restored from them. Ids of changed items collect in m_changed until the window takes them.
 */
#include "gui/xml/SelectionTree.h"

#include "gui/xml/PendingRequestIndex.h"
#include "gui/xml/XmlText.h"

namespace ZorbixGui
{

namespace
{
bool isItemElement(const std::string& name)
{
    // Elements with other names never become items; their text is stored as a field of the
    // innermost open item.
    return sameName(name, "device") || sameName(name, "test");
}

// Depth first, children before the item: devices without tests are disabled.
void disableTestlessDevices(SelectionTreeModel& model, const std::vector<int>& level)
{
    for (int id : level)
    {
        SelectionItem& item = model.items[id];
        if (item.children.empty())
        {
            if (item.isDevice())
            {
                item.disabled = true;
            }
            continue;
        }
        disableTestlessDevices(model, item.children);
        // The children are already settled here, so one look down is enough: a device whose single
        // child is a device without tests finds that child disabled and is disabled too.
        bool keep = false;
        for (int child : item.children)
        {
            const SelectionItem& c = model.items[child];
            if (c.isTest() || (c.isDevice() && !c.disabled))
            {
                keep = true;
                break;
            }
        }
        if (!keep)
        {
            item.disabled = true;
        }
    }
}

void markDisabled(SelectionTreeModel& model)
{
    for (SelectionItem& item : model.items)
    {
        if (item.disabled)
        {
            item.data["checkDisabled"] = "true";
        }
    }
}
} // namespace

bool SelectionItem::isTest() const
{
    return sameName(get("_Type"), "test");
}

bool SelectionItem::isDevice() const
{
    return sameName(get("_Type"), "device");
}

std::string SelectionItem::get(const std::string& key) const
{
    // A missing key and an empty value both come back as an empty string. Code that must tell them
    // apart looks into data itself, as the HELP_KEY handling does.
    auto it = data.find(key);
    return it == data.end() ? std::string() : it->second;
}

bool buildSelectionTree(const std::optional<std::string>& document, int view,
                        SelectionTreeModel& model, const DebugPrinter& printer)
{
    // Cleared before the document is checked, so a failed build leaves an empty model. changeView
    // moves the old items out first for that reason.
    model.clear();
    if (!document)
    {
        debugPrint(printer, DebugLevel::DIAG_ERROR, "Caught NullPointerException in TreeParser");
        return false;
    }
    std::vector<std::string> stack;
    std::string text;
    int current = -1;
    XmlEvents events;
    events.start = [&](const std::string& name)
    {
        text.clear();
        stack.push_back(name);
        // The outermost element is not an item whatever its name; items start at depth 2.
        if (stack.size() >= 2 && isItemElement(name))
        {
            SelectionItem item;
            item.text = name;
            item.data["_Type"] = name;
            item.names.push_back("_Type");
            // The id is the position the item takes in the push_back below. Links are kept as
            // numbers because push_back may move the storage and invalidate references to items.
            int id = static_cast<int>(model.items.size());
            if (stack.size() == 2 || current < 0)
            {
                model.roots.push_back(id);
            }
            else
            {
                item.parent = current;
                model.items[current].children.push_back(id);
            }
            model.items.push_back(std::move(item));
            current = id;
        }
    };
    events.text = [&](const std::string& t) { text += t; };
    events.end = [&](const std::string& name)
    {
        stack.pop_back();
        size_t d = stack.size();
        // After the pop, d counts the elements still open. At the end of a deviceName inside a
        // top-level device, d is 2, which makes it a field. A field without text leaves no entry
        // in data.
        if (d >= 2 && !text.empty() && current >= 0)
        {
            SelectionItem& n = model.items[current];
            const std::string t = n.text;
            // Until the name field arrives, the text is still the element name: "device" plus
            // "Name" matches deviceName, whose value then becomes the display text.
            if ((sameName(t, "device") || sameName(t, "test")) &&
                sameName(name, (t + "Name").c_str()))
            {
                n.text = text;
            }
            if (n.isDevice())
            {
                n.image = "deviceok";
                if (n.parent >= 0)
                {
                    SelectionItem& p = model.items[n.parent];
                    // In the test view the parent is a test, whose HELP_KEY is passed down if it
                    // was read before this field. The other views open the parent instead.
                    if (view != DiscoveryDocuments::GROUPBYTEST)
                    {
                        p.expanded = true;
                    }
                    else if (p.data.count("HELP_KEY") != 0)
                    {
                        n.data["HELP_KEY"] = p.data["HELP_KEY"];
                    }
                }
            }
            else if (n.isTest())
            {
                // Filling in just an empty image keeps a "testwarn" that an earlier field has set.
                if (n.image.empty())
                {
                    n.image = "testok";
                }
                if (sameName(name, "testAlertString"))
                {
                    n.image = "testwarn";
                    n.data["TIP_TEXT"] = text;
                }
                else if (sameName(name, "packageKey"))
                {
                    n.data["HELP_KEY"] = text;
                    // The first test with a packageKey gives its parent the help key; later tests
                    // leave it alone.
                    if (n.parent >= 0 && model.items[n.parent].data.count("HELP_KEY") == 0)
                    {
                        model.items[n.parent].data["HELP_KEY"] = text;
                    }
                }
            }
            SelectionItem& same = model.items[current];
            same.names.push_back(name);
            same.data[name] = text;
            text.clear();
        }
        if (d >= 1 && isItemElement(name) && current >= 0)
        {
            // Closing an item returns to its parent, or to -1 after a top-level item, so the
            // fields that follow land on the right item.
            current = model.items[current].parent;
        }
        text.clear();
    };
    try
    {
        // A reading error does not fail the build: the steps below still run on the items read so
        // far, and the result is true.
        readXmlEvents(*document, events);
    }
    catch (const std::exception& e)
    {
        debugPrint(printer, DebugLevel::DIAG_ERROR, "Caught Exception from Sax Parser");
        debugPrint(printer, DebugLevel::DIAG_INFORMATION, e.what());
    }
    // In the test view the devices hang below the tests as leaves, so this pass would disable them
    // all.
    if (view == DiscoveryDocuments::GROUPBYCONNECTION || view == DiscoveryDocuments::GROUPBYDEVICE)
    {
        disableTestlessDevices(model, model.roots);
    }
    // Runs after the pass above because it copies the final disabled flags into the keyed data.
    markDisabled(model);
    return true;
}

// The pending requests are held by reference and must outlive the book.
SelectionBook::SelectionBook(PendingRequests& pending, SelectionView view, DebugPrinter printer)
    : m_pending(pending), m_window(std::move(view)), m_printer(std::move(printer))
{
}

bool SelectionBook::build(const std::optional<std::string>& document, int view)
{
    m_view = view;
    bool ok = buildSelectionTree(document, view, m_model, m_printer);
    m_changed.clear();
    m_changedFlag.assign(m_model.items.size(), false);
    if (ok)
    {
        // Set on success only, so after a failed start changeView still tries to build this view
        // instead of answering Unchanged.
        m_itemSelectedIdx = view;
    }
    return ok;
}

void SelectionBook::markChanged(int item)
{
    // The flag keeps an id from entering m_changed twice. The range is not checked here, so item
    // must be a valid id.
    if (!m_changedFlag[item])
    {
        m_changedFlag[item] = true;
        m_changed.push_back(item);
    }
}

void SelectionBook::setChecked(int item, bool checked)
{
    SelectionItem& i = m_model.items[item];
    if (i.checked != checked)
    {
        i.checked = checked;
        markChanged(item);
    }
}

void SelectionBook::setExpanded(int item, bool expanded)
{
    SelectionItem& i = m_model.items[item];
    if (i.expanded != expanded)
    {
        i.expanded = expanded;
        markChanged(item);
    }
}

std::vector<int> SelectionBook::takeChangedItems()
{
    std::vector<int> out;
    // The swap hands over the list and leaves m_changed empty. The flags are lowered below so that
    // the same items can be reported again.
    out.swap(m_changed);
    for (int id : out)
    {
        m_changedFlag[id] = false;
    }
    return out;
}

void SelectionBook::toggle(int item, bool checked)
{
    if (item < 0 || item >= static_cast<int>(m_model.items.size()))
    {
        return;
    }
    if (m_model.items[item].disabled)
    {
        // The toolkit has set the mark; it is cleared again at once.
        m_model.items[item].checked = false;
        // Reported even if the model's mark was already clear, because the box on screen shows a
        // mark that must be redrawn. setChecked would stay silent in that case.
        markChanged(item);
        return;
    }
    if (m_window.showTab)
    {
        m_window.showTab(TAB_SELECTION);
    }
    // The mark must be set before it is spread, because updateSelection reads it to choose between
    // adding and removing the pair.
    setChecked(item, checked);
    m_toggled = item;
    recursionDepth = 0;
    setDecendantsRecursively(item, checked);
    recursionDepth = 0;
    setAncestorsRecursively(item, checked);
    m_toggled = -1;
    if (m_window.setButtons)
    {
        m_window.setButtons(!m_rows.empty());
    }
}

void SelectionBook::setDecendantsRecursively(int item, bool checked)
{
    ++recursionDepth;
    const std::vector<int> children = m_model.items[item].children;
    if (children.empty())
    {
        // Depth 1 is the toggled item itself, whose mark toggle has already set. Deeper tests are
        // handled in their parent's loop below, once their mark has changed.
        if (m_model.items[item].isTest() && recursionDepth == 1)
        {
            updateSelection(item, true);
        }
    }
    else
    {
        bool expand = false;
        for (int child : children)
        {
            setDecendantsRecursively(child, checked);
            const SelectionItem& c = m_model.items[child];
            // A disabled child keeps its mark but still opens its parent.
            if (c.disabled)
            {
                expand = true;
                continue;
            }
            if (c.isDevice() && m_view != DiscoveryDocuments::GROUPBYTEST)
            {
                expand = true;
            }
            expand = checked || expand;
            // Children already in the wanted state are passed over, so their rows and requests
            // stay as they are.
            if (c.checked != checked)
            {
                setChecked(child, checked);
                if (m_model.items[child].isTest())
                {
                    updateSelection(child, true);
                }
            }
        }
        setExpanded(item, expand);
    }
    --recursionDepth;
}

void SelectionBook::setAncestorsRecursively(int item, bool checked)
{
    ++recursionDepth;
    const SelectionItem& i = m_model.items[item];
    if (i.parent < 0)
    {
        // The way down marks the devices of a toggled top-level test but updates pairs for test
        // children only, so the device pairs are updated here. If a single device was toggled,
        // item differs from m_toggled and its siblings are left alone.
        if (i.isTest() && item == m_toggled)
        {
            for (int child : m_model.items[item].children)
            {
                if (m_model.items[child].isDevice())
                {
                    updateSelection(child, false);
                }
            }
        }
    }
    else
    {
        int parent = i.parent;
        // Disabled children do not count: two checked children and a disabled one give a checked
        // parent, and unchecking one of the two clears it.
        bool all = true;
        for (int child : m_model.items[parent].children)
        {
            const SelectionItem& c = m_model.items[child];
            if (!c.disabled && !c.checked)
            {
                all = false;
                break;
            }
        }
        setChecked(parent, all);
        // Below a test the item is a device, and its pair is updated here, since the way down does
        // this for tests only.
        if (m_model.items[parent].isTest())
        {
            updateSelection(item, false);
        }
        setAncestorsRecursively(parent, all);
    }
    --recursionDepth;
    (void)checked;
}

void SelectionBook::updateSelection(int item, bool itemIsTest)
{
    const SelectionItem& self = m_model.items[item];
    if (self.parent < 0)
    {
        return;
    }
    // A pair is an item and its direct parent; itemIsTest tells which of the two is the test.
    const SelectionItem& other = m_model.items[self.parent];
    const SelectionItem& device = itemIsTest ? other : self;
    const SelectionItem& test = itemIsTest ? self : other;
    const std::string deviceKey = device.get("_Key");
    const std::string testKey = test.get("_Key");
    const std::string pairKey = pairKeyOf(deviceKey, testKey);
    if (self.checked)
    {
        // With a request already pending, neither a second row nor a second request is made, so
        // repeated calls for a checked pair change nothing.
        if (m_pending.hasRequest(testKey, deviceKey))
        {
            return;
        }
        addRow(SelectedRow{device.text + " - " + test.text, pairKey, test.get("TIP_TEXT")});
        m_pending.addRequest(testKey, deviceKey, test.text, device.text);
    }
    else
    {
        removeRow(pairKey);
        m_pending.removeRequest(pairKey);
    }
}

void SelectionBook::addRow(const SelectedRow& row)
{
    auto it = m_rows.insert(m_rows.end(), row);
    // List iterators stay valid while other rows are added or erased, so the index can hold them.
    // The vector allows several rows with the same key.
    m_rowIndex[row.pairKey].push_back(it);
    if (m_window.rowAdded)
    {
        m_window.rowAdded(row);
    }
}

void SelectionBook::removeRow(const std::string& pairKey)
{
    auto hit = m_rowIndex.find(pairKey);
    if (hit == m_rowIndex.end())
    {
        return;
    }
    // Of several rows with this key the oldest goes first.
    m_rows.erase(hit->second.front());
    hit->second.erase(hit->second.begin());
    if (hit->second.empty())
    {
        // An empty entry must go, because hasRow looks just for the presence of the key.
        m_rowIndex.erase(hit);
    }
    if (m_window.rowRemoved)
    {
        m_window.rowRemoved(pairKey);
    }
}

bool SelectionBook::hasRow(const std::string& pairKey) const
{
    return m_rowIndex.count(pairKey) != 0;
}

std::vector<SelectedRow> SelectionBook::selectedRows() const
{
    return std::vector<SelectedRow>(m_rows.begin(), m_rows.end());
}

SelectionBook::ViewChange SelectionBook::changeView(int view, const DiscoveryDocuments& documents)
{
    if (view == m_itemSelectedIdx)
    {
        return ViewChange::Unchanged;
    }
    std::optional<std::string> doc = documents.getXML(view);
    SelectionTreeModel previous;
    // The old tree is moved aside because buildSelectionTree clears the model first. On failure it
    // is swapped back, and m_itemSelectedIdx still names the old view.
    previous.items.swap(m_model.items);
    previous.roots.swap(m_model.roots);
    int previousView = m_view;
    m_view = view;
    if (!buildSelectionTree(doc, view, m_model, m_printer))
    {
        m_model.items.swap(previous.items);
        m_model.roots.swap(previous.roots);
        m_view = previousView;
        return ViewChange::Failed;
    }
    m_itemSelectedIdx = view;
    m_changed.clear();
    // The flags must match the new item count before the restore below calls setChecked and
    // setExpanded.
    m_changedFlag.assign(m_model.items.size(), false);
    for (int root : m_model.roots)
    {
        recursivelyCheckChildren(root);
    }
    // Cleared again so that takeChangedItems does not report the restored marks as changes.
    m_changed.clear();
    m_changedFlag.assign(m_model.items.size(), false);
    return ViewChange::Built;
}

void SelectionBook::recursivelyCheckChildren(int item)
{
    const std::vector<int> children = m_model.items[item].children;
    if (children.empty())
    {
        return;
    }
    // Children go first, so that marks computed from their own subtrees are known when this item's
    // mark is worked out.
    for (int child : children)
    {
        recursivelyCheckChildren(child);
    }
    const std::string key = m_model.items[item].get("_Key");
    for (int child : children)
    {
        const std::string childKey = m_model.items[child].get("_Key");
        // The device key comes first in a pair, and in the test view the children are the devices.
        const std::string pairKey = m_view == DiscoveryDocuments::GROUPBYTEST
                                        ? pairKeyOf(childKey, key)
                                        : pairKeyOf(key, childKey);
        if (hasRow(pairKey))
        {
            setChecked(child, true);
        }
    }
    bool allChecked = true;
    bool anyChecked = false;
    bool anyDisabled = false;
    for (int child : children)
    {
        const SelectionItem& c = m_model.items[child];
        if (c.disabled)
        {
            anyDisabled = true;
        }
        else if (c.checked)
        {
            anyChecked = true;
        }
        else
        {
            allChecked = false;
        }
    }
    setExpanded(item, anyChecked || anyDisabled);
    // Disabled children never lower allChecked, so an item with two disabled children and no
    // others would end up checked. The connection view leaves such an item unchecked.
    bool allDisabled = anyDisabled && !anyChecked && allChecked;
    if (m_view == DiscoveryDocuments::GROUPBYCONNECTION && allDisabled)
    {
        allChecked = false;
    }
    setChecked(item, allChecked);
}

void SelectionBook::setAll(bool checked)
{
    const std::vector<int> roots = m_model.roots;
    for (int root : roots)
    {
        // Puts the mark in place as the toolkit does before a toggle; on a disabled root, toggle
        // takes it off again.
        setChecked(root, checked);
        toggle(root, checked);
    }
}

void SelectionBook::clearSelection()
{
    // The rows are dropped directly, so rowRemoved is not called and the pending requests are not
    // touched.
    m_rows.clear();
    m_rowIndex.clear();
    for (size_t i = 0; i < m_model.items.size(); ++i)
    {
        setChecked(static_cast<int>(i), false);
    }
}

std::optional<std::string> SelectionBook::locationForClick(int item) const
{
    if (item < 0 || item >= static_cast<int>(m_model.items.size()))
    {
        return std::nullopt;
    }
    const SelectionItem& i = m_model.items[item];
    std::string location;
    if (i.isTest())
    {
        // A test without a parent, as at the top of the test view, has no location.
        if (i.parent >= 0)
        {
            location = m_model.items[i.parent].get("deviceLocation");
        }
    }
    else
    {
        location = i.get("deviceLocation");
    }
    if (location.empty())
    {
        return std::nullopt;
    }
    return location;
}

} // namespace ZorbixGui
