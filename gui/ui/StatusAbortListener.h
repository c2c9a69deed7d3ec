// The status table's mouse: the pop-up menu to abort, suspend or resume a request or to
// abort all, and the details dialog of a row's device and test.
#pragma once

#include "gui/bridge/Request.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace ZorbixGui
{

class RuzorEreziMain;

class StatusAbortListener
{
public:
    static const char* const ABORT;
    static const char* const SUSPEND;
    static const char* const RESUME;
    static const char* const ABORTALL;

    static void install(RuzorEreziMain& main);

    explicit StatusAbortListener(RuzorEreziMain& main) : m_main(main) {}
    // Right button released: the menu, while tests run.
    void mouseUp(GdkEventButton* event);
    void mouseDoubleClick();
    // The menu of the selected row; the built menu (shown when event is given).
    GtkWidget* createMenu(GdkEventButton* event);
    void handleSelection(const std::string& menuKey);
    std::shared_ptr<Request> getSelectedRequest() const;
    // The request id of the first selected row, "" when none.
    std::string selectedId() const;

private:
    RuzorEreziMain& m_main;
    std::string m_itemSelected;
};

} // namespace ZorbixGui
