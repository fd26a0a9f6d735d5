/*
 * Filters trace records and writes them to a record's log queue. FormatCallRecord,
 * FormatTraceMessage and TraceWrite first check through TraceLineWanted, without the record's
 * lock, whether a line would be written, and format into a stack buffer. They then call
 * WriteTraceRecord, which filters the text and the dump separately with FilterTraceRecord and
 * fills one QUEUED_RECORD. It holds the record's queue under the record's lock and writes through
 * that queue.
 */
#include "trace_writer.h"

#include <string.h>

#include "log_queue.h"
#include "text_format.h"

namespace
{

// The record's file queue, held, or null while it has no file.
LOG_QUEUE *HoldRecordQueue(TRACE_RECORD *record)
{
    // Under the lock the queue cannot be swapped between reading it and taking a hold; the hold
    // keeps it usable after the lock is left.
    EnterCriticalSection(&record->lock);
    LOG_QUEUE *queue = record->queue;
    if (queue)
        HoldLogQueueAgain(queue);
    LeaveCriticalSection(&record->lock);
    return queue;
}

void PrepareTextLine(const TRACE_CALL_STATE *call, TRACE_LEVEL level, const char *text,
                     size_t length, QUEUED_RECORD *queued)
{
    queued->line = true;
    queued->level = level;
    queued->text = text;
    // A length of 0 means the text is zero-terminated.
    queued->textLength = length ? length : strlen(text);
    size_t tail = 0;
    if (level != TRACE_LEVEL_INF)
        tail = FormatErrorSuffix(queued->tail, sizeof(queued->tail) - 2, call->savedError);
    queued->tail[tail++] = '\r';
    queued->tail[tail++] = '\n';
    queued->tailLength = tail;
}

// The one way to the file: a text line (may be null; zero-terminated when
// textLength is 0) and a dump (may be null), filtered, then written as one
// record. 1 when written or suspended, 0 when refused or not written.
int WriteTraceRecord(TRACE_RECORD *record, const TRACE_CALL_STATE *call, DWORD kind,
                     const char *text, size_t textLength, const void *dump, DWORD dumpLength)
{
    QUEUED_RECORD queued;
    memset(&queued, 0, sizeof(queued));
    queued.moduleName = record->moduleName;
    queued.id = record->id;
    queued.lastTick = &record->lastTick;
    DWORD flags = record->flags;
    int result = 0;
    TRACE_LEVEL level;
    if (text) {
        // The dump bit is cleared so that the text passes or fails on its own kind.
        TRACE_VERDICT verdict = FilterTraceRecord(flags, call, kind & ~TRACE_HEXDUMP, &level);
        if (verdict == TRACE_PASS)
            PrepareTextLine(call, level, text, textLength, &queued);
        else if (verdict == TRACE_SKIP)
            result = 1;
    }
    if (dump) {
        // An empty call state keeps a failed call from raising the dump's level. With
        // TRACE_HEXDUMP in the flags, the kind test in the filter then always matches, so the dump
        // passes unless suspended.
        TRACE_CALL_STATE plain = {0, 0};
        TRACE_VERDICT verdict = FilterTraceRecord(flags, &plain, TRACE_HEXDUMP, &level);
        if (verdict == TRACE_PASS) {
            queued.dump = (const unsigned char *)dump;
            queued.dumpLength = dumpLength;
            queued.dumpWanted = true;
        } else if (verdict == TRACE_SKIP) {
            result = 1;
        }
    }
    // Nothing to write: 1 if a part was skipped as suspended, else 0.
    if (!queued.line && !queued.dumpWanted)
        return result;
    LOG_QUEUE *queue = HoldRecordQueue(record);
    if (!queue)
        return 0;
    result = WriteQueuedRecord(queue, &queued);
    ReleaseLogQueue(queue);
    return result;
}

} // namespace

TRACE_VERDICT FilterTraceRecord(DWORD flags, const TRACE_CALL_STATE *call, DWORD kind,
                                TRACE_LEVEL *level)
{
    if ((kind & TRACE_HEXDUMP) && !(flags & TRACE_HEXDUMP))
        return TRACE_REFUSE;
    if (flags & TRACE_SUSPEND)
        return TRACE_SKIP;
    // Example: a failed call with a warning code and flags without TRACE_WARNINGS gives warning
    // true and failed false. With TRACE_ERRORS set and a kind outside the flags, the record is
    // refused; with TRACE_WARNINGS set, it passes at the WRN level.
    bool warning = call->callFailed && IsWarningCode(call->savedError);
    bool failed = call->callFailed && (!warning || (flags & TRACE_WARNINGS));
    if ((flags & (TRACE_ERRORS | TRACE_WARNINGS)) && !failed && !(kind & flags))
        return TRACE_REFUSE;
    *level = warning ? TRACE_LEVEL_WRN : failed ? TRACE_LEVEL_ERR : TRACE_LEVEL_INF;
    return TRACE_PASS;
}

bool TraceLineWanted(TRACE_RECORD *record, const TRACE_CALL_STATE *call, DWORD kind)
{
    // A glance at the file without the record's lock: the write looks again.
    TRACE_LEVEL level;
    // The queue is read without the lock, so the result is only a hint.
    return record && record->queue &&
           FilterTraceRecord(record->flags, call, kind, &level) == TRACE_PASS;
}

void FormatCallRecord(TRACE_RECORD *record, const TRACE_CALL_STATE *call, const void *dump,
                      DWORD dumpLength, const char *format, va_list args)
{
    if (!record)
        return;
    char message[TRACE_MESSAGE_ROOM];
    const char *text = NULL;
    int length = 0;
    if (format && format[0] && TraceLineWanted(record, call, TRACE_KIND_CALL)) {
        length = FormatTextV(message, sizeof(message), format, args);
        // A length of TRACE_MESSAGE_ROOM or more did not fit, and the line is dropped whole.
        if (length > 0 && length < TRACE_MESSAGE_ROOM)
            text = message;
    }
    // A zero-length dump counts as no dump.
    if (dumpLength == 0)
        dump = NULL;
    if (text || dump)
        WriteTraceRecord(record, call, TRACE_KIND_CALL, text, (size_t)(text ? length : 0), dump,
                         dumpLength);
}

void FormatTraceMessage(TRACE_RECORD *record, const TRACE_CALL_STATE *call, DWORD kind,
                        const char *format, ...)
{
    if (!record || !format || !format[0] || !TraceLineWanted(record, call, kind & ~TRACE_HEXDUMP))
        return;
    char message[TRACE_MESSAGE_ROOM];
    va_list args;
    va_start(args, format);
    int length = FormatTextV(message, sizeof(message), format, args);
    va_end(args);
    if (length > 0 && length < TRACE_MESSAGE_ROOM)
        WriteTraceRecord(record, call, kind, message, (size_t)length, NULL, 0);
}

extern "C" int WINAPI TraceWrite(DWORD kind, const void *data, DWORD length)
{
    TRACE_RECORD *record = FindTraceRecord();
    if (!record)
        return 0;
    // A zeroed call state is not failed, so text written here filters at the INF level.
    TRACE_CALL_STATE call = {0, 0};
    int result = 0;
    if (!data)
        result = 0;
    else if (kind & TRACE_HEXDUMP)
        result = WriteTraceRecord(record, &call, kind, NULL, 0, data, length);
    else
        result = WriteTraceRecord(record, &call, kind, (const char *)data, length, NULL, 0);
    // The record found above is released on every path after it is found.
    ReleaseTraceRecord(record);
    return result;
}
