// Bytes on their way into the log file: gathered in one buffer and handed to
// the file in as few writes as possible. The file's turn is taken for the
// first write and given back only at the end of a whole line, once at least
// WRITER_TURN_BYTES have gone out in it: other writers wait for no more than
// one such run, and a record smaller than that is never split by another
// writer's lines.
#ifndef KESTRELNODE9_LOG_OUTPUT_H
#define KESTRELNODE9_LOG_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#include "bounded_wait.h"
#include "log_file.h"

// Room of each of the library's large buffers: a 64 KiB transfer's dump and
// its call line go out in a single write.
const size_t LARGE_OUTPUT_ROOM = 384 * 1024;

// The most a writer appends in one turn before it lets other writers in.
const size_t WRITER_TURN_BYTES = 1024 * 1024;

// The longest a batch of records waits, in all, for its turns at the file:
// a record waits behind at most one batch before its own, so no call waits
// more than twice this for other writers.
const DWORD WRITER_WAIT_BUDGET_MS = 4000;

struct LOG_OUTPUT {
    LOG_FILE *file;
    BOUNDED_WAIT wait;
    char *buffer;
    size_t room;
    size_t used;
    size_t lineEnd;   // the end of the last whole line in the buffer
    size_t turnBytes; // written since the file's turn was taken
    uint64_t written; // bytes that reached the file
    volatile LONG *lent; // set while buffer is one of the library's large ones
    bool failed;      // a write failed or no turn came: the rest is dropped
};

// Starts an output into one of the library's large buffers; false while
// other writers have them all.
bool BeginLargeLogOutput(LOG_OUTPUT *out, LOG_FILE *file);
// Starts an output into a buffer of the caller's own.
void BeginLogOutput(LOG_OUTPUT *out, LOG_FILE *file, char *buffer, size_t room);
// Writes what is left and gives the large buffer back.
void EndLogOutput(LOG_OUTPUT *out);

// Where the next bytes go: at least `needed` free bytes (at most the room),
// flushing first when the buffer has less left.
char *ReserveLogOutput(LOG_OUTPUT *out, size_t needed);
void PutLogOutput(LOG_OUTPUT *out, const char *bytes, size_t length);
// Marks the end of a whole line: the turn may be given back here.
void EndLogLine(LOG_OUTPUT *out);

// Bytes produced so far, written or still in the buffer: a record whose
// last byte lies at or before `written` is in the file.
inline uint64_t LogOutputPosition(const LOG_OUTPUT *out)
{
    return out->written + out->used;
}

#endif
