// The log line writer: the level filter, and the two ways a record reaches
// the file: a text line (the started and stopped lines, a caller's own text)
// and a call line with the dump of the bytes the call moved.
#ifndef KESTRELNODE9_TRACE_WRITER_H
#define KESTRELNODE9_TRACE_WRITER_H

#include <stdarg.h>

#include "call_state.h"
#include "trace_state.h"

// Longest formatted message, terminator included; longer ones are dropped.
const int TRACE_MESSAGE_ROOM = 1024;

enum TRACE_VERDICT { TRACE_REFUSE, TRACE_SKIP, TRACE_PASS };

// Whether a record of this kind, from a call in this state, is refused,
// accepted but not written (suspended), or written, and at which level.
// A would-block or name-resolution failure is a warning; unless the flags
// ask for warnings it counts as no failure for the filter.
TRACE_VERDICT FilterTraceRecord(DWORD flags, const TRACE_CALL_STATE *call, DWORD kind,
                                TRACE_LEVEL *level);

// Whether a text record of this kind would be written to the record's file
// now: the caller need not build a line that goes nowhere.
bool TraceLineWanted(TRACE_RECORD *record, const TRACE_CALL_STATE *call, DWORD kind);

// Windows printf dialect: "I" is pointer-sized, "l" is 32 bits.
#define TRACE_FORMAT(formatIndex, firstArgument)                                                  \
    __attribute__((format(ms_printf, formatIndex, firstArgument)))

// A text line from a printf-style format. Messages of TRACE_MESSAGE_ROOM
// characters or more are dropped whole.
void FormatTraceMessage(TRACE_RECORD *record, const TRACE_CALL_STATE *call, DWORD kind,
                        const char *format, ...) TRACE_FORMAT(4, 5);

// A socket call's line and, when dumpLength > 0, the dump of the bytes it
// moved, written as one record. The dump is written whenever the flags ask
// for dumps, even when the line is filtered out.
void FormatCallRecord(TRACE_RECORD *record, const TRACE_CALL_STATE *call, const void *dump,
                      DWORD dumpLength, const char *format, va_list args) TRACE_FORMAT(5, 0);

#endif
