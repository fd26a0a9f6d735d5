// The records waiting for each log file. Every trace that names a file
// shares the file's queue: a writer queues its record, and whoever then
// holds the file's turn in this process writes every record queued by then
// under one open of the file, each with its own trace's head and elapsed
// time. Threads that arrive while the file is busy thus share the next open
// instead of paying one each.
#ifndef KESTRELNODE9_LOG_QUEUE_H
#define KESTRELNODE9_LOG_QUEUE_H

#include <windows.h>
#include <stdint.h>

#include "line_format.h"

struct LOG_QUEUE;

// One record on its way to the file: a text line, a dump, or both. It lives
// on its writer's stack; WriteQueuedRecord returns once it is written or
// given up.
struct QUEUED_RECORD {
    QUEUED_RECORD *next;
    // The trace it belongs to.
    const char *moduleName;
    DWORD id;
    volatile DWORD *lastTick; // the trace's, moved as the line goes out
    // The text line, when there is one.
    bool line;
    TRACE_LEVEL level;
    const char *text; // line feeds not yet CR LF
    size_t textLength;
    size_t tailLength;
    char tail[24]; // " [code]" and CR LF
    // The dump, when there is one.
    const unsigned char *dump;
    DWORD dumpLength;
    bool dumpWanted; // an empty dump still creates the file
    // Filled in by the writer.
    uint64_t end; // where its bytes end in the batch's output
    int result;
    volatile bool done;
};

// Prepares the queues (at load) and gives up the shared writer locks (at
// unload).
void AttachLogQueues();
void DetachLogQueues();

// The queue of the file at path, created when no trace names it yet, with
// a hold for the caller; null when memory is short. The first queue maps the
// shared writer locks.
LOG_QUEUE *HoldLogQueue(const char *path);
// Another hold on a queue the caller already holds through something that
// can't let go meanwhile (a trace that names the file, under its lock).
void HoldLogQueueAgain(LOG_QUEUE *queue);
// The last hold frees the queue.
void ReleaseLogQueue(LOG_QUEUE *queue);

// Queues the record and waits until it is written or given up. 1 when all
// of its bytes are in the file, else 0.
int WriteQueuedRecord(LOG_QUEUE *queue, QUEUED_RECORD *record);

#endif
