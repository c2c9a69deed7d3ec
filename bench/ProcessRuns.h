// Whole-process measurements of zorbix: each run is the staged program, started from a
// private copy of the stage whose controller loads a generated machine.
#ifndef ZORBIX_BENCH_PROCESSRUNS_H
#define ZORBIX_BENCH_PROCESSRUNS_H

namespace ZorbixBench
{

// Registers the zorbix runs at every machine size when a stage with zorbix was given.
void registerProcessRuns();

// Runs zorbix over a test whose one pass takes seconds of real time and prints the
// processor time the process used as a share of the wall time. Returns 0, or 1 when the run
// failed or there is no zorbix to run.
int reportWaitingRun(double seconds);

} // namespace ZorbixBench

#endif
