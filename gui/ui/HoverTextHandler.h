// Hover tips and click-to-help of the selection tree: a borderless tip window next to the
// pointer with the row's "TIP_TEXT", and the row's help pack ("HELP_KEY") in the help tab.
#pragma once

#include "gui/xml/HelpText.h"

#include <gtk/gtk.h>

#include <string>

namespace ZorbixGui
{

class RuzorEreziMain;

class HoverTextHandler
{
public:
    // The tip's width before its height is fitted to the text.
    static constexpr int TIP_WIDTH = 600;

    HoverTextHandler(RuzorEreziMain& main, GtkWidget* mainWindow);
    ~HoverTextHandler();
    HoverTextHandler(const HoverTextHandler&) = delete;
    HoverTextHandler& operator=(const HoverTextHandler&) = delete;

    void activateHoverHelp(GtkWidget* control);

    // The pointer rests at (x, y) of the tree's bin window.
    void hoverAt(GtkTreeView* tree, int x, int y);
    void pointerLeft();
    // A button was pressed at (x, y) of the tree's bin window.
    void clickAt(GtkTreeView* tree, int x, int y);

    GtkWidget* tipWindow() const { return m_tipShell; }
    bool tipVisible() const;
    std::string tipText() const;

private:
    void setHoverLocation();
    void showTip();

    RuzorEreziMain& m_main;
    GtkWidget* m_tipShell = nullptr;
    GtkWidget* m_styledText = nullptr;
    HoverTipTracker m_tracker;
    int m_tipX = 0; // the pointer on the screen when the tip was asked for
    int m_tipY = 0;
    guint m_restTimer = 0;
    GtkTreeView* m_restTree = nullptr;
    int m_restX = 0;
    int m_restY = 0;
};

} // namespace ZorbixGui
