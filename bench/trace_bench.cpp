// trace_bench: what the trace DLL costs beside what the platform itself
// costs for the same work. Each figure is divided by its floor, measured in
// the same run in interleaved blocks, so the ratios hold on any machine even
// though the absolute figures don't. The figures are the rows of FIGURES
// (figures.cpp).
//
//   trace_bench [--csv FILE] [--reps N] [--quick] [--verbose] [--breakdown]
//               [--only LIST] [--scratch DIR] [--dll FILE]
//
// FILE is taken relative to the program's own folder; scratch files go to a
// folder beside the program (or into DIR) and are removed at the end.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_dll.h"
#include "breakdown.h"
#include "figures.h"
#include "report.h"
#include "scratch.h"
#include "timing.h"

namespace {

struct Options {
    const char *csv = NULL;
    int reps = 50;
    bool quick = false;
    bool breakdown = false;
    const char *dll = NULL;
    const char *only = NULL;
    const char *scratch = NULL;
};

void Usage()
{
    printf("usage: trace_bench [--csv FILE] [--reps N] [--quick] [--verbose] [--breakdown]\n"
           "                   [--only LIST] [--scratch DIR] [--dll FILE]\n"
           "  --csv FILE  also write the table as CSV (relative to the program's folder)\n"
           "  --reps N    rounds per figure (default 50): each side times one block per\n"
           "              round and the fastest block counts; figures that write a\n"
           "              file take the median of the rounds' own ratios\n"
           "  --quick     fewer and shorter blocks, for a first look\n"
           "  --verbose   print every block\n"
           "  --breakdown also time the platform's file operations one by one\n"
           "  --only LIST only these figures, comma-separated (e.g. --only dump,process_mode)\n"
           "  --scratch DIR  put the scratch folder into DIR (default: the program's folder)\n"
           "  --dll FILE  bench another build of the DLL\n");
}

// 0: run, 1: --help was given, 2: bad options.
int ParseOptions(int argc, char **argv, Options *options)
{
    bool repsGiven = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--csv") == 0 && i + 1 < argc) {
            options->csv = argv[++i];
        } else if (strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
            options->reps = atoi(argv[++i]);
            repsGiven = true;
        } else if (strcmp(argv[i], "--quick") == 0) {
            options->quick = true;
        } else if (strcmp(argv[i], "--verbose") == 0) {
            g_verbose = true;
        } else if (strcmp(argv[i], "--scratch") == 0 && i + 1 < argc) {
            options->scratch = argv[++i];
        } else if (strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            options->only = argv[++i];
        } else if (strcmp(argv[i], "--dll") == 0 && i + 1 < argc) {
            options->dll = argv[++i];
        } else if (strcmp(argv[i], "--breakdown") == 0) {
            options->breakdown = true;
        } else {
            return strcmp(argv[i], "--help") == 0 ? 1 : 2;
        }
    }
    if (options->quick && !repsGiven)
        options->reps = 10;
    if (options->reps < 1)
        options->reps = 1;
    return 0;
}

// --only LIST: a comma-separated list of figure names ("process_mode" for
// "process mode").
bool Wanted(const char *only, const char *name)
{
    if (!only)
        return true;
    std::string list = std::string(",") + only + ",";
    for (size_t i = 0; i < list.size(); i++) {
        if (list[i] == '_' || list[i] == '-')
            list[i] = ' ';
    }
    return list.find(std::string(",") + name + ",") != std::string::npos;
}

const char *WineVersion()
{
    typedef const char *(CDECL * VersionFn)(void);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    VersionFn version = ntdll ? (VersionFn)(void *)GetProcAddress(ntdll, "wine_get_version") : NULL;
    return version ? version() : NULL;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    int parsed = ParseOptions(argc, argv, &options);
    if (parsed != 0) {
        Usage();
        return parsed == 1 ? 0 : 2;
    }
    StartClock();
    MakeScratch(options.scratch ? options.scratch : "");
    std::string dllPath = options.dll ? options.dll : ProgramFolder() + "Kestrelnode9.TraceLog.dll";
    if (!LoadBenchDll(dllPath)) {
        fprintf(stderr, "trace_bench: cannot load %s\n", dllPath.c_str());
        return 1;
    }

    const char *wine = WineVersion();
    printf("trace_bench: %d rounds per figure (fastest block, or for the figures that write\n"
           "a file the median of the rounds' ratios, sides timed side by side)%s%s%s\n",
           options.reps, options.quick ? ", quick" : "", wine ? ", Wine " : "", wine ? wine : "");
    fflush(stdout);

    LONGLONG start = Now();
    std::vector<Measured> measured;
    for (size_t i = 0; i < FIGURE_COUNT; i++) {
        const Figure &figure = FIGURES[i];
        if (!Wanted(options.only, figure.name))
            continue;
        Measured m = {&figure, Result()};
        figure.measure(figure, options.quick ? figure.quickCalls : figure.calls, options.reps,
                       &m.result);
        measured.push_back(m);
    }
    if (options.breakdown)
        PrintBreakdown(options.quick, options.reps);
    double seconds = SecondsSince(start);

    PrintTable(measured);
    int met = 0;
    for (const Measured &m : measured)
        met += Met(*m.figure, m.result) ? 1 : 0;
    printf("\n%d of %d goals met (%.1f s)\n", met, (int)measured.size(), seconds);
    RemoveScratch();

    if (options.csv) {
        std::string path = options.csv;
        bool absolute = path.size() > 1 && (path[1] == ':' || path[0] == '\\' || path[0] == '/');
        if (!absolute)
            path = ProgramFolder() + path;
        if (!WriteCsv(path, measured)) {
            fprintf(stderr, "trace_bench: cannot write %s\n", path.c_str());
            return 1;
        }
        printf("CSV: %s\n", path.c_str());
    }
    return 0;
}
