// A co-tenant of the same user that keeps a writer lock passing between two
// of its own live threads, never freeing it: the worst another process can
// do to the shared lock words.
#ifndef TRACELOG_TEST_CO_TENANT_H
#define TRACELOG_TEST_CO_TENANT_H

#include <windows.h>

#include "writer_lock.h"

struct CoTenant {
    WRITER_LOCK *lock;
    DWORD periodMs; // how long each of its threads holds the lock in turn
    LONGLONG ids[2];
    volatile LONG stop;
    HANDLE threads[3];
};

// The lock is held from the moment this returns.
void StartCoTenant(CoTenant *tenant, WRITER_LOCK *lock, DWORD periodMs);
// Frees the lock and ends the co-tenant's threads.
void StopCoTenant(CoTenant *tenant);

// A live thread of this process that does nothing; TerminateThread ends it.
HANDLE StartIdleThread(DWORD *threadId);

// The lock word's value for a holder.
LONGLONG HolderId(DWORD processId, DWORD threadId);

#endif
