/*
 * Simulates a lock user whose WRITER_LOCK holder word keeps switching between two live idle
 * threads, so the lock is never free. StartCoTenant sets the first holder before the passing
 * thread starts. StopCoTenant sets stop, waits for that thread to clear holder, then terminates
 * and closes all three threads.
 */
#include "co_tenant.h"

namespace
{

DWORD WINAPI SleepForever(LPVOID)
{
    Sleep(INFINITE);
    return 0;
}

DWORD WINAPI PassBackAndForth(LPVOID parameter)
{
    CoTenant *tenant = (CoTenant *)parameter;
    for (int i = 1; !tenant->stop; i++) {
        Sleep(tenant->periodMs);
        tenant->lock->holder = tenant->ids[i % 2];
    }
    tenant->lock->holder = 0;
    return 0;
}

} // namespace

HANDLE StartIdleThread(DWORD *threadId)
{
    return CreateThread(nullptr, 0, SleepForever, nullptr, 0, threadId);
}

LONGLONG HolderId(DWORD processId, DWORD threadId)
{
    // Process id in the high 32 bits, thread id in the low: process 5, thread 7 gives 0x500000007.
    return (LONGLONG)(((ULONGLONG)processId << 32) | threadId);
}

void StartCoTenant(CoTenant *tenant, WRITER_LOCK *lock, DWORD periodMs)
{
    tenant->lock = lock;
    tenant->periodMs = periodMs;
    tenant->stop = 0;
    for (int i = 0; i < 2; i++) {
        DWORD id = 0;
        tenant->threads[i] = StartIdleThread(&id);
        tenant->ids[i] = HolderId(GetCurrentProcessId(), id);
    }
    tenant->lock->holder = tenant->ids[0];
    tenant->threads[2] = CreateThread(nullptr, 0, PassBackAndForth, tenant, 0, nullptr);
}

void StopCoTenant(CoTenant *tenant)
{
    InterlockedExchange(&tenant->stop, 1);
    WaitForSingleObject(tenant->threads[2], INFINITE);
    for (HANDLE thread : tenant->threads) {
        TerminateThread(thread, 0);
        CloseHandle(thread);
    }
}
