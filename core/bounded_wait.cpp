#include "bounded_wait.h"

namespace
{

// The first tries only yield the processor: a turn taken for one record is
// usually given back within microseconds.
const unsigned int YIELDING_TRIES = 64;

} // namespace

void StartBoundedWait(BOUNDED_WAIT *wait, DWORD budgetMs)
{
    wait->budgetMs = budgetMs;
    RestartBoundedWait(wait);
}

void RestartBoundedWait(BOUNDED_WAIT *wait)
{
    wait->lastTick = GetTickCount();
    wait->attempt = 0;
}

bool PauseBeforeRetry(BOUNDED_WAIT *wait)
{
    DWORD now = GetTickCount();
    DWORD spent = now - wait->lastTick;
    wait->lastTick = now;
    if (spent >= wait->budgetMs) {
        wait->budgetMs = 0;
        return false;
    }
    wait->budgetMs -= spent;
    Sleep(wait->attempt++ < YIELDING_TRIES ? 0 : 1);
    return true;
}
