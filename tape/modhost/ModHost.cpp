// modhost: loads a diagnostic module by path and drives it as the outside host does, one
// command of the command line after the other. Answers go to stdout, one line per command;
// diagnostics to stderr.
//
//   modhost [--value-parameter] [--scenario FILE] [--timeout SECONDS] MODULE COMMAND...
//
// Commands:
//   init | cleanup | version | logging
//   num CHANNEL HOST TARGET LUN        GetUniqueDeviceNum
//   addr DEVICE                        GetDeviceScsiAddress
//   start TEST DEVICE [PARAM|null]     StartSubTest; the handle becomes "last"
//   wait HANDLE                        polls status and percent until the status is final
//   status HANDLE | error HANDLE | cancel HANDLE
//   sleep MILLISECONDS
//   sim                                the test module's report of its simulated machine
// HANDLE is a number or "last". --value-parameter passes the sub-test parameter by value
// (libtapecheck); by default it is passed by pointer (libchangercheck). --scenario hands FILE
// to a test build of a module that simulates its devices (ModhostLoadScenario).
//
// Exit status: 0 every command ran; 1 the module, a function or the scenario could not be
// loaded, or a wait did not end in time; 2 a usage error.
#include "ModHost.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

using InitFn = int (*)();
using VersionFn = void (*)(char*);
using VoidFn = void (*)();
using NumFn = int (*)(int*);
using AddrFn = int (*)(int, int*);
using StartPtrFn = int (*)(int, int, int*, int*);
using StartValueFn = int (*)(int, int, int, int*);
using StatusFn = int (*)(int, int*);
using ErrorFn = int (*)(int);
using CancelFn = int (*)(int*);
using ScenarioFn = int (*)(const char*);
using ReportFn = int (*)(char*, int);

struct Usage
{
    std::string text;
};

class Host
{
public:
    Host(void* module, bool valueParameter, double timeout, std::FILE* out)
        : m_module(module), m_valueParameter(valueParameter), m_timeout(timeout), m_out(out)
    {
    }

    // Runs the commands; returns the exit status.
    int run(const std::vector<std::string>& args)
    {
        size_t i = 0;
        auto next = [&](const char* what) -> const std::string&
        {
            if (i >= args.size())
            {
                throw Usage{std::string("missing ") + what};
            }
            return args[i++];
        };
        while (i < args.size())
        {
            const std::string command = args[i++];
            if (command == "init")
            {
                std::fprintf(m_out, "init %d\n", bind<InitFn>("InitVornDiagDLL")());
            }
            else if (command == "cleanup")
            {
                std::fprintf(m_out, "cleanup %d\n", bind<InitFn>("CleanupVornDiagDLL")());
            }
            else if (command == "logging")
            {
                bind<VoidFn>("ActivateLogging")();
                std::fprintf(m_out, "logging\n");
            }
            else if (command == "version")
            {
                char out[16];
                std::memset(out, 0xFF, sizeof out);
                bind<VersionFn>("GetDllVersion")(out);
                size_t written = 16;
                while (written > 0 && static_cast<unsigned char>(out[written - 1]) == 0xFF)
                {
                    --written;
                }
                std::fprintf(m_out, "version %.8s bytes %zu\n", out, written);
            }
            else if (command == "num")
            {
                int address[4];
                for (int& a : address)
                {
                    a = number(next("address"));
                }
                int n = bind<NumFn>("GetUniqueDeviceNum")(address);
                std::fprintf(m_out, "num %d %d %d %d device %d\n", address[0], address[1],
                             address[2], address[3], n);
            }
            else if (command == "addr")
            {
                int device = number(next("device"));
                int address[4] = {-1, -1, -1, -1};
                int found = bind<AddrFn>("GetDeviceScsiAddress")(device, address);
                std::fprintf(m_out, "addr %d found %d address %d %d %d %d\n", device, found,
                             address[0], address[1], address[2], address[3]);
            }
            else if (command == "start")
            {
                int test = number(next("test id"));
                int device = number(next("device"));
                bool hasParameter = i < args.size() && (args[i] == "null" || isNumber(args[i]));
                std::string parameterText = hasParameter ? args[i++] : "0";
                int handle = -1;
                int result;
                if (m_valueParameter)
                {
                    result = bind<StartValueFn>("StartSubTest")(
                        test, device, parameterText == "null" ? 0 : number(parameterText), &handle);
                }
                else
                {
                    int parameter = parameterText == "null" ? 0 : number(parameterText);
                    result = bind<StartPtrFn>("StartSubTest")(
                        test, device, parameterText == "null" ? nullptr : &parameter, &handle);
                }
                m_last = handle;
                std::fprintf(m_out, "start %d %d result %d handle %d\n", test, device, result,
                             handle);
            }
            else if (command == "wait")
            {
                if (!wait(handleOf(next("handle"))))
                {
                    return 1;
                }
            }
            else if (command == "status")
            {
                int handle = handleOf(next("handle"));
                int percent = -99;
                int status = bind<StatusFn>("GetSubTestStatus")(handle, &percent);
                std::fprintf(m_out, "status %d %d percent %d\n", handle, status, percent);
            }
            else if (command == "error")
            {
                int handle = handleOf(next("handle"));
                std::fprintf(m_out, "error %d %d\n", handle,
                             bind<ErrorFn>("GetSubtestError")(handle));
            }
            else if (command == "cancel")
            {
                int handle = handleOf(next("handle"));
                std::fprintf(m_out, "cancel %d %d\n", handle,
                             bind<CancelFn>("CancelSubTest")(&handle));
            }
            else if (command == "sleep")
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(number(next("ms"))));
                std::fprintf(m_out, "sleep\n");
            }
            else if (command == "sim")
            {
                std::vector<char> text(1 << 16);
                int n = bind<ReportFn>("ModhostSimulationReport")(text.data(),
                                                                  static_cast<int>(text.size()));
                std::fprintf(m_out, "%.*s", n, text.data());
            }
            else
            {
                throw Usage{"unknown command '" + command + "'"};
            }
            std::fflush(m_out);
        }
        return 0;
    }

private:
    struct Missing
    {
        std::string name;
    };

    template <typename F>
    F bind(const char* name)
    {
        void* symbol = dlsym(m_module, name);
        if (symbol == nullptr)
        {
            throw Missing{name};
        }
        return reinterpret_cast<F>(symbol);
    }

    static bool isNumber(const std::string& text)
    {
        if (text.empty())
        {
            return false;
        }
        char* end = nullptr;
        std::strtol(text.c_str(), &end, 0);
        return *end == '\0';
    }

    static int number(const std::string& text)
    {
        if (!isNumber(text))
        {
            throw Usage{"'" + text + "' is not a number"};
        }
        return static_cast<int>(std::strtol(text.c_str(), nullptr, 0));
    }

    int handleOf(const std::string& text) { return text == "last" ? m_last : number(text); }

    // Polls until the status is neither running (1) nor starting (3); a status 3 with error
    // 403 is libchangercheck's unknown handle and final too.
    bool wait(int handle)
    {
        auto status = bind<StatusFn>("GetSubTestStatus");
        auto error = bind<ErrorFn>("GetSubtestError");
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(m_timeout);
        std::vector<int> percents;
        for (;;)
        {
            int percent = -99;
            int s = status(handle, &percent);
            if (percents.empty() || percents.back() != percent)
            {
                percents.push_back(percent);
            }
            int e = error(handle);
            if ((s != 1 && s != 3) || (s == 3 && e == 403))
            {
                std::fprintf(m_out, "wait %d status %d percent %d error %d percents", handle, s,
                             percent, e);
                for (int p : percents)
                {
                    std::fprintf(m_out, " %d", p);
                }
                std::fprintf(m_out, "\n");
                return true;
            }
            if (std::chrono::steady_clock::now() > end)
            {
                std::fprintf(stderr, "modhost: sub-test %d still at status %d after %g s\n", handle,
                             s, m_timeout);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

public:
    static int runGuarded(Host& host, const std::vector<std::string>& args)
    {
        try
        {
            return host.run(args);
        }
        catch (const Usage& u)
        {
            std::fprintf(stderr, "modhost: %s\n", u.text.c_str());
            return 2;
        }
        catch (const Missing& m)
        {
            std::fprintf(stderr, "modhost: the module has no function '%s'\n", m.name.c_str());
            return 1;
        }
    }

private:
    void* m_module;
    bool m_valueParameter;
    double m_timeout;
    std::FILE* m_out;
    int m_last = 0;
};

void usage()
{
    std::fprintf(stderr, "usage: modhost [--value-parameter] [--scenario FILE] "
                         "[--timeout SECONDS] MODULE COMMAND...\n");
}

} // namespace

int runModhost(const std::vector<std::string>& arguments, std::FILE* out)
{
    std::vector<char*> argvStore;
    argvStore.push_back(const_cast<char*>("modhost"));
    for (const std::string& a : arguments)
    {
        argvStore.push_back(const_cast<char*>(a.c_str()));
    }
    int argc = static_cast<int>(argvStore.size());
    char** argv = argvStore.data();
    bool valueParameter = false;
    const char* scenario = nullptr;
    double timeout = 600;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i)
    {
        if (std::strcmp(argv[i], "--value-parameter") == 0)
        {
            valueParameter = true;
        }
        else if (std::strcmp(argv[i], "--scenario") == 0 && i + 1 < argc)
        {
            scenario = argv[++i];
        }
        else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc)
        {
            char* end = nullptr;
            timeout = std::strtod(argv[++i], &end);
            if (*end != '\0' || timeout <= 0)
            {
                std::fprintf(stderr, "modhost: bad time-out '%s'\n", argv[i]);
                return 2;
            }
        }
        else
        {
            std::fprintf(stderr, "modhost: unknown option '%s'\n", argv[i]);
            usage();
            return 2;
        }
    }
    if (i >= argc)
    {
        usage();
        return 2;
    }
    const char* path = argv[i++];
    // A path with a slash, so that dlopen never searches the library path for it.
    std::string modulePath = std::strchr(path, '/') != nullptr ? path : std::string("./") + path;
    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        std::fprintf(stderr, "modhost: cannot load %s: %s\n", modulePath.c_str(), dlerror());
        return 1;
    }
    if (scenario != nullptr)
    {
        auto load = reinterpret_cast<ScenarioFn>(dlsym(module, "ModhostLoadScenario"));
        if (load == nullptr)
        {
            std::fprintf(stderr, "modhost: %s simulates no devices (no ModhostLoadScenario)\n",
                         modulePath.c_str());
            return 1;
        }
        if (load(scenario) != 0)
        {
            std::fprintf(stderr, "modhost: the scenario %s was not accepted\n", scenario);
            return 1;
        }
    }
    Host host(module, valueParameter, timeout, out);
    int status = Host::runGuarded(host, std::vector<std::string>(argv + i, argv + argc));
    std::fflush(out);
    // The module stays loaded: a host unloads only after Cleanup, which the script may omit.
    return status;
}
