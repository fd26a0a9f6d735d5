/*
 * Formats each Measured pair twice. PrintTable writes an aligned console table, then one line per
 * figure giving what was timed, its floor and any note. WriteCsv writes the same columns as
 * comma-separated rows.
 */
#include "report.h"

#include <stdio.h>
#include <string.h>

namespace
{

std::string Absolute(const Figure &f, const Result &r, double value, double mbs)
{
    char text[64];
    if (!r.valid)
        return "n/a";
    // ns/call values of 100000 or more switch to microseconds, so 250000 gives "250.0 us/call";
    // other units, such as lines/s, print as whole numbers.
    if (strcmp(f.unit, "ns/call") == 0 && value >= 100000)
        snprintf(text, sizeof(text), "%.1f us/call", value / 1000);
    else if (strcmp(f.unit, "ns/call") == 0)
        snprintf(text, sizeof(text), "%.1f ns/call", value);
    else
        snprintf(text, sizeof(text), "%.0f %s", value, f.unit);
    std::string result = text;
    // Throughput is appended only when a figure sets it above zero.
    if (mbs > 0) {
        snprintf(text, sizeof(text), " (%.0f MB/s)", mbs);
        result += text;
    }
    return result;
}

} // namespace

void PrintTable(const std::vector<Measured> &figures)
{
    printf("\n%-16s %7s %8s %-8s %-26s %-26s %s\n", "figure", "ratio", "goal", "met", "measured",
           "floor", "reps (min..max ratio)");
    for (const Measured &m : figures) {
        const Figure &f = *m.figure;
        const Result &r = m.result;
        char ratio[16], goal[16], spread[48];
        // Invalid rows show n/a for the ratio, for the met column and for both absolute values,
        // and leave the spread blank.
        snprintf(ratio, sizeof(ratio), r.valid ? "%.3f" : "n/a", r.ratio);
        snprintf(goal, sizeof(goal), "%s %.2f", f.atLeast ? ">=" : "<=", f.goal);
        snprintf(spread, sizeof(spread), r.valid ? "%.3f..%.3f" : "", r.repMin, r.repMax);
        printf("%-16s %7s %8s %-8s %-26s %-26s %s\n", f.name, ratio, goal,
               r.valid ? (Met(f, r) ? "yes" : "NOT MET") : "n/a",
               Absolute(f, r, r.measured, r.measuredMBs).c_str(),
               Absolute(f, r, r.floor, r.floorMBs).c_str(), spread);
    }
    printf("\n");
    for (const Measured &m : figures)
        printf("  %-16s %s / %s%s%s\n", m.figure->name, m.figure->timed, m.figure->floorText,
               m.result.note.empty() ? "" : "; ", m.result.note.c_str());
}

bool WriteCsv(const std::string &path, const std::vector<Measured> &figures)
{
    FILE *out = fopen(path.c_str(), "w");
    if (!out)
        return false;
    fprintf(out, "figure,ratio,goal,met,measured,floor,unit,measured_mb_s,floor_mb_s,"
                 "rep_ratio_min,rep_ratio_max,timed,floor_is,note\n");
    for (const Measured &m : figures) {
        const Figure &f = *m.figure;
        const Result &r = m.result;
        // The goal field joins bound and value, as <=1.10; the ratio is written even for invalid
        // rows, as 0.
        fprintf(out, "%s,%.4f,%s%.2f,%s,%.1f,%.1f,%s,%.1f,%.1f,%.4f,%.4f,\"%s\",\"%s\",\"%s\"\n",
                f.name, r.ratio, f.atLeast ? ">=" : "<=", f.goal,
                r.valid ? (Met(f, r) ? "yes" : "no") : "n/a", r.measured, r.floor, f.unit,
                r.measuredMBs, r.floorMBs, r.repMin, r.repMax, f.timed, f.floorText,
                r.note.c_str());
    }
    // Success also requires the final close to flush without error.
    return fclose(out) == 0;
}
