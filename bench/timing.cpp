/*
 * Converts the performance counter into seconds and runs the rounds that time the sides of a
 * figure against each other. StartClock must run first: until it does, the seconds per tick stay
 * zero and every SecondsSince returns 0. TimeSides calls each Work in an order that rotates every
 * round, and every call when calls are timed singly, then reduces the rounds with Best or
 * Quantile.
 */
#include "timing.h"

#include <stdio.h>

#include <algorithm>

bool g_verbose;

namespace
{

double g_secondsPerTick;

} // namespace

void StartClock()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g_secondsPerTick = 1.0 / (double)frequency.QuadPart;
}

LONGLONG Now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double SecondsSince(LONGLONG start)
{
    return (double)(Now() - start) * g_secondsPerTick;
}

double Quantile(std::vector<double> samples, double share)
{
    if (samples.empty())
        return 0;
    // The index is share times (n - 1), rounded down: five samples at 0.5 give index 2, the middle
    // one, and four give index 1, the lower middle. nth_element reorders only this by-value copy,
    // never the caller's vector.
    size_t at = (size_t)(share * (double)(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + at, samples.end());
    return samples[at];
}

double Spread::Median() const
{
    return Quantile(values, 0.5);
}

std::vector<double> TimeSides(const char *name, const std::vector<Work> &sides, int calls, int reps,
                              std::vector<Spread> &ratios, const std::function<void()> &between,
                              bool perCall, std::vector<double> *typical)
{
    size_t count = sides.size();
    std::vector<Best> best(count);
    ratios.assign(count > 0 ? count - 1 : 0, Spread());
    std::vector<double> seconds(count);
    std::vector<std::vector<double>> perRep(count);
    std::vector<std::vector<double>> own(count, std::vector<double>(perCall ? calls : 0));
    for (int rep = 0; rep < reps; rep++) {
        if (between)
            between();
        if (perCall) {
            // Call by call, the sides taking turns, so that both meet the
            // same phases of the file system: a round spans tens of
            // milliseconds, and within that time its speed changes by far
            // more than the difference measured.
            for (int i = 0; i < calls; i++) {
                for (size_t step = 0; step < count; step++) {
                    // With two sides, whichever goes first alternates on every call and every
                    // round, so neither side always runs first.
                    size_t side = (step + rep + (size_t)i) % count;
                    own[side][i] = sides[side](1);
                }
            }
            for (size_t side = 0; side < count; side++)
                seconds[side] = Quantile(own[side], 0.5);
        } else {
            for (size_t step = 0; step < count; step++) {
                size_t side = (step + rep) % count;
                // Seconds per unit of this block; Best keeps the lowest over the rounds.
                seconds[side] = sides[side](calls) / calls;
                best[side].Low(seconds[side]);
            }
        }
        for (size_t k = 0; k < count; k++)
            perRep[k].push_back(seconds[k]);
        for (size_t k = 1; k < count; k++)
            ratios[k - 1].Add(seconds[0] / seconds[k]);
        if (g_verbose) {
            printf("  %-16s rep %2d:", name, rep + 1);
            for (size_t k = 0; k < count; k++)
                printf(" %12.1f", seconds[k] * 1e9);
            printf(" ns\n");
        }
    }
    std::vector<double> result(count);
    for (size_t k = 0; k < count; k++)
        result[k] = perCall ? Quantile(perRep[k], 0.5) : best[k].value;
    if (typical) {
        typical->resize(count);
        for (size_t k = 0; k < count; k++)
            (*typical)[k] = Quantile(perRep[k], 0.5);
    }
    return result;
}

void Verbose(const char *figure, int rep, double measured, double floor, const char *unit)
{
    // The ratio printed is 0 when the floor is not positive.
    if (g_verbose)
        printf("  %-16s rep %d: %12.1f / %12.1f %s = %.3f\n", figure, rep + 1, measured, floor,
               unit, floor > 0 ? measured / floor : 0.0);
}
