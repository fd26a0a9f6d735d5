// The figures of calls that write nothing: a tracer with no live trace
// anywhere, and one on a thread without a trace while many others trace.
#include <windows.h>

#include <string>
#include <vector>

#include "bench_dll.h"
#include "figures.h"
#include "scratch.h"

// off: a tracer with no live trace anywhere, against an empty call.
void MeasureOff(const Figure &figure, int calls, int reps, Result *result)
{
    if (g_trace.TraceActiveCount() != 0) {
        result->note = "a trace was live";
        return;
    }
    static unsigned char buffer[16];
    std::vector<Work> sides;
    sides.push_back(Timed([](int n) {
        for (int i = 0; i < n; i++)
            g_send(10, SOCKET_HANDLE, buffer, 10, 0);
    }));
    sides.push_back(Timed([](int n) {
        for (int i = 0; i < n; i++)
            g_emptyTracer(10, SOCKET_HANDLE, buffer, 10, 0);
    }));
    std::vector<Spread> spread;
    std::vector<double> best = TimeSides(figure.name, sides, calls, reps, spread, nullptr);
    Finish(result, best[0] * 1e9, best[1] * 1e9, spread[0]);
}

namespace
{

// untraced thread: the lookup cost of a thread without a trace, with the
// table full of other threads' traces against one other trace.

struct Holders {
    HANDLE stop;
    HANDLE ready;
    std::string path;
    std::vector<HANDLE> threads;
};

DWORD WINAPI HolderMain(LPVOID parameter)
{
    Holders *holders = (Holders *)parameter;
    // Errors only: the start and stop lines are filtered out, so the
    // holders write nothing.
    g_trace.TraceStart(holders->path.c_str(), TRACE_ERRORS);
    ReleaseSemaphore(holders->ready, 1, NULL);
    WaitForSingleObject(holders->stop, INFINITE);
    g_trace.TraceStop();
    return 0;
}

bool AddHolders(Holders &holders, int count)
{
    int started = 0;
    for (; started < count; started++) {
        HANDLE thread = CreateThread(NULL, 64 * 1024, HolderMain, &holders,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
        if (!thread)
            break;
        holders.threads.push_back(thread);
    }
    for (int i = 0; i < started; i++)
        WaitForSingleObject(holders.ready, INFINITE);
    return started == count;
}

void StopHolders(Holders &holders)
{
    SetEvent(holders.stop);
    for (size_t i = 0; i < holders.threads.size(); i++) {
        WaitForSingleObject(holders.threads[i], INFINITE);
        CloseHandle(holders.threads[i]);
    }
    holders.threads.clear();
    ResetEvent(holders.stop);
}

double TimeUntracedCalls(int calls)
{
    unsigned char buffer[16] = {0};
    LONGLONG start = Now();
    for (int i = 0; i < calls; i++)
        g_send(10, SOCKET_HANDLE, buffer, 10, 0);
    return SecondsSince(start) * 1e9 / calls;
}

} // namespace

void MeasureUntracedThread(const Figure &figure, int calls, int reps, Result *result)
{
    Holders holders;
    holders.stop = CreateEventA(NULL, TRUE, FALSE, NULL);
    holders.ready = CreateSemaphoreA(NULL, 0, TRACE_MAX_RECORDS, NULL);
    holders.path = Scratch("holders.log");
    Best measured, floor;
    Spread spread;
    // Starting 255 threads is slow under Wine: each setting is timed in a
    // few blocks before it is torn down again.
    const int BLOCKS = 4;
    for (int rep = 0; rep < reps; rep += BLOCKS) {
        // The floor needs the table's high-water mark back at one slot, so
        // every round starts from no trace at all.
        bool ok = AddHolders(holders, 1) && g_trace.TraceActiveCount() == 1;
        double b = 0, m = 0;
        for (int i = 0; ok && i < BLOCKS; i++) {
            double t = TimeUntracedCalls(calls);
            floor.Low(t);
            b = i == 0 || t < b ? t : b;
        }
        ok = ok && AddHolders(holders, TRACE_MAX_RECORDS - 2) &&
             g_trace.TraceActiveCount() == TRACE_MAX_RECORDS - 1;
        for (int i = 0; ok && i < BLOCKS; i++) {
            double t = TimeUntracedCalls(calls);
            measured.Low(t);
            m = i == 0 || t < m ? t : m;
        }
        StopHolders(holders);
        if (!ok || g_trace.TraceActiveCount() != 0) {
            result->note = "could not start or stop the other threads' traces";
            break;
        }
        spread.Add(m / b);
        Verbose(figure.name, rep / BLOCKS, m, b, "ns");
    }
    CloseHandle(holders.stop);
    CloseHandle(holders.ready);
    DeleteFileA(holders.path.c_str());
    if (result->note.empty())
        Finish(result, measured.value, floor.value, spread);
}
