// The figures of calls that write the log: one call line, a large dump, and
// many threads writing into one trace, each against the platform's own cost
// of the same writes.
#include <windows.h>

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "bench_dll.h"
#include "figures.h"
#include "scratch.h"

namespace
{

// The traced call of a figure that writes records of one length, and what
// its one record must hold.
struct TracedRecord {
    const char *traceName; // its log, in the scratch folder
    void (*call)();
    const char *holds; // text the record must contain
    DWORD atLeast;     // bytes it must have
};

// Makes the floor's side: appending record to floorPath `calls` times.
typedef std::function<Work(const std::string &record, const std::string &floorPath)> RecordFloor;

// What one run of records found.
struct Records {
    std::string record; // the bytes one traced call writes, CR LF included
    bool whole;         // every round's log held whole records only
};

// Starts a trace and makes the traced call once to learn its record; the
// log is then deleted, so that it holds whole records only. False, with
// the note set and the trace stopped, when no such record came.
bool StartRecordTrace(const TracedRecord &traced, const std::string &tracePath, std::string *record,
                      Result *result)
{
    DeleteFileA(tracePath.c_str());
    if (!g_trace.TraceStart(tracePath.c_str(), 0)) {
        result->note = "TraceStart failed";
        g_trace.TraceStop();
        return false;
    }
    ULONGLONG before = FileSize(tracePath);
    traced.call();
    DWORD length = (DWORD)(FileSize(tracePath) - before);
    std::string text = ReadTail(tracePath, length);
    if (length < traced.atLeast || length < 2 || text.size() != length ||
        text.find(traced.holds) == std::string::npos ||
        text.compare(text.size() - 2, 2, "\r\n") != 0) {
        result->note = std::string("no record with \"") + traced.holds + "\" written";
        g_trace.TraceStop();
        return false;
    }
    DeleteFileA(tracePath.c_str());
    *record = text;
    return true;
}

// The traced call against the floor, timed call by call, side by side; the
// figure is the median of the rounds' ratios. False when the trace or the
// record could not be had.
bool MeasureRecordsAgainst(const Figure &figure, const TracedRecord &traced, const char *floorName,
                           const RecordFloor &floor, int calls, int reps, Result *result,
                           Records *records)
{
    std::string tracePath = Scratch(traced.traceName);
    std::string floorPath = Scratch(floorName);
    if (!StartRecordTrace(traced, tracePath, &records->record, result))
        return false;
    DWORD length = (DWORD)records->record.size();
    void (*call)() = traced.call;
    std::vector<Work> sides;
    sides.push_back(Timed([call](int n) {
        for (int i = 0; i < n; i++)
            call();
    }));
    sides.push_back(floor(records->record, floorPath));
    records->whole = true;
    auto between = [&]() {
        if (FileSize(tracePath) % length != 0)
            records->whole = false;
        DeleteFileA(tracePath.c_str());
        DeleteFileA(floorPath.c_str());
    };
    std::vector<Spread> spread;
    std::vector<double> typical = TimeSides(figure.name, sides, calls, reps, spread, between, true);
    between();
    g_trace.TraceStop();
    DeleteFileA(tracePath.c_str());
    FinishPaired(result, typical[0] * 1e9, typical[1] * 1e9, spread[0]);
    return true;
}

// The bare append of the same bytes, the floor of a record.
Work AppendRecord(const std::string &record, const std::string &floorPath)
{
    return Timed([record, floorPath](int n) {
        for (int i = 0; i < n; i++)
            AppendOnce(floorPath.c_str(), record.data(), (DWORD)record.size());
    });
}

// call line and naive: one failed connect's error line.
const TracedRecord CALL_LINE = {"callline.log", FailedConnect, " ERR: ", 3};

void LineNote(const Records &records, Result *result)
{
    char note[64];
    snprintf(note, sizeof(note), "line of %lu bytes%s", (unsigned long)records.record.size(),
             records.whole ? "" : "; LINES OF ANOTHER LENGTH");
    result->note = note;
}

void SendDump()
{
    g_send(DUMP_BYTES, SOCKET_HANDLE, g_payload, DUMP_BYTES, 0);
}

struct Writers {
    HANDLE go;
    HANDLE ready;
    HANDLE done;
    HANDLE leave;
    int lines;
    const char *threadTrace; // each writer's own trace into this file, or none
};

DWORD WINAPI WriterMain(LPVOID parameter)
{
    Writers *writers = (Writers *)parameter;
    if (writers->threadTrace)
        g_trace.TraceStart(writers->threadTrace, 0);
    ReleaseSemaphore(writers->ready, 1, NULL);
    WaitForSingleObject(writers->go, INFINITE);
    for (int i = 0; i < writers->lines; i++)
        FailedConnect();
    ReleaseSemaphore(writers->done, 1, NULL);
    WaitForSingleObject(writers->leave, INFINITE);
    if (writers->threadTrace)
        g_trace.TraceStop();
    return 0;
}

// Seconds from the go signal until the last writer is done with its lines;
// the threads are started (and their traces started and stopped) outside
// the time.
double RunWriters(int threads, int linesEach, const char *threadTrace)
{
    Writers writers;
    writers.go = CreateEventA(NULL, TRUE, FALSE, NULL);
    writers.leave = CreateEventA(NULL, TRUE, FALSE, NULL);
    writers.ready = CreateSemaphoreA(NULL, 0, threads, NULL);
    writers.done = CreateSemaphoreA(NULL, 0, threads, NULL);
    writers.lines = linesEach;
    writers.threadTrace = threadTrace;
    std::vector<HANDLE> handles;
    for (int i = 0; i < threads; i++) {
        HANDLE thread = CreateThread(NULL, 64 * 1024, WriterMain, &writers,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
        if (thread)
            handles.push_back(thread);
    }
    for (size_t i = 0; i < handles.size(); i++)
        WaitForSingleObject(writers.ready, INFINITE);
    LONGLONG start = Now();
    SetEvent(writers.go);
    for (size_t i = 0; i < handles.size(); i++)
        WaitForSingleObject(writers.done, INFINITE);
    double seconds = SecondsSince(start);
    SetEvent(writers.leave);
    WaitForMultipleObjects((DWORD)handles.size(), handles.data(), TRUE, INFINITE);
    for (size_t i = 0; i < handles.size(); i++)
        CloseHandle(handles[i]);
    for (HANDLE handle : {writers.go, writers.leave, writers.ready, writers.done})
        CloseHandle(handle);
    return (int)handles.size() == threads ? seconds : 1e9;
}

// How many call lines of the load figures a log holds.
size_t CallLinesIn(const std::string &path)
{
    std::string text = ReadTail(path, (DWORD)FileSize(path));
    size_t count = 0;
    for (size_t at = 0; (at = text.find(" ERR: connect(", at)) != std::string::npos; at++)
        count++;
    return count;
}

// Eight threads against one, each side writing `lines` call lines into
// tracePath: through one process trace, or through a trace per thread.
void MeasureWriters(const Figure &figure, int lines, int reps, bool processTrace,
                    Result *result)
{
    const int THREADS = 8;
    int linesEach = lines / THREADS;
    lines = linesEach * THREADS;
    std::string tracePath = Scratch(processTrace ? "process.log" : "threads.log");
    DeleteFileA(tracePath.c_str());
    if (processTrace && !g_trace.TraceStart(tracePath.c_str(), TRACE_PROCESS)) {
        result->note = "TraceStart failed";
        g_trace.TraceStop();
        return;
    }
    const char *threadTrace = processTrace ? NULL : tracePath.c_str();
    bool whole = true;
    std::vector<Work> sides;
    for (int threads : {THREADS, 1}) {
        sides.push_back([&, threads](int) {
            DeleteFileA(tracePath.c_str());
            double seconds = RunWriters(threads, lines / threads, threadTrace);
            whole = whole && CallLinesIn(tracePath) == (size_t)lines;
            return seconds;
        });
    }
    std::vector<Spread> spread;
    std::vector<double> typical;
    TimeSides(figure.name, sides, lines, reps, spread, nullptr, false, &typical);
    if (processTrace)
        g_trace.TraceStop();
    DeleteFileA(tracePath.c_str());
    // Rates: the ratio is the single thread's time over the eight threads'.
    Spread rates;
    for (size_t i = 0; i < spread[0].values.size(); i++)
        rates.Add(1 / spread[0].values[i]);
    FinishPaired(result, 1 / typical[0], 1 / typical[1], rates);
    char note[64];
    snprintf(note, sizeof(note), "%d lines per run%s", lines, whole ? "" : "; LINES LOST");
    result->note = note;
}

} // namespace

// call line: against the bare append of the same bytes.
void MeasureCallLine(const Figure &figure, int calls, int reps, Result *result)
{
    Records records;
    if (MeasureRecordsAgainst(figure, CALL_LINE, "callline-floor.log", AppendRecord, calls, reps,
                              result, &records))
        LineNote(records, result);
}

// naive: against the C runtime's stream, in text mode, so that its "\n"
// becomes the same CR LF.
void MeasureNaive(const Figure &figure, int calls, int reps, Result *result)
{
    RecordFloor stream = [](const std::string &line, const std::string &floorPath) {
        std::string text = line.substr(0, line.size() - 2) + "\n";
        return Timed([text, floorPath](int n) {
            for (int i = 0; i < n; i++) {
                FILE *file = fopen(floorPath.c_str(), "a");
                if (file) {
                    fprintf(file, "%s", text.c_str());
                    fclose(file);
                }
            }
        });
    };
    Records records;
    if (MeasureRecordsAgainst(figure, CALL_LINE, "callline-naive.log", stream, calls, reps, result,
                              &records))
        LineNote(records, result);
}

// dump: a 64 KiB send with its call line and dump, against one write of as
// many bytes.
void MeasureDump(const Figure &figure, int calls, int reps, Result *result)
{
    const TracedRecord dump = {"dump.log", SendDump, " INF: send(", DUMP_BYTES};
    Records records;
    if (!MeasureRecordsAgainst(figure, dump, "dump-floor.log", AppendRecord, calls, reps, result,
                               &records))
        return;
    double bytes = (double)records.record.size();
    result->measuredMBs = bytes / result->measured * 1e3;
    result->floorMBs = bytes / result->floor * 1e3;
    char note[80];
    snprintf(note, sizeof(note), "%lu bytes written per call%s",
             (unsigned long)records.record.size(),
             records.whole ? "" : "; RECORDS OF ANOTHER LENGTH");
    result->note = note;
}

// process mode: eight threads writing call lines into one shared trace,
// against one thread doing the same; lines per second.
void MeasureProcessMode(const Figure &figure, int lines, int reps, Result *result)
{
    MeasureWriters(figure, lines, reps, true, result);
}

// thread mode: eight threads, each with a trace of its own, writing call
// lines into one file, against one thread doing the same; lines per second.
void MeasureThreadMode(const Figure &figure, int lines, int reps, Result *result)
{
    MeasureWriters(figure, lines, reps, false, result);
}

// start and stop: TraceStart of an existing log and TraceStop, which write
// the started and the stopped line, against two appends of the same bytes.
void MeasureStartStop(const Figure &figure, int calls, int reps, Result *result)
{
    std::string tracePath = Scratch("startstop.log");
    std::string floorPath = Scratch("startstop-floor.log");
    DeleteFileA(tracePath.c_str());
    g_trace.TraceStart(tracePath.c_str(), 0);
    g_trace.TraceStop();
    std::string lines = ReadTail(tracePath, (DWORD)FileSize(tracePath));
    size_t firstEnd = lines.find("\r\n") + 2;
    if (lines.find(" INF: started thread ") == std::string::npos || firstEnd < 2 ||
        lines.find(" INF: stopped thread ", firstEnd) == std::string::npos) {
        result->note = "no started and stopped lines written";
        return;
    }
    std::string started = lines.substr(0, firstEnd);
    std::string stopped = lines.substr(firstEnd);
    std::vector<Work> sides;
    std::string path = tracePath;
    sides.push_back(Timed([path](int n) {
        for (int i = 0; i < n; i++) {
            g_trace.TraceStart(path.c_str(), 0);
            g_trace.TraceStop();
        }
    }));
    sides.push_back(Timed([started, stopped, floorPath](int n) {
        for (int i = 0; i < n; i++) {
            AppendOnce(floorPath.c_str(), started.data(), (DWORD)started.size());
            AppendOnce(floorPath.c_str(), stopped.data(), (DWORD)stopped.size());
        }
    }));
    bool whole = true;
    auto between = [&]() {
        // The log is kept: the start is of an existing file.
        if (FileSize(tracePath) % lines.size() != 0)
            whole = false;
        DeleteFileA(floorPath.c_str());
    };
    std::vector<Spread> spread;
    std::vector<double> typical = TimeSides(figure.name, sides, calls, reps, spread, between, true);
    DeleteFileA(tracePath.c_str());
    DeleteFileA(floorPath.c_str());
    FinishPaired(result, typical[0] * 1e9, typical[1] * 1e9, spread[0]);
    char note[80];
    snprintf(note, sizeof(note), "%lu bytes written per start and stop%s",
             (unsigned long)lines.size(), whole ? "" : "; LINES OF ANOTHER LENGTH");
    result->note = note;
}
