/*
 * Times, one step at a time, the platform file operations that make up a traced call's cost, and
 * prints each step's cost in nanoseconds per operation. Every step opens the same scratch log with
 * OPEN_ALWAYS and appends one sample ERR line. The log is deleted through the callback handed to
 * TimeSides and once more at the end.
 */
#include "breakdown.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "scratch.h"
#include "timing.h"

void PrintBreakdown(bool quick, int reps)
{
    // As many calls per round as the call line figure times.
    const int calls = quick ? 50 : 100;
    std::string path = Scratch("breakdown.log");
    const char line[] = "TRACE_BENCH 0000 0000 ERR: connect(420, 0x404000 [127.0.0.1]:8080, 16) "
                        "returned -1 [10061]\r\n";
    // Bytes to write, without the string's closing NUL.
    const DWORD length = sizeof(line) - 1;
    struct Step {
        const char *name;
        int operations; // of the step's kind, per timed call
        Work work;
    };
    auto open = [&](DWORD access) {
        return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    };
    // Access mode of the locking steps; the second step opens with this mode alone, so its cost
    // can be told apart from the lock's.
    const DWORD LOCKING = FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE;
    auto lockByte = [](HANDLE file, bool lock) {
        OVERLAPPED where;
        ZeroMemory(&where, sizeof(where));
        where.OffsetHigh = 0x7FFFFFFF;
        if (lock)
            LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where);
        else
            UnlockFileEx(file, 0, 1, 0, &where);
    };
    std::vector<Step> steps = {
        {"open+close (append)", 1, Timed([&](int n) {
             for (int i = 0; i < n; i++)
                 CloseHandle(open(FILE_APPEND_DATA));
         })},
        {"open+close (append, read, sync)", 1, Timed([&](int n) {
             for (int i = 0; i < n; i++)
                 CloseHandle(open(LOCKING));
         })},
        {"open+write+close", 1, Timed([&](int n) {
             for (int i = 0; i < n; i++) {
                 HANDLE file = open(FILE_APPEND_DATA);
                 DWORD done;
                 WriteFile(file, line, length, &done, NULL);
                 CloseHandle(file);
             }
         })},
        {"open+lock+write+unlock+close", 1, Timed([&](int n) {
             for (int i = 0; i < n; i++) {
                 HANDLE file = open(LOCKING);
                 lockByte(file, true);
                 DWORD done;
                 WriteFile(file, line, length, &done, NULL);
                 lockByte(file, false);
                 CloseHandle(file);
             }
         })},
        {"open+lock+write+close", 1, Timed([&](int n) {
             for (int i = 0; i < n; i++) {
                 HANDLE file = open(LOCKING);
                 lockByte(file, true);
                 DWORD done;
                 WriteFile(file, line, length, &done, NULL);
                 // No unlock here: the lock goes away with the handle on CloseHandle.
                 CloseHandle(file);
             }
         })},
        {"open+2 writes+close", 1, Timed([&](int n) {
             for (int i = 0; i < n; i++) {
                 HANDLE file = open(FILE_APPEND_DATA);
                 DWORD done;
                 WriteFile(file, line, length / 2, &done, NULL);
                 // The second write takes the odd byte when length is odd, so the two halves
                 // always add up to the full line.
                 WriteFile(file, line + length / 2, length - length / 2, &done, NULL);
                 CloseHandle(file);
             }
         })},
        {"GetTickCount", 100, Timed([](int n) {
             for (int i = 0; i < n * 100; i++)
                 GetTickCount();
         })},
    };
    std::vector<Work> sides;
    for (size_t i = 0; i < steps.size(); i++)
        sides.push_back(steps[i].work);
    std::vector<Spread> spread;
    // Verbose output is off while the steps are timed, and is restored right after.
    bool verbose = g_verbose;
    g_verbose = false;
    std::vector<double> best = TimeSides(
        "breakdown", sides, calls, reps, spread, [&]() { DeleteFileA(path.c_str()); }, true);
    g_verbose = verbose;
    DeleteFileA(path.c_str());
    printf("\nplatform operations, median over %d rounds of each round's median of %d calls:\n",
           reps, calls);
    for (size_t i = 0; i < steps.size(); i++) {
        // best is taken as seconds per timed call; the GetTickCount step divides by its 100 calls,
        // so 2e-6 s gives 2000 ns / 100 = 20.0 ns.
        double ns = best[i] * 1e9 / steps[i].operations;
        printf("  %-34s %10.1f ns\n", steps[i].name, ns);
    }
}
