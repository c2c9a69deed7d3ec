// File -> Exit, Help -> User guide and Help -> About, each entry told apart by the entry
// itself (two entries of one label still do their own command).
#pragma once

#include "gui/save/MenuCommands.h"

#include <gtk/gtk.h>

namespace ZorbixGui
{

class RuzorEreziMain;

class MenuListener
{
public:
    explicit MenuListener(RuzorEreziMain& main) : m_main(main) {}

    // Connects the entry's activation; its command is known by which entry of the main window
    // it is.
    void attach(GtkWidget* entry);
    void handleEvent(GtkWidget* entry);

private:
    void about(GtkWidget* entry);
    void userGuide();

    RuzorEreziMain& m_main;
    MenuDispatch m_dispatch;
};

} // namespace ZorbixGui
