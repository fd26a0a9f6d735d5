#include "log_queue.h"

#include <string.h>

#include "ascii_case.h"
#include "file_name_rules.h"
#include "log_file.h"
#include "log_output.h"
#include "text_format.h"
#include "writer_lock.h"

struct LOG_QUEUE {
    LOG_QUEUE *next;     // in the list of live queues
    volatile LONG holds; // traces that name the file, and writers using the queue
    // 1 while a thread writes the queued records.
    volatile LONG turn;
    // Writers asleep until the batch with their record is written; woken
    // all at once through `wake` when a batch is done.
    volatile LONG sleepers;
    HANDLE volatile wake; // a semaphore, made when a writer first has to sleep
    // Guards first and last; held for a fraction of a microsecond.
    CRITICAL_SECTION entry;
    QUEUED_RECORD *first;
    QUEUED_RECORD *last;
    char path[TRACE_PATH_ROOM];
};

namespace
{

// Used when other writers have all the large output buffers: small,
// because it is taken from the caller's stack. Every chunk is one more
// write, which under Wine costs a few microseconds.
const size_t STACK_OUTPUT_ROOM = 512;

// Batches a writer writes in one turn, as long as records keep arriving:
// its own first, then the ones queued meanwhile.
const int BATCHES_PER_TURN = 4;
// A sleeping writer looks again this often, whatever it was told.
const DWORD SLEEP_CHECK_MS = 100;
// How often a writer of a busy file yields and looks again before it goes
// to sleep: a batch is written within tens of microseconds, while under Wine
// a sleep and a wake-up cost a round trip to the server each, and the
// server serves every thread in turn.
const int YIELDS_BEFORE_SLEEP = 64;

struct QUEUE_LIST {
    CRITICAL_SECTION lock; // guards the list
    LOG_QUEUE *first;
};

QUEUE_LIST g_queues;

bool SamePath(const char *a, const char *b)
{
    for (; *a && *b; a++, b++) {
        if (AsciiUpper(*a) != AsciiUpper(*b))
            return false;
    }
    return *a == *b;
}

void PutLineText(LOG_OUTPUT *out, const char *text, size_t length)
{
    size_t taken = 0;
    while (taken < length) {
        // Room for at least one CR LF, so every pass makes progress.
        char *at = ReserveLogOutput(out, 2);
        size_t consumed = 0;
        out->used +=
            TranslateLineFeeds(at, out->room - out->used, text + taken, length - taken, &consumed);
        taken += consumed;
    }
}

void PutDump(LOG_OUTPUT *out, size_t indent, const unsigned char *bytes, DWORD length)
{
    DWORD taken = 0;
    while (taken < length) {
        // Room for at least one line, so every pass makes progress.
        char *at = ReserveLogOutput(out, indent + DUMP_LINE_BODY_ROOM);
        size_t consumed = 0;
        out->used += FormatDumpLines(at, out->room - out->used, indent, taken, bytes + taken,
                                     length - taken, &consumed);
        EndLogLine(out);
        taken += (DWORD)consumed;
        if (consumed == 0)
            break;
    }
}

// A text line as one piece of output: the buffer is flushed before it
// rather than in its middle whenever the whole line fits. Its head carries
// the time since its trace's previous line, taken as it goes out.
void PutTextLine(LOG_OUTPUT *out, const QUEUED_RECORD *record)
{
    // Every line feed of the text may become CR LF.
    ReserveLogOutput(out, TRACE_LINE_HEAD_ROOM + 2 * record->textLength + record->tailLength);
    DWORD now = GetTickCount();
    DWORD last = (DWORD)InterlockedExchange((volatile LONG *)record->lastTick, (LONG)now);
    char *at = ReserveLogOutput(out, TRACE_LINE_HEAD_ROOM);
    out->used += FormatLineHead(at, out->room - out->used, record->moduleName, record->id,
                                ElapsedMilliseconds(now, last), record->level);
    PutLineText(out, record->text, record->textLength);
    PutLogOutput(out, record->tail, record->tailLength);
    EndLogLine(out);
}

// Writes the batch and tells each record whether all of its bytes reached
// the file.
void PutRecords(LOG_OUTPUT *out, QUEUED_RECORD *batch)
{
    for (QUEUED_RECORD *record = batch; record; record = record->next) {
        if (record->line)
            PutTextLine(out, record);
        if (record->dumpLength > 0)
            PutDump(out, strlen(record->moduleName) + 1, record->dump, record->dumpLength);
        record->end = LogOutputPosition(out);
    }
    EndLogOutput(out);
    for (QUEUED_RECORD *record = batch; record; record = record->next)
        record->result = record->end <= out->written ? 1 : 0;
}

// Kept apart so that its stack buffer is only taken when it is needed.
__attribute__((noinline)) void PutRecordsOnStack(LOG_FILE *file, QUEUED_RECORD *batch)
{
    char buffer[STACK_OUTPUT_ROOM];
    LOG_OUTPUT out;
    BeginLogOutput(&out, file, buffer, sizeof(buffer));
    PutRecords(&out, batch);
}

// Writes every queued record; the caller has the queue's turn. False when
// nothing was queued.
bool WriteQueue(LOG_QUEUE *queue)
{
    EnterCriticalSection(&queue->entry);
    QUEUED_RECORD *batch = queue->first;
    queue->first = NULL;
    queue->last = NULL;
    LeaveCriticalSection(&queue->entry);
    if (!batch)
        return false;

    for (QUEUED_RECORD *record = batch; record; record = record->next)
        record->result = 0;
    LOG_FILE file;
    if (OpenLogFile(queue->path, &file)) {
        LOG_OUTPUT out;
        if (BeginLargeLogOutput(&out, &file))
            PutRecords(&out, batch);
        else
            PutRecordsOnStack(&file, batch);
        CloseLogFile(&file);
    }
    // Each writer returns, and its record leaves the stack, once it is done.
    while (batch) {
        QUEUED_RECORD *next = batch->next;
        batch->done = true;
        batch = next;
    }
    return true;
}

// Wakes every writer asleep on the queue: each looks whether its record is
// done, and the others go back to sleep or take the turn.
void WakeSleepers(LOG_QUEUE *queue)
{
    // A sleeper makes the semaphore before it counts itself.
    LONG sleepers = queue->sleepers;
    if (sleepers > 0)
        ReleaseSemaphore(queue->wake, sleepers, NULL);
}

// The semaphore sleepers wait on, made by the first one to need it (most
// files never see two writers at once); null when it can't be had.
HANDLE WakeOf(LOG_QUEUE *queue)
{
    if (!queue->wake) {
        HANDLE made = CreateSemaphoreA(NULL, 0, 0x7FFFFFFF, NULL);
        if (made &&
            InterlockedCompareExchangePointer((PVOID volatile *)&queue->wake, made, NULL) != NULL)
            CloseHandle(made);
    }
    return queue->wake;
}

// Writes the queue's records, the caller's among them, for as long as more
// arrive (a few batches at most), waking the writers of each batch.
void TakeTurn(LOG_QUEUE *queue)
{
    for (int batch = 0; batch < BATCHES_PER_TURN && WriteQueue(queue); batch++)
        WakeSleepers(queue);
    InterlockedExchange(&queue->turn, 0);
    // Records queued after the last batch: their writers take the turn.
    WakeSleepers(queue);
}

} // namespace

void AttachLogQueues()
{
    InitializeCriticalSection(&g_queues.lock);
}

void DetachLogQueues()
{
    // Queues still named by abandoned traces are abandoned with them.
    DetachWriterLocks();
    DeleteCriticalSection(&g_queues.lock);
}

LOG_QUEUE *HoldLogQueue(const char *path)
{
    EnterCriticalSection(&g_queues.lock);
    LOG_QUEUE *queue = g_queues.first;
    while (queue && !SamePath(queue->path, path))
        queue = queue->next;
    if (!queue) {
        // Before the first record is written, so that every writer finds
        // the shared locks ready.
        AttachWriterLocks();
        queue = (LOG_QUEUE *)LocalAlloc(LPTR, sizeof(LOG_QUEUE));
        if (queue) {
            InitializeCriticalSectionAndSpinCount(&queue->entry, 1000);
            CopyText(queue->path, sizeof(queue->path), path);
            queue->next = g_queues.first;
            g_queues.first = queue;
        }
    }
    if (queue)
        InterlockedIncrement(&queue->holds);
    LeaveCriticalSection(&g_queues.lock);
    return queue;
}

void HoldLogQueueAgain(LOG_QUEUE *queue)
{
    InterlockedIncrement(&queue->holds);
}

void ReleaseLogQueue(LOG_QUEUE *queue)
{
    if (!queue || InterlockedDecrement(&queue->holds) != 0)
        return;
    // Another writer may have found the queue by its path and taken a hold
    // meanwhile, and even let go of it and freed the queue: look for it in
    // the list before touching it again.
    EnterCriticalSection(&g_queues.lock);
    LOG_QUEUE **link = &g_queues.first;
    while (*link && *link != queue)
        link = &(*link)->next;
    bool unheld = *link && queue->holds == 0;
    if (unheld)
        *link = queue->next;
    LeaveCriticalSection(&g_queues.lock);
    if (unheld) {
        DeleteCriticalSection(&queue->entry);
        if (queue->wake)
            CloseHandle(queue->wake);
        LocalFree(queue);
    }
}

int WriteQueuedRecord(LOG_QUEUE *queue, QUEUED_RECORD *record)
{
    record->next = NULL;
    record->done = false;
    EnterCriticalSection(&queue->entry);
    if (queue->last)
        queue->last->next = record;
    else
        queue->first = record;
    queue->last = record;
    LeaveCriticalSection(&queue->entry);

    for (int yields = 0; !record->done; yields++) {
        if (InterlockedCompareExchange(&queue->turn, 1, 0) == 0) {
            TakeTurn(queue);
            continue;
        }
        if (yields < YIELDS_BEFORE_SLEEP) {
            Sleep(0);
            continue;
        }
        HANDLE wake = WakeOf(queue);
        if (!wake) {
            Sleep(1); // no semaphore to be had: look again in a moment
            continue;
        }
        // Announced first, then looked at again: a writer that gives the
        // turn back after this sees the sleeper and wakes it.
        InterlockedIncrement(&queue->sleepers);
        if (!record->done && queue->turn != 0)
            WaitForSingleObject(wake, SLEEP_CHECK_MS);
        InterlockedDecrement(&queue->sleepers);
    }
    return record->result;
}
