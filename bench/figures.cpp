/*
 * Holds the table of figures the bench runs, and turns two timed sides into a Result. Finish takes
 * the plain ratio of measured over floor, and FinishPaired then swaps in the median of the
 * per-round ratios.
 */
#include "figures.h"

// A row's goal is an upper bound on the ratio unless atLeast is set: call line must stay at or
// under 1.10 times its floor, and process mode must reach at least 4.0.
const Figure FIGURES[] = {
    {"off", "TraceSend with no live trace", "empty __stdcall call through a pointer", "ns/call",
     false, 1.5, 1000000, 200000, MeasureOff},
    {"untraced thread", "TraceSend from a thread without a trace, 255 live",
     "the same with 1 other trace live", "ns/call", false, 1.5, 50000, 20000,
     MeasureUntracedThread},
    {"call line", "failed TraceConnect writing one ERR line",
     "CreateFileA + WriteFile of as long a line + CloseHandle", "ns/call", false, 1.10, 100, 50,
     MeasureCallLine},
    {"dump", "TraceSend of 64 KiB writing its call line and dump",
     "CreateFileA + one WriteFile of as many bytes + CloseHandle", "ns/call", false, 1.10, 16, 4,
     MeasureDump},
    {"process mode", "8 threads writing call lines into one process-mode trace",
     "1 thread doing the same", "lines/s", true, 4.0, 400, 200, MeasureProcessMode},
    {"thread mode", "8 threads with a trace each writing call lines into one file",
     "1 thread doing the same", "lines/s", true, 3.0, 400, 200, MeasureThreadMode},
    {"start and stop", "TraceStart of an existing log + TraceStop (two lines)",
     "CreateFileA + WriteFile + CloseHandle of each line", "ns/call", false, 1.10, 50, 20,
     MeasureStartStop},
    {"naive", "failed TraceConnect writing one ERR line", "fopen(append) + fprintf + fclose",
     "ns/call", false, 1.0, 100, 50, MeasureNaive},
};

const size_t FIGURE_COUNT = sizeof(FIGURES) / sizeof(FIGURES[0]);

bool Met(const Figure &figure, const Result &result)
{
    // An invalid result is never met; for example, a ratio of 1.08 meets call line's goal of 1.10.
    return result.valid &&
           (figure.atLeast ? result.ratio >= figure.goal : result.ratio <= figure.goal);
}

void Finish(Result *result, double measured, double floor, const Spread &spread)
{
    // Both sides must be positive, so the division below is never by zero; an invalid result keeps
    // a ratio of 0.
    result->valid = floor > 0 && measured > 0;
    result->measured = measured;
    result->floor = floor;
    result->ratio = result->valid ? measured / floor : 0;
    result->repMin = spread.low;
    result->repMax = spread.high;
}

void FinishPaired(Result *result, double measured, double floor, const Spread &spread)
{
    Finish(result, measured, floor, spread);
    if (result->valid && !spread.values.empty())
        result->ratio = spread.Median();
}
