// A second process for the lock tests, started with fork and exec.
//   hold NS ENTRY KEY     take KEY; print "held" (or "busy" and exit 1); then on
//                         each stdin line "release" release and print
//                         "released"; exit at end of input without releasing
//   take NS ENTRY KEY     exit 0 when KEY could be taken (then release), else 1
//   fds DIR               exit with the number of open descriptors under DIR
//   writer-flock FIFO     keep only a write end of FIFO, flocked; print
//                         "ready"; exit at end of input
#include "keyguard/DeviceClassLock.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/file.h>
#include <unistd.h>

using VornDiags::BriskCli::DeviceClassLock;

namespace
{

bool take(char** argv)
{
    DeviceClassLock::setNamespace(argv[2]);
    DeviceClassLock::setKeyLockNames({argv[3]});
    return DeviceClassLock::testAndSet(argv[4]);
}

int hold(char** argv)
{
    if (!take(argv))
    {
        std::cout << "busy" << std::endl;
        return 1;
    }
    std::cout << "held" << std::endl;
    std::string line;
    while (std::getline(std::cin, line))
    {
        if (line == "release")
        {
            std::cout << (DeviceClassLock::release(argv[4]) ? "released" : "release-failed")
                      << std::endl;
        }
    }
    return 0;
}

int countDescriptorsUnder(const std::string& dir)
{
    int count = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr)
    {
        return 100;
    }
    while (dirent* e = readdir(d))
    {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0)
        {
            target[n] = '\0';
            if (std::strncmp(target, dir.c_str(), dir.size()) == 0)
            {
                ++count;
            }
        }
    }
    closedir(d);
    return count;
}

int writerFlock(const char* fifo)
{
    const int reader = open(fifo, O_RDONLY | O_NONBLOCK);
    const int writer = open(fifo, O_WRONLY | O_NONBLOCK);
    if (reader < 0 || writer < 0 || flock(writer, LOCK_EX | LOCK_NB) != 0)
    {
        std::cout << "failed" << std::endl;
        return 1;
    }
    close(reader);
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line))
    {
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hold" && argc == 5)
    {
        return hold(argv);
    }
    if (mode == "take" && argc == 5)
    {
        const bool taken = take(argv);
        if (taken)
        {
            DeviceClassLock::release(argv[4]);
        }
        return taken ? 0 : 1;
    }
    if (mode == "fds" && argc == 3)
    {
        return countDescriptorsUnder(argv[2]);
    }
    if (mode == "writer-flock" && argc == 3)
    {
        return writerFlock(argv[2]);
    }
    std::cerr << "usage: keyguard_lock_helper hold|take NS ENTRY KEY | fds DIR | writer-flock FIFO"
              << std::endl;
    return 2;
}
