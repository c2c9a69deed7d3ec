// The configuration tab on the display: one block of rows per device in the main window's
// configuration table, the session's additional entries and details, and the window of a
// device's hardware characteristics opened by a double-click.
#pragma once

#include "gui/xml/ConfigurationRows.h"

#include <gtk/gtk.h>

#include <map>
#include <string>
#include <vector>

namespace ZorbixGui
{

class RuzorEreziMain;
class SessionManager;

class ConfigurationTab
{
public:
    ConfigurationTab(RuzorEreziMain& main, SessionManager& session);

    // Connects the table's double-click handler.
    void install();
    // Fills the table and the session maps from the selection tree's items, then keeps
    // the device map document; a failure to fetch it is a LibraryLoadError.
    void fillConfigurationTab(const SelectionTreeModel& model);
    // Selects the first row of the device at this full location, scrolled into view
    // and focused; false when the table has no such device.
    bool showLocation(const std::string& location);
    // The additional-information window of the first selected row.
    void showAdditionalInfo();

private:
    RuzorEreziMain& m_main;
    SessionManager& m_session;
    std::vector<std::string> m_rowKeys;             // row -> "_Key" (first rows only)
    std::map<std::string, std::size_t> m_locations; // full location -> first row
};

} // namespace ZorbixGui
