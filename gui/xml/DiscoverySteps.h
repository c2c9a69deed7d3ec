// The work of the discovery thread, without threads or windows: fetch the
// trees, repair, sort and nest them, store the views, read the capabilities.
#pragma once

#include "gui/utils/DebugPrint.h"
#include "gui/xml/DiscoveryDocuments.h"

#include <exception>
#include <functional>
#include <string>

namespace ZorbixGui
{

// The library operations discovery calls, bound by the caller.
struct DiscoverySource
{
    std::function<void()> enumerateAll;
    std::function<std::string()> getDeviceTestTree;
    std::function<std::string()> getTestDeviceTree;
    std::function<std::string()> getTestObjects;
    // True for a failure that must reach the caller unlogged (a missing
    // library operation); every other failure is logged and ends the steps.
    std::function<bool(const std::exception&)> passesThrough;
};

// Runs the steps in order; a failure stops the remaining ones and leaves the
// views already set. The caller queues the completion step afterwards.
void runDiscovery(const DiscoverySource& source, DiscoveryDocuments& documents,
                  const DebugPrinter& printer);

} // namespace ZorbixGui
