// The bench's results as a table on the console and as CSV.
#ifndef TRACE_BENCH_REPORT_H
#define TRACE_BENCH_REPORT_H

#include <string>
#include <vector>

#include "figures.h"

struct Measured {
    const Figure *figure;
    Result result;
};

void PrintTable(const std::vector<Measured> &figures);
bool WriteCsv(const std::string &path, const std::vector<Measured> &figures);

#endif
