// The bench's figures: each times some work done through the DLL and
// divides it by its floor, the same work as the platform alone does it,
// measured in the same run; the goal bounds the ratio. A figure is one row
// of FIGURES and one measure function.
#ifndef TRACE_BENCH_FIGURES_H
#define TRACE_BENCH_FIGURES_H

#include <stddef.h>

#include <string>

#include "timing.h"

// What a measure found.
struct Result {
    bool valid = false;
    double measured = 0;
    double floor = 0;
    double ratio = 0;
    double measuredMBs = 0; // for figures that move bytes
    double floorMBs = 0;
    double repMin = 0; // spread of the ratio over the rounds
    double repMax = 0;
    std::string note;
};

struct Figure;
typedef void (*Measure)(const Figure &figure, int calls, int reps, Result *result);

struct Figure {
    const char *name;
    const char *timed;     // what is timed
    const char *floorText; // what it is divided by
    const char *unit;      // of measured and floor
    bool atLeast;          // the goal is a lower bound (rates) rather than an upper one
    double goal;
    int calls;      // units per timed block: a few milliseconds each under Wine
    int quickCalls; // the same for --quick
    Measure measure;
};

extern const Figure FIGURES[];
extern const size_t FIGURE_COUNT;

bool Met(const Figure &figure, const Result &result);

// The ratio of the two sides' figures (for the fastest blocks).
void Finish(Result *result, double measured, double floor, const Spread &spread);

// For the figures that write files: the ratio is the median of the rounds'
// own ratios, each taken between sides timed side by side. Under Wine the
// file system's speed changes in phases lasting seconds, so two independent
// bests may come from different phases; a pair rarely does.
void FinishPaired(Result *result, double measured, double floor, const Spread &spread);

// The measure of each figure.
void MeasureOff(const Figure &figure, int calls, int reps, Result *result);
void MeasureUntracedThread(const Figure &figure, int calls, int reps, Result *result);
void MeasureCallLine(const Figure &figure, int calls, int reps, Result *result);
void MeasureNaive(const Figure &figure, int calls, int reps, Result *result);
void MeasureDump(const Figure &figure, int calls, int reps, Result *result);
void MeasureProcessMode(const Figure &figure, int calls, int reps, Result *result);
void MeasureThreadMode(const Figure &figure, int calls, int reps, Result *result);
void MeasureStartStop(const Figure &figure, int calls, int reps, Result *result);

#endif
