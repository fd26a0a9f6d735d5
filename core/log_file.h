// The log file as it is used for one batch of records: opened for
// appending, then written in turns. A writer takes the file's turn (against
// the other writers of the same file, threads and processes alike) for a
// run of whole lines, gives it back between runs, and closes the file.
#ifndef KESTRELNODE9_LOG_FILE_H
#define KESTRELNODE9_LOG_FILE_H

#include <windows.h>

#include "bounded_wait.h"
#include "writer_lock.h"

struct LOG_FILE {
    HANDLE handle;
    WRITER_LOCK *lock; // the file's shared writer lock, or null
    bool byteLocks;    // without the shared lock: whether byte-range locks can be taken
    bool locked;       // this writer has the file's turn
};

// Opens the file, creating it when missing; FALSE when it can't be opened,
// for example while someone holds it without sharing.
BOOL OpenLogFile(const char *path, LOG_FILE *file);

// Takes the file's turn, waiting no longer than the wait's budget allows;
// false when the budget ran out first.
bool LockLogFile(LOG_FILE *file, BOUNDED_WAIT *wait);
// Gives the turn back in the middle of a long write, letting a waiting
// writer in before this one goes on.
void PassLogFileTurn(LOG_FILE *file, BOUNDED_WAIT *wait);

// FALSE when the bytes could not all be written (a full disk, a foreign
// lock on the range).
BOOL AppendLogFile(LOG_FILE *file, const void *bytes, DWORD length);

// Gives the turn back, if held, and closes the file.
void CloseLogFile(LOG_FILE *file);

#endif
