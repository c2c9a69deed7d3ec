// The application object of zorbix-gui: start-up with its exit codes, the catalogue, the
// debug log, the main window and its widgets, the close confirmation and the shutdown.
#pragma once

#include "gui/log/XMLFileLog.h"
#include "gui/ui/Catalogue.h"
#include "gui/ui/DebugLog.h"
#include "gui/ui/HoverTextHandler.h"
#include "gui/ui/MenuListener.h"
#include "gui/ui/SaveFileListener.h"
#include "gui/ui/SessionManager.h"
#include "gui/xml/DiscoveryDocuments.h"
#include "gui/xml/HelpText.h"

#include <gtk/gtk.h>

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ZorbixGui
{

class ConfigurationTab;
class EnumDisplay;
class TreeParser;

class RuzorEreziMain
{
public:
    // Status-table and results-tree columns.
    enum StatusColumn
    {
        COL_STATUS_ID,
        COL_STATUS_DEVICE,
        COL_STATUS_TEST,
        COL_STATUS_PROGRESS,
        COL_STATUS_CUR_PASS,
        COL_STATUS_TOT_PASS,
        COL_STATUS_STATUS,
        COL_STATUS_RESULT,
        STATUS_COLUMNS
    };
    enum ResultColumn
    {
        COL_RESULT_ID = 0,
        COL_RESULT_PASS_NO = 0,
        COL_RESULT_DEVICE = 1,
        COL_RESULT_TEST = 2,
        COL_RESULT_RESULT = 3,
        RESULT_COLUMNS = 4
    };
    // Columns of the selection tree's store.
    enum SelectionColumn
    {
        SEL_CHECKED,
        SEL_INCONSISTENT,
        SEL_ACTIVATABLE,
        SEL_ICON,
        SEL_TEXT,
        SELECTION_COLUMNS
    };

    static const char* const PASSED;
    static const char* const FAILED;
    static const char* const ABORT;
    static const char* const WARN;
    static const char* const INFO;
    static const char* const ERROR;
    static const char* const SUSPENDED;
    static const char* const EXECUTING;
    static const char* const COMPLETED;
    static const char* const DEVICEOK;
    static const char* const TESTOK;
    static const char* const TESTWARN;
    static const char* const STATUS_OK;
    static const char* const STATUS_ABORTED;
    // The single-instance lock.
    static const char* const INSTANCE_LOCK_ENTRY;
    static const char* const INSTANCE_LOCK_KEY;

    // The program entry; never returns.
    [[noreturn]] static void main(int argc, char** argv);
    static RuzorEreziMain& getInstance();
    ~RuzorEreziMain();

    int initialize();
    void handleError(int code);

    static void printDebug(const std::string& message, const std::string& level);
    static void printDebug(const std::exception& error, const std::string& level);

    const Catalogue& getResourceBundle() const { return m_resources; }
    std::string text(const std::string& key) const { return m_resources.text(key); }
    const std::string& getVersionedAppName() const { return m_versionedAppName; }
    static const std::string& getLocale() { return s_lc; }
    GdkDisplay* getDisplay() const { return m_display; }
    GtkWidget* getShell() const { return m_shell; }
    static bool isQlnRunning();

    bool isLogHealthy() const { return m_logHealth; }
    void setLogHealth(bool healthy) { m_logHealth = healthy; }

    // Ends the event loop with a start-up code (a handler met a missing library).
    void endWithCode(int code);

    // The main window: the display's window (start-up step 2), then its content.
    void createShell();
    void initializeGui();
    int getTabSelectionIndex() const;
    void setTabSelectionIndex(int index);
    void setButtons(bool enabled);
    void clearSelectionTree(const std::vector<GtkTreeIter>& items);
    int getGroupBySelectionIdx() const;
    GtkWidget* getConfigTable() const { return m_deviceTable; }
    GtkWidget* getResultTree() const { return m_resultTree; }
    GtkWidget* getSaveConfigObj() const { return m_saveConfig; }
    GtkWidget* getSaveResultsObj() const { return m_saveResults; }
    void centerOnScreen(GtkWidget* window);
    GtkTreeStore* selectionStore() const { return m_selectionStore; }
    GtkWidget* getInfoTabFolder() const { return m_infoTabFolder; }
    GtkWidget* getRunButton() const { return m_runButton; }
    GtkWidget* getSelectAllButton() const { return m_addButton; }
    GtkWidget* getRemoveAllButton() const { return m_removeButton; }
    GtkWidget* getGroupByList() const { return m_groupByCombo; }
    GtkWidget* getSelectionTree() const { return m_selectionTree; }

    // Discovery: the documents of the views, the capabilities table, the selection tree
    // and the configuration tab.
    DiscoveryDocuments& getDocuments() { return m_documents; }
    std::optional<std::string> getXML(int view) const { return m_documents.getXML(view); }
    void startEnumeration(const std::shared_ptr<EnumDisplay>& window);
    // Makes the selection tree's and the configuration tab's handlers (once).
    void installSelection();
    TreeParser* getTreeParser() const { return m_treeParser.get(); }
    ConfigurationTab* getConfigurationTab() const { return m_configurationTab.get(); }

    GtkWidget* getHelpList() const { return m_helpList; }
    GtkWidget* getExitObj() const { return m_exit; }
    GtkWidget* getUserGuideObj() const { return m_userGuide; }
    GtkWidget* getAboutObj() const { return m_about; }
    HoverTextHandler* getHoverText() const { return m_hoverText.get(); }

    // The help packs shown in the help tab (start-up loads them).
    void setHelpTextHandler(std::unique_ptr<HelpTextHandler> handler)
    {
        m_helpHandler = std::move(handler);
    }
    // Shows the pack of key in the help tab; "NOHELP_KEY" shows the no-help text.
    void displayHelpText(const std::string& key);
    // Keyed data of a selection-tree row ("TIP_TEXT", "HELP_KEY"); the selection tree's
    // builder supplies the lookup. None when the row has no such value.
    using RowDataLookup =
        std::function<std::optional<std::string>(GtkTreePath* row, const std::string& name)>;
    void setSelectionRowData(RowDataLookup lookup) { m_selectionRowData = std::move(lookup); }
    std::optional<std::string> selectionRowData(GtkTreePath* row, const std::string& name) const;
    // The source document of a save: the device map document (view 100) and the results
    // document; the windows that hold them supply these.
    using DocumentSource = std::function<std::optional<std::string>()>;
    void setConfigDocumentSource(DocumentSource source) { m_configDocument = std::move(source); }
    void setResultsDocumentSource(DocumentSource source) { m_resultsDocument = std::move(source); }
    std::optional<std::string> configDocument() const
    {
        return m_configDocument ? m_configDocument() : getXML(100);
    }
    // The results tree's document when no other source is set.
    std::optional<std::string> resultsDocument() const;

    // The close confirmation; answers whether the window may close.
    bool confirmClose();
    // Asks the main window to close, through the close confirmation.
    void requestClose();
    // Aborts the queued tests that can be aborted; false when some could not.
    bool abortAllTests();

    // Queueing, status and results (QueueDisplay, StatusTable, StatusAbortListener).
    GtkWidget* getStatusTable() const { return m_statusTable; }
    GtkWidget* getElapsedTimeField() const { return m_elapsedTime; }
    GtkWidget* getOverallProgressBar() const { return m_overallProgressBar; }
    GtkWidget* getOverallProgressLabel() const { return m_numericalOverallProgressLbl; }
    GtkWidget* getSelectedTree() const { return m_selectedTree; }
    GtkWidget* getPassesField() const { return m_numPasses; }
    GtkWidget* getQuickTestButton() const { return m_quickButton; }
    SessionManager& getSession() { return sessMgr; }
    XMLFileLog* getResultLog() const { return m_resultLog.get(); }
    // The results log set up at start-up (step 9); a main window built without start-up
    // gets its log here.
    void setResultLog(std::unique_ptr<XMLFileLog> log) { m_resultLog = std::move(log); }
    std::string getNumPasses() const;
    std::string isQuickTestSet() const;
    // Test key -> capabilities text, kept in the discovery documents under their lock.
    void setCapabilities(const std::string& testKey, const std::string& capabilities);
    std::optional<std::string> getCapabilities(const std::string& testKey) const;
    // After queueing: the run controls off, the status tab, the selection cleared; the save
    // entries off only when something was queued.
    void initStatusResults(bool queued);
    // Attaches the status, results and queueing handlers (window building, step 11).
    void attachStatusResults();

private:
    RuzorEreziMain();

    void setupDebugLog();
    int startUp();
    void setupResultsLog();
    // Start-up steps 12 and 13: -1 to go on to the event loop, else the start-up code.
    int discoverAndFill();

    void createMenuBar(GtkWidget* box, GtkAccelGroup* accel);
    GtkWidget* createSelectionPane();
    void createConfigurationTab();
    void createTestSelectionTab();
    void createStatusTab();
    void createResultsTab();
    void createHelpTab();
    void appendTab(GtkWidget* page, const std::string& titleKey, bool padded);

    static DebugLog& debugLog();

    GdkDisplay* m_display = nullptr;
    GtkWidget* m_shell = nullptr;
    Catalogue m_resources;
    std::string m_versionedAppName;
    SessionManager& sessMgr;
    std::unique_ptr<HelpTextHandler> m_helpHandler;
    std::unique_ptr<XMLFileLog> m_resultLog;
    bool m_logHealth = true;
    std::string m_preInitLogBuffer;
    std::atomic<int> m_endCode{0};

    // Widgets.
    GtkWidget* m_selectionTree = nullptr;
    GtkTreeStore* m_selectionStore = nullptr;
    GtkWidget* m_groupByCombo = nullptr;
    GtkWidget* m_addButton = nullptr;
    GtkWidget* m_removeButton = nullptr;
    GtkWidget* m_infoTabFolder = nullptr;
    GtkWidget* m_deviceTable = nullptr;
    GtkWidget* m_selectedTree = nullptr;
    GtkWidget* m_runButton = nullptr;
    GtkWidget* m_quickButton = nullptr;
    GtkWidget* m_numPassesLbl = nullptr;
    GtkWidget* m_numPasses = nullptr;
    GtkWidget* m_elapsedTimeLbl = nullptr;
    GtkWidget* m_elapsedTime = nullptr;
    GtkWidget* m_overallProgressLbl = nullptr;
    GtkWidget* m_overallProgressBar = nullptr;
    GtkWidget* m_numericalOverallProgressLbl = nullptr;
    GtkWidget* m_statusTable = nullptr;
    GtkWidget* m_resultTree = nullptr;
    GtkWidget* m_helpList = nullptr;
    GtkWidget* m_saveConfig = nullptr;
    GtkWidget* m_saveResults = nullptr;
    GtkWidget* m_exit = nullptr;
    GtkWidget* m_userGuide = nullptr;
    GtkWidget* m_about = nullptr;
    GtkWidget* m_pane = nullptr;
    std::unique_ptr<HoverTextHandler> m_hoverText;
    std::unique_ptr<MenuListener> m_menuListener;
    std::unique_ptr<SaveFileListener> m_saveFileListener;
    RowDataLookup m_selectionRowData;
    DocumentSource m_configDocument;
    DocumentSource m_resultsDocument;

    // The views' documents and the capabilities table (m_capabilitiesMap), under one lock.
    DiscoveryDocuments m_documents;
    std::shared_ptr<ConfigurationTab> m_configurationTab;
    std::shared_ptr<TreeParser> m_treeParser;

    static std::optional<std::string> s_languageArgument;
    static std::string s_lc;
};

} // namespace ZorbixGui
