// Shared pieces of the stress programs: run sizes, and the child processes
// they start.
#ifndef TRACELOG_TEST_STRESS_SUPPORT_H
#define TRACELOG_TEST_STRESS_SUPPORT_H

#include "child_process.h"

// count scaled by TRACELOG_STRESS_SCALE (a positive number, 1 when unset),
// at least 1. The defaults keep a run short; a larger scale asks for more.
int StressCount(int count);

#endif
