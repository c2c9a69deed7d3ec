// The program's debug printer, reachable from the GTK-free code: the application object
// installs it once at start-up; before that, records are dropped.
#pragma once

#include "gui/utils/DebugPrint.h"

namespace ZorbixGui
{

void setAppDebugPrinter(DebugPrinter printer);
const DebugPrinter& appDebugPrinter();
void appDebug(DebugLevel level, const std::string& message);

} // namespace ZorbixGui
