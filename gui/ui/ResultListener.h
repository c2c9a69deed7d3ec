// The results tree's mouse: Delete and Delete All from its pop-up menu, and on a
// double-click the details of a request's top row or the message of a pass or event row.
#pragma once

#include "gui/xml/CommandRules.h"

#include <gtk/gtk.h>

#include <string>

namespace ZorbixGui
{

class RuzorEreziMain;

class ResultListener
{
public:
    static const char* const DELETE;
    static const char* const DELETEALL;

    static void install(RuzorEreziMain& main);
    // The results tree's listener, once installed.
    static ResultListener* instance();

    explicit ResultListener(RuzorEreziMain& main) : m_main(main) {}
    // Right button released: the menu for the first selected row; the menu (none when no
    // row is selected). Shown when event is given.
    GtkWidget* mouseUp(GdkEventButton* event);
    void mouseDoubleClick();
    // Runs the command of a menu entry ("_DELETE" or "_DELETEALL").
    void handleSelection(const std::string& menuKey);

private:
    void deleteChosen();
    bool handleLastJobGroupDelete();
    void handleCurrentJobGroupDelete();

    RuzorEreziMain& m_main;
    bool m_haveItem = false;
    std::string m_ctrlid;
    bool m_currJobGroup = false;
    DeleteRule m_rule = DeleteRule::LastJobGroup;
};

} // namespace ZorbixGui
