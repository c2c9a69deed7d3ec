// modhost's work, callable in-process: runs the command line (without the program name),
// writes the answers to `out` and diagnostics to stderr, and returns the exit status.
// The command line is described at the top of ModHost.cpp.
#ifndef TAPE_MODHOST_MODHOST_H
#define TAPE_MODHOST_MODHOST_H

#include <cstdio>
#include <string>
#include <vector>

int runModhost(const std::vector<std::string>& arguments, std::FILE* out);

#endif
