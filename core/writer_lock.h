// The lock that keeps the writers of one log file from interleaving, across
// threads and processes: a word in a small section of memory shared by every
// process of the session that uses this library (32-bit and 64-bit alike),
// found by the file's identity. Taking and giving it back costs an
// interlocked instruction each, where a byte-range lock on the file costs a
// kernel call (under Wine a round trip to the server) both ways.
#ifndef KESTRELNODE9_WRITER_LOCK_H
#define KESTRELNODE9_WRITER_LOCK_H

#include <windows.h>

#include "bounded_wait.h"

// One lock in the shared section, laid out alike in 32-bit and 64-bit
// processes.
struct WRITER_LOCK {
    // 0 while free, else the holder: its process id in the high half, its
    // thread id in the low half.
    volatile LONGLONG holder;
    volatile LONG waiting; // writers waiting for it, so that a long writer lets them in
    LONG reserved;
};

// Maps the shared section; false when it can't be had, in which case the
// log file falls back to byte-range locks. The first call decides; later
// calls only report the outcome.
bool AttachWriterLocks();
void DetachWriterLocks();
bool WriterLocksAttached();

// The lock word of an open log file (path: its full path, used only when the
// file system can't name the file's identity).
WRITER_LOCK *FindWriterLock(HANDLE file, const char *path);

// Waits for the lock for as long as the wait's budget allows; false when
// the budget ran out first. A holder that is alive is never overtaken,
// however long it holds the lock: it is writing whole lines. A holder whose
// thread has ended is replaced at once.
bool TakeWriterLock(WRITER_LOCK *lock, BOUNDED_WAIT *wait);
void GiveWriterLock(WRITER_LOCK *lock);

// Gives the lock back in the middle of a long write, and when others wait
// for it, lets one of them take it before the caller tries again (for as
// long as the wait's budget allows).
void PassWriterLock(WRITER_LOCK *lock, BOUNDED_WAIT *wait);

#endif
