// What the test seam has set, as the controller consults it.
#ifndef TESSEL_SIMULATIONSTATE_H
#define TESSEL_SIMULATIONSTATE_H

#include "tessel/Simulation.h"

#include <functional>

namespace VornDiags
{
namespace Tessel
{
namespace Internal
{

// The installed machine, if any.
std::optional<Simulation::Machine> installedMachine();
bool requestsHeld();
// Called by an enumeration after it finished `done` packages; blocks while the seam holds it
// there, until released or until stop() says so.
void enumerationStep(int done, const std::function<bool()>& stop);
// Ends every hold of an enumeration (shutDown).
void releaseEnumerationHolds();
std::optional<Simulation::RequestReport> requestScript(unsigned int requestId);
void recordJournal(const std::string& line);

} // namespace Internal
} // namespace Tessel
} // namespace VornDiags

#endif
