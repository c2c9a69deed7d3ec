// Running the staged zorbix-gui as a whole: a private mount namespace with empty lock
// directories, one Xvfb display for the test program, a private copy of the stage per
// test, xdotool to find windows and press keys, and screenshots for looking at.
#pragma once

#include "ProgramHarness.h"

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace GuiTest
{

// ":N" of the test program's Xvfb.
const std::string& display();

// A command line's exit status and standard output (run with the test display).
struct Command
{
    int status = -1;
    std::string out;
};
Command run(const std::string& commandLine);

// xdotool over the test display.
std::vector<std::string> windowsNamed(const std::string& pattern);
// The first visible window whose name matches, waited for; "" when none came.
std::string waitForWindow(const std::string& pattern, double seconds = 60);
bool waitUntilGone(const std::string& window, double seconds = 60);
std::string windowName(const std::string& window);
// x, y, width, height of a window.
std::vector<int> windowGeometry(const std::string& window);
// Gives the window the keyboard and types a key combination ("ctrl+x", "alt+y").
void pressKeys(const std::string& window, const std::string& keys);
void clickAt(const std::string& window, int x, int y);
// Asks a window to close as a window manager's close box does (WM_DELETE_WINDOW).
void requestClose(const std::string& window);
// The whole screen into build/gui-screenshots/<name>.png; the path.
std::string screenshot(const std::string& name);

// Replaces /etc/issue for its lifetime (a bind mount inside the private namespace).
class IssueFile
{
public:
    explicit IssueFile(const std::string& text);
    ~IssueFile();

private:
    std::string m_path;
};

// One zorbix-gui process, started in the stage's bin directory on the test display.
class GuiProgram
{
public:
    struct Options
    {
        std::vector<std::string> args;
        std::map<std::string, std::string> environment; // besides PATH and DISPLAY
        bool asNobody = false;
    };
    GuiProgram(const Stage& stage, const Options& options);
    ~GuiProgram();
    GuiProgram(const GuiProgram&) = delete;
    GuiProgram& operator=(const GuiProgram&) = delete;

    bool running();
    // What the program wrote to its error stream so far.
    std::string err() const;
    // Waits for the end (killing it after a generous bound) and collects it.
    Outcome wait();
    void terminate();

private:
    std::string m_outFile;
    std::string m_errFile;
    pid_t m_pid = -1;
    Outcome m_outcome;
};

// The stage's debug log (../log/RuzorErezi.log from bin).
std::string debugLogOf(const Stage& stage);

// The main window (its title matching the pattern) once discovery is over: until then the
// discovery window is modal over it and keys sent to it are lost. The device map is written
// to the debug log last, when the configuration tab is filled, so the stage must log at
// DIAG_INFORMATION. Empty when no window came or discovery did not end.
std::string readyMainWindow(const Stage& stage, const std::string& titlePattern);

} // namespace GuiTest
