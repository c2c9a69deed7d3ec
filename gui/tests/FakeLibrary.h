// A stand-in for libZRMInterface's operations inside the test process: it records what the
// library would have read from each request and answers with scripted ids.
#pragma once

#include "gui/bridge/InterfaceManager.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace FakeLibrary
{

struct Call
{
    std::string operation;
    std::map<std::string, std::string> read; // attribute -> value ("(none)" when absent)
};

// Installs the fake operations before the first InterfaceManager::getInstance of the process
// and clears the record.
void install();
void reset();
std::vector<Call> calls();
void setNextId(int id);

} // namespace FakeLibrary
