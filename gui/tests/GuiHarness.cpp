/*
 * Runs the real zorbix-gui against a private X server and drives it from outside with xdotool,
 * Xlib messages and its debug log. A global test environment first isolates the mounts and starts
 * Xvfb, whose display name in s_display is then used by every helper and every GuiProgram. Window
 * helpers pass X window ids around as decimal strings, with an empty string for not found.
 * GuiProgram owns the child process and collects its exit status and output files once it has
 * ended.
 */
#include "GuiHarness.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace GuiTest
{

namespace
{

std::string s_display;
// Stays at -1 until the fork, so TearDown signals nothing when no server was started.
pid_t s_xvfb = -1;

// Prints the text of the current errno, so call it before anything else can change that; the root
// check sets EPERM by hand for this reason. _Exit ends the process at once, without running tests,
// destructors or exit handlers.
[[noreturn]] void refuse(const std::string& what)
{
    std::fprintf(stderr, "zorbix-gui program tests: %s: %s\n", what.c_str(), std::strerror(errno));
    std::fflush(stderr);
    std::_Exit(2);
}

// Makes one shell word of the text. A single quote closes the word, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The test program moves into a private mount namespace with empty lock directories and
// starts its own X server before any test runs.
class GuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (::geteuid() != 0)
        {
            errno = EPERM;
            refuse("the tests run zorbix-gui as root and must be started as root");
        }
        if (::unshare(CLONE_NEWNS) != 0)
            refuse("unshare(CLONE_NEWNS)");
        // A new namespace can still share mount events with the one it was copied from. Making
        // everything private keeps the tmpfs mounts below, and the bind mount of IssueFile, from
        // showing up on the host.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            refuse("making the mounts private");
        for (const char* dir : {"/var/tmp", "/var/lock", "/run/lock"})
        {
            ::mkdir(dir, 01777);
            // Each tmpfs hides what the directory held. The result of mkdir is not checked because
            // the directory normally exists; if it is really missing, this mount fails and reports
            // it.
            if (::mount("tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
                refuse(dir);
        }
        startXvfb();
    }

    void TearDown() override
    {
        if (s_xvfb > 0)
        {
            ::kill(s_xvfb, SIGTERM);
            ::waitpid(s_xvfb, nullptr, 0);
        }
    }

private:
    // -noreset: the server stays up between programs; a reset when the last client leaves
    // would refuse the next program's connection for a moment.
    static void startXvfb()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            refuse("pipe");
        s_xvfb = ::fork();
        if (s_xvfb == 0)
        {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            // The write end has no close-on-exec flag, so Xvfb inherits it under this number. With
            // -displayfd the server picks a free display itself and writes its number there once
            // it accepts connections.
            const std::string fd = std::to_string(fds[1]);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
                    "-screen", "0", "1024x768x24", "-ac", "-noreset", static_cast<char*>(nullptr));
            // Reached only when execl fails. Exiting closes the write end, so the parent reads end
            // of file and an empty number.
            _exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        // Blocks until the newline or end of file. End of file can only come because the parent
        // has closed its own write end above. A server that answers "99" and a newline makes the
        // display ":99".
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty())
            refuse("Xvfb did not start");
        s_display = ":" + number;
    }
};

// Registered during static initialization, before main runs the tests. GoogleTest takes ownership
// of the object and deletes it.
const ::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace

const std::string& display()
{
    return s_display;
}

// The line goes through the shell, so callers must quote free text themselves. The error stream is
// discarded, and a command ended by a signal gives status -1.
Command run(const std::string& commandLine)
{
    Command result;
    const std::string full = "DISPLAY=" + s_display + " " + commandLine + " 2>/dev/null";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> buffer;
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The pattern is a regular expression, so exact titles need ^ and $. No match prints nothing and
// gives an empty list.
std::vector<std::string> windowsNamed(const std::string& pattern)
{
    std::vector<std::string> ids;
    std::istringstream lines(run("xdotool search --onlyvisible --name " + quoted(pattern)).out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            ids.push_back(line);
    return ids;
}

// Returns the first match, or an empty string when the time runs out; callers test for that
// instead of an exception.
std::string waitForWindow(const std::string& pattern, double seconds)
{
    std::string found;
    eventually(
        [&]
        {
            const auto ids = windowsNamed(pattern);
            if (ids.empty())
                return false;
            found = ids.front();
            return true;
        },
        seconds);
    return found;
}

// The name query fails once the window id no longer exists. A window that is merely hidden still
// answers and does not count as gone.
bool waitUntilGone(const std::string& window, double seconds)
{
    return eventually([&] { return run("xdotool getwindowname " + window).status != 0; }, seconds);
}

std::string windowName(const std::string& window)
{
    std::string name = run("xdotool getwindowname " + window).out;
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

// Parses lines such as WIDTH=612 into X, Y, width and height, in that order. A key that is
// missing, for instance because the window has gone, comes back as 0.
std::vector<int> windowGeometry(const std::string& window)
{
    const std::string out = run("xdotool getwindowgeometry --shell " + window).out;
    std::map<std::string, int> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
    {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    }
    return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

// The keys go to whichever window has the focus, so the focus is set first and --sync waits until
// it has moved.
void pressKeys(const std::string& window, const std::string& keys)
{
    run("xdotool windowfocus --sync " + window + " key --clearmodifiers " + quoted(keys));
}

void clickAt(const std::string& window, int x, int y)
{
    run("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
        " click 1");
}

// Sends the message a window manager sends for its close button. The program handles it itself and
// may ask a question first, unlike a killed client. The ids from xdotool are decimal, which
// std::stoul reads as they are.
void requestClose(const std::string& window)
{
    Display* x = XOpenDisplay(s_display.c_str());
    if (x == nullptr)
    {
        ADD_FAILURE() << "cannot open " << s_display;
        return;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
    XFlush(x);
    XCloseDisplay(x);
}

// Captures the whole screen, not one window. The path is returned whether or not the capture
// worked.
std::string screenshot(const std::string& name)
{
    const std::string dir = std::string(ZORBIXGUI_SCREENSHOTS);
    fs::create_directories(dir);
    const std::string path = dir + "/" + name + ".png";
    run("import -window root " + quoted(path));
    return path;
}

// Replaces /etc/issue for the lifetime of the object by bind-mounting a temporary file over it.
// The mount stays inside the private namespace, and the destructor detaches it before deleting the
// file.
IssueFile::IssueFile(const std::string& text)
{
    std::string pattern = (fs::temp_directory_path() / "zorbixissue.XXXXXX").string();
    const int fd = ::mkstemp(&pattern[0]);
    if (fd < 0)
        throw std::runtime_error("mkstemp");
    ::close(fd);
    // mkstemp has filled in the X characters in place, so pattern is now the real name. It creates
    // the file with mode 0600; the chmod below lets a program started as nobody read it too.
    m_path = pattern;
    writeText(m_path, text);
    ::chmod(m_path.c_str(), 0644);
    if (::mount(m_path.c_str(), "/etc/issue", nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error(std::string("bind mount over /etc/issue: ") +
                                 std::strerror(errno));
}

IssueFile::~IssueFile()
{
    ::umount2("/etc/issue", MNT_DETACH);
    ::unlink(m_path.c_str());
}

// Starts the program with its output going to numbered files under the stage root, gui1.out and
// gui1.err for the first, so several programs in one stage do not overwrite each other.
GuiProgram::GuiProgram(const Stage& stage, const Options& options)
{
    static int serial = 0;
    const std::string base = stage.root() + "/gui" + std::to_string(++serial);
    m_outFile = base + ".out";
    m_errFile = base + ".err";

    std::vector<std::string> command;
    if (options.asNobody)
        command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    // The relative path works because the child is started in the stage's bin directory. setpriv
    // replaces itself with the program, so m_pid is the program's own process in both cases.
    command.push_back("./zorbix-gui");
    command.insert(command.end(), options.args.begin(), options.args.end());
    // The environment is built from nothing, so the tester's locale and settings do not leak in.
    // Sanitizer options are passed on, and the caller's entries come last and override the
    // defaults.
    std::map<std::string, std::string> variables = {
        {"PATH", "/usr/bin:/bin"}, {"DISPLAY", s_display}, {"HOME", "/nonexistent"}, {"TZ", "UTC"}};
    for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(passed))
            variables[passed] = value;
    for (const auto& [name, value] : options.environment)
        variables[name] = value;
    std::vector<std::string> environment;
    for (const auto& [name, value] : variables)
        environment.push_back(name + "=" + value);
    // argv and envp point into the strings of command and environment, so neither vector may
    // change or go away before the spawn.
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    const std::string dir = stage.bin();

    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(m_outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(m_errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0 || err < 0)
        throw std::runtime_error("cannot open the files of " + base);
    m_pid = spawnInDirectory(dir, argv, &envp, in, out, err);
}

GuiProgram::~GuiProgram()
{
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// Asks without blocking. The call that sees the end also reaps the child, so it must store the
// outcome then, and m_pid becomes -1 so that no later signal can hit a reused process id.
bool GuiProgram::running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
    {
        m_outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_outcome.out = readText(m_outFile);
        m_outcome.err = readText(m_errFile);
        m_pid = -1;
        return false;
    }
    return true;
}

// Polls running for up to 60 seconds. Once the program has ended, further calls return the stored
// outcome. A program that does not end is killed and fails the test, and its error text is kept.
Outcome GuiProgram::wait()
{
    if (m_pid > 0)
    {
        const bool ended = eventually([&] { return !running(); }, 60);
        if (!ended)
        {
            ADD_FAILURE() << "zorbix-gui did not end; killed";
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            m_outcome.err = readText(m_errFile);
        }
    }
    return m_outcome;
}

// Reads the file directly, so it also works while the program is still running.
std::string GuiProgram::err() const
{
    return readText(m_errFile);
}

void GuiProgram::terminate()
{
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGTERM);
        wait();
    }
}

std::string debugLogOf(const Stage& stage)
{
    return readText(stage.root() + "/log/RuzorErezi.log");
}

// Being visible is not enough for a test to start clicking. This waits for the main window, then
// for the device map record in the debug log, then for the discovery window to close. A timeout in
// either of the first two steps gives an empty string.
std::string readyMainWindow(const Stage& stage, const std::string& titlePattern)
{
    const std::string window = waitForWindow(titlePattern);
    if (window.empty())
        return window;
    // "] : " ends a record's time stamp, so this matches only a record that starts with the device
    // map.
    if (!eventually([&] { return debugLogOf(stage).find("] : <deviceMap>") != std::string::npos; },
                    60))
        return "";
    eventually([&] { return windowsNamed("^Discovering").empty(); }, 60);
    return window;
}

} // namespace GuiTest
