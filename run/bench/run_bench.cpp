// What the hook costs a program: the bench subject run plain, under the
// launcher with the trace suspended (every call goes through the hook and
// its tracer, nothing is written), and under the launcher writing every
// line. The three take turns for a number of rounds, each round starting
// with another of them, so that a busy moment of the machine falls on all
// of them, and each round's times are printed.
// A mode's ratio is the median of its rounds' ratios to the plain run of
// the same round: one run takes 9 to 17 s as the machine's speed moves,
// which the fastest round of each mode, taken from different rounds, would
// count as the hook's cost.
//   run_bench [--calls N] [--rounds R] [--csv FILE]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

struct MODE {
    const char *name;
    const char *launcherOptions; // null: the subject alone
    double goal;                 // the highest ratio to plain allowed, 0 for none
};

const MODE MODES[] = {
    {"plain", nullptr, 0},
    {"run, trace suspended", "--flags 10000000", 1.10},
    {"run, writing lines", "--flags 8", 0},
};

std::string Folder()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string text(path, length);
    return text.substr(0, text.find_last_of('\\') + 1);
}

// Runs the command line; the seconds the subject printed, or -1.
double RunSubject(const std::string &program, std::string commandLine)
{
    std::string outputPath = Folder() + "run-bench.out";
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    BOOL started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0,
                                  nullptr, nullptr, &startup, &process);
    CloseHandle(output);
    if (!started)
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    FILE *file = fopen(outputPath.c_str(), "r");
    long calls = 0;
    double seconds = -1;
    if (file) {
        if (fscanf(file, "%ld %lf", &calls, &seconds) != 2 || code != 0)
            seconds = -1;
        fclose(file);
    }
    DeleteFileA(outputPath.c_str());
    return seconds;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    long calls = 100000;
    int rounds = 8;
    const char *csv = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--calls"))
            calls = atol(argv[i + 1]);
        else if (!strcmp(argv[i], "--rounds"))
            rounds = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--csv"))
            csv = argv[i + 1];
    }
    if (rounds < 1)
        rounds = 1;
#ifdef _WIN64
    const char *architecture = "x64";
#else
    const char *architecture = "x86";
#endif
    std::string folder = Folder();
    std::string subject = folder + "run_bench_subject.exe";
    std::string launcher = folder + architecture + "\\Kestrelnode9.TraceRun.exe";
    std::string log = folder + "run-bench.log";
    const size_t modes = sizeof(MODES) / sizeof(MODES[0]);
    std::vector<std::vector<double>> times(modes, std::vector<double>(rounds));
    for (int round = 0; round < rounds; round++) {
        // Each round starts with another mode, so that none of them always
        // follows the heavy writing of another.
        for (size_t step = 0; step < modes; step++) {
            size_t m = (step + (size_t)round) % modes;
            std::string tail = "\"" + subject + "\" " + std::to_string(calls);
            double seconds =
                MODES[m].launcherOptions
                    ? RunSubject(launcher, "\"" + launcher + "\" " + MODES[m].launcherOptions +
                                               " --log \"" + log + "\" -- " + tail)
                    : RunSubject(subject, tail);
            if (seconds < 0) {
                fprintf(stderr, "run_bench: %s failed\n", MODES[m].name);
                return 1;
            }
            times[m][round] = seconds;
        }
        for (size_t m = 0; m < modes; m++)
            printf("%s%.3f s", m ? ", " : "  round: ", times[m][round]);
        printf("\n");
        fflush(stdout);
    }
    DeleteFileA(log.c_str());

    printf("tracelog run (%s): %ld socket calls (16-byte sends and their reads over loopback), "
           "median of %d rounds\n",
           architecture, calls, rounds);
    FILE *table = csv ? fopen(csv, "w") : nullptr;
    if (table)
        fprintf(table, "architecture,mode,calls,seconds,ratio,goal\n");
    for (size_t m = 0; m < modes; m++) {
        std::vector<double> ratios;
        for (size_t round = 0; round < times[m].size(); round++)
            ratios.push_back(times[m][round] / times[0][round]);
        double seconds = Median(times[m]);
        double ratio = Median(ratios);
        char goal[32] = "";
        if (MODES[m].goal > 0) {
            snprintf(goal, sizeof(goal), "goal %.2fx: %s", MODES[m].goal,
                     ratio <= MODES[m].goal ? "met" : "missed");
        }
        printf("  %-22s %9.3f s  %6.2fx (%.2f..%.2f)  %.2f us a call  %s\n", MODES[m].name,
               seconds, ratio, *std::min_element(ratios.begin(), ratios.end()),
               *std::max_element(ratios.begin(), ratios.end()), seconds * 1e6 / calls, goal);
        if (table)
            fprintf(table, "%s,\"%s\",%ld,%.6f,%.4f,%.2f\n", architecture, MODES[m].name, calls,
                    seconds, ratio, MODES[m].goal);
    }
    if (table)
        fclose(table);
    return 0;
}
