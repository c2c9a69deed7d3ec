// Runs sashost (or another program) as a child with an argument vector, and collects its
// standard output, standard error and exit status.
#ifndef SAS_HOST_TESTS_HOSTRUN_H
#define SAS_HOST_TESTS_HOSTRUN_H

#include "TempDir.h"

#include <string>
#include <vector>

struct HostRun
{
    int status = -1; // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// program with args; extraEnvironment entries (NAME=value) are added to the environment.
HostRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnvironment = {});

// The environment of such a child: extra, then every inherited entry whose name extra does
// not set.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra,
                                          char* const* inherited);

#endif
