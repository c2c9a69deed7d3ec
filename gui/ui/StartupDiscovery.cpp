// Start-up steps 12 and 13: discovery in its window over the main window, then the
// selection tree of the connection view and the configuration tab.
#include "gui/bridge/InterfaceManager.h"
#include "gui/bridge/LibraryLoadError.h"
#include "gui/ui/ConfigurationTab.h"
#include "gui/ui/EnumDisplay.h"
#include "gui/ui/RuzorEreziMain.h"
#include "gui/ui/StartupRules.h"
#include "gui/ui/TreeParser.h"

#include <thread>

namespace ZorbixGui
{

RuzorEreziMain::~RuzorEreziMain() = default;

void RuzorEreziMain::startEnumeration(const std::shared_ptr<EnumDisplay>& window)
{
    // A LibraryLoadError goes back to the caller; no thread starts then.
    InterfaceManager::getInstance();
    // The thread may outlive a cancelled start: it holds the window object itself, and
    // the process exit ends it.
    std::thread([window] { window->runEnumThread(); }).detach();
}

void RuzorEreziMain::installSelection()
{
    if (m_treeParser)
        return;
    m_configurationTab = std::make_shared<ConfigurationTab>(*this, sessMgr);
    m_configurationTab->install();
    m_treeParser = std::make_shared<TreeParser>(*this, sessMgr, *m_configurationTab);
    m_treeParser->install();
}

int RuzorEreziMain::discoverAndFill()
{
    installSelection();

    // 12. The discovery thread first, then the main window, then the modal discovery.
    const std::shared_ptr<EnumDisplay> discovery = EnumDisplay::create(*this);
    startEnumeration(discovery);
    gtk_widget_show_all(m_shell);
    gtk_window_maximize(GTK_WINDOW(m_shell));
    const bool completed = discovery->open();
    if (m_shell == nullptr)
        return m_endCode; // a handler ended the program meanwhile
    if (const auto missing = discovery->libraryLoadError())
    {
        printDebug(*missing, DebugLog::DIAG_ERROR);
        return LINK_ERROR;
    }
    if (!completed)
    {
        // Cancelled: the main window closes without asking.
        gtk_widget_destroy(m_shell);
        return 0;
    }

    // 13.
    try
    {
        printDebug(getXML(DiscoveryDocuments::GROUPBYDEVICE).value_or(""),
                   DebugLog::DIAG_INFORMATION);
        if (!m_treeParser->build(getXML(DiscoveryDocuments::GROUPBYCONNECTION),
                                 DiscoveryDocuments::GROUPBYCONNECTION))
            return ENUM_FAILED;
        m_configurationTab->fillConfigurationTab(m_treeParser->book().model());
    }
    catch (const LibraryLoadError&)
    {
        throw;
    }
    catch (const std::exception& error)
    {
        printDebug(std::string("Caught Exception in start-up : ") + error.what(),
                   DebugLog::DIAG_ERROR);
        return ENUM_FAILED;
    }
    gtk_widget_grab_focus(m_selectionTree);
    return -1;
}

} // namespace ZorbixGui
