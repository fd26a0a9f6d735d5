// Timing. The machine is shared and under Wine every file operation is a
// round trip to the server, so single runs are noisy. Each side is timed in
// short blocks, the sides taking turns in a rotating order, and each keeps
// its fastest block: interference only ever slows a block down. Calls that
// write a file are long enough to be timed one by one, the sides taking
// turns call by call; their figures are the median of each round's ratio
// between the sides' median calls.
#ifndef TRACE_BENCH_TIMING_H
#define TRACE_BENCH_TIMING_H

#include <windows.h>

#include <functional>
#include <vector>

// Print every block as it is timed.
extern bool g_verbose;

void StartClock();
LONGLONG Now();
double SecondsSince(LONGLONG start);

// Runs `calls` units of work and returns the seconds they took.
typedef std::function<double(int calls)> Work;

template <typename F> Work Timed(F body)
{
    return [body](int calls) {
        LONGLONG start = Now();
        body(calls);
        return SecondsSince(start);
    };
}

// The lowest of several values: the least disturbed run is the truest one.
struct Best {
    double value = 0;
    bool any = false;
    void Low(double v)
    {
        if (!any || v < value)
            value = v;
        any = true;
    }
};

// Every value of a ratio over the rounds, and its range.
struct Spread {
    double low = 0, high = 0;
    bool any = false;
    std::vector<double> values;
    void Add(double v)
    {
        if (!any || v < low)
            low = v;
        if (!any || v > high)
            high = v;
        any = true;
        values.push_back(v);
    }
    double Median() const;
};

// The value below which the given share of the samples lie.
double Quantile(std::vector<double> samples, double share);

// Seconds per unit of each side: the fastest block, or, timing each call on
// its own (for calls long enough to time singly, the sides taking turns
// call by call), the median over the rounds of each round's median call.
// ratios[k] collects side 0 over side k+1 for every round; `between` runs
// untimed before each one. typical, when given, receives each side's
// median over the rounds.
std::vector<double> TimeSides(const char *name, const std::vector<Work> &sides, int calls, int reps,
                              std::vector<Spread> &ratios, const std::function<void()> &between,
                              bool perCall = false, std::vector<double> *typical = nullptr);

// One round of a figure timed its own way, when verbose.
void Verbose(const char *figure, int rep, double measured, double floor, const char *unit);

#endif
