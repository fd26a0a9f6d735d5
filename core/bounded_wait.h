// Waiting for a turn that someone else holds: short sleeps, growing after
// the first few tries, charged to a budget of milliseconds so that however
// the holders behave, a caller's whole wait stays bounded.
#ifndef KESTRELNODE9_BOUNDED_WAIT_H
#define KESTRELNODE9_BOUNDED_WAIT_H

#include <windows.h>

struct BOUNDED_WAIT {
    DWORD budgetMs;       // what is left to wait, across every wait it is used for
    DWORD lastTick;       // when the current wait last paused
    unsigned int attempt; // tries so far in the current wait
};

void StartBoundedWait(BOUNDED_WAIT *wait, DWORD budgetMs);

// Begins another wait charged to the same budget.
void RestartBoundedWait(BOUNDED_WAIT *wait);

// Pauses before the next try; false, without pausing, once the budget is
// spent.
bool PauseBeforeRetry(BOUNDED_WAIT *wait);

#endif
