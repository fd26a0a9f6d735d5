#include "log_output.h"

#include <string.h>

namespace
{

// A few large buffers for the whole library, each lent to one writer at a
// time: writers of as many files at once each get one. Static, not
// allocated: nothing on the write path can fail for want of memory, and
// their pages are only committed once they are used.
const int LARGE_OUTPUT_COUNT = 4;
char g_largeOutput[LARGE_OUTPUT_COUNT][LARGE_OUTPUT_ROOM];
volatile LONG g_largeOutputLent[LARGE_OUTPUT_COUNT];

void FlushLogOutput(LOG_OUTPUT *out)
{
    if (out->used == 0)
        return;
    bool atLineEnd = out->lineEnd == out->used;
    if (!out->failed) {
        if (LockLogFile(out->file, &out->wait) &&
            AppendLogFile(out->file, out->buffer, (DWORD)out->used)) {
            out->written += out->used;
            out->turnBytes += out->used;
            if (atLineEnd && out->turnBytes >= WRITER_TURN_BYTES) {
                PassLogFileTurn(out->file, &out->wait);
                out->turnBytes = 0;
            }
        } else {
            out->failed = true;
        }
    }
    out->used = 0;
    out->lineEnd = 0;
}

} // namespace

bool BeginLargeLogOutput(LOG_OUTPUT *out, LOG_FILE *file)
{
    for (int i = 0; i < LARGE_OUTPUT_COUNT; i++) {
        if (InterlockedExchange(&g_largeOutputLent[i], 1) == 0) {
            BeginLogOutput(out, file, g_largeOutput[i], LARGE_OUTPUT_ROOM);
            out->lent = &g_largeOutputLent[i];
            return true;
        }
    }
    return false;
}

void BeginLogOutput(LOG_OUTPUT *out, LOG_FILE *file, char *buffer, size_t room)
{
    out->file = file;
    StartBoundedWait(&out->wait, WRITER_WAIT_BUDGET_MS);
    out->buffer = buffer;
    out->room = room;
    out->used = 0;
    out->lineEnd = 0;
    out->turnBytes = 0;
    out->written = 0;
    out->lent = NULL;
    out->failed = false;
}

void EndLogOutput(LOG_OUTPUT *out)
{
    FlushLogOutput(out);
    if (out->lent) {
        InterlockedExchange(out->lent, 0);
        out->lent = NULL;
    }
}

char *ReserveLogOutput(LOG_OUTPUT *out, size_t needed)
{
    if (needed > out->room)
        needed = out->room;
    if (out->room - out->used < needed)
        FlushLogOutput(out);
    return out->buffer + out->used;
}

void PutLogOutput(LOG_OUTPUT *out, const char *bytes, size_t length)
{
    while (length > 0) {
        if (out->used == out->room)
            FlushLogOutput(out);
        size_t part = out->room - out->used;
        if (part > length)
            part = length;
        memcpy(out->buffer + out->used, bytes, part);
        out->used += part;
        bytes += part;
        length -= part;
    }
}

void EndLogLine(LOG_OUTPUT *out)
{
    out->lineEnd = out->used;
}
