#include "gui/ui/AppDebug.h"

namespace ZorbixGui
{

namespace
{

// Set once on the start-up thread before any worker exists; read from any thread after.
DebugPrinter& printerSlot()
{
    static DebugPrinter printer;
    return printer;
}

} // namespace

void setAppDebugPrinter(DebugPrinter printer)
{
    printerSlot() = std::move(printer);
}

const DebugPrinter& appDebugPrinter()
{
    return printerSlot();
}

void appDebug(DebugLevel level, const std::string& message)
{
    debugPrint(printerSlot(), level, message);
}

} // namespace ZorbixGui
