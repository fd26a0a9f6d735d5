// Where the floor's time goes: the platform's file operations one by one
// (--breakdown).
#ifndef TRACE_BENCH_BREAKDOWN_H
#define TRACE_BENCH_BREAKDOWN_H

void PrintBreakdown(bool quick, int reps);

#endif
