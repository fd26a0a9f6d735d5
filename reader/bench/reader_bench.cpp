// The reader's speed and size on a large log, beside the floor that plain
// tools set on the same file in the same run.
//
//   reader_bench --tracelog PATH --log FILE --size MIB [--csv FILE] SEED.log...
//
// The log is made (once; a file of the right size is reused) from real
// demo logs, copy after copy, each with its trace keys and socket numbers
// shifted so that the walk meets ever new traces and sockets. The commands
// then run in turn, three rounds on a warm cache, so that a change in the
// machine's load falls on all of them alike; the median time and the peak
// resident memory of each are printed, with the ratio to `wc -l` and the
// load average before and after.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log_checker.h"

namespace {

using namespace tracelog;

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string Hex4(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof(text), "%04X", value);
    return text;
}

// The number at text[at..] replaced by shift(number); at moves past it.
template <typename Shift>
void ShiftNumberAt(std::string *text, size_t at, Shift shift)
{
    size_t end = at;
    while (end < text->size() && ((*text)[end] == '-' || isdigit((unsigned char)(*text)[end])))
        end++;
    if (end == at)
        return;
    long long value = atoll(text->substr(at, end - at).c_str());
    if (value < 0)
        return;
    text->replace(at, end - at, std::to_string(shift(value)));
}

// One copy of a text line with its key and sockets moved.
std::string ShiftLine(const LogLine &line, uint32_t keyShift, long long socketShift)
{
    const TextFields &text = line.view.text;
    uint32_t key = 0x1000 + (text.key + keyShift) % 0xE000;
    std::string message(text.message);
    std::string oldId = "0x" + Hex4(text.key);
    if (message.compare(0, 8, "started ") == 0 || message.compare(0, 8, "stopped ") == 0) {
        size_t at = message.find(oldId);
        if (at != std::string::npos)
            message.replace(at, oldId.size(), "0x" + Hex4(key));
    }
    auto shift = [&](long long socket) { return socket + socketShift; };
    if (line.callParse == CallParse::Call) {
        Call call = line.call.call;
        if (CallHasSocket(call))
            ShiftNumberAt(&message, message.find('(') + 1, shift);
        if (CallOpensSocket(line.call))
            ShiftNumberAt(&message, message.rfind(' ') + 1, shift);
    }
    std::string head(text.program);
    char fields[32];
    snprintf(fields, sizeof(fields), " %04X %04ld ", key, (long)text.elapsed);
    std::string out = head + fields + std::string(TextFromLevel(line.view).substr(0, 5)) + message;
    if (text.level != Level::Inf)
        out += " [" + std::to_string(text.code) + "]";
    return out + "\r\n";
}

// Appends copies of the seed logs until the file holds `size` bytes.
bool MakeLog(const std::vector<std::string> &seeds, const std::string &path, uint64_t size)
{
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && (uint64_t)status.st_size >= size)
        return true;
    std::vector<std::vector<LogLine>> parsed;
    std::vector<std::string> texts;
    for (const std::string &seed : seeds)
        texts.push_back(ReadAll(seed));
    FILE *out = fopen(path.c_str(), "wb");
    if (!out)
        return false;
    uint64_t written = 0;
    std::string buffer;
    for (uint32_t copy = 0; written < size; copy++) {
        const std::string &seed = texts[copy % texts.size()];
        uint32_t keyShift = copy * 0x40;
        long long socketShift = 4LL * (copy % 4096);
        LineSplitter splitter;
        uint64_t number = 0;
        auto deliver = [&](const SplitLine &split) {
            LogLine line;
            ReadLogLine(split, ++number, &line);
            if (line.view.shape == LineShape::Text)
                buffer += ShiftLine(line, keyShift, socketShift);
            else
                buffer.append(split.bytes.data(), split.bytes.size()).append("\r\n");
        };
        splitter.Feed(seed.data(), seed.size(), deliver);
        splitter.Finish(deliver);
        if (buffer.size() >= (1 << 20) || written + buffer.size() >= size) {
            fwrite(buffer.data(), 1, buffer.size(), out);
            written += buffer.size();
            buffer.clear();
        }
    }
    return fclose(out) == 0;
}

struct Measure {
    double seconds;
    long peakKiB;
    int status;
};

// Runs a command line with its output in a scratch file (not /dev/null,
// which lets grep stop at the first match); wall time and peak RSS.
Measure RunOnce(const std::vector<std::string> &command, const std::string &output)
{
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child == 0) {
        if (!freopen(output.c_str(), "w", stdout))
            _exit(127);
        std::vector<char *> argv;
        for (const std::string &argument : command)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage;
    wait4(child, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    double seconds = (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    return {seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

Measure Median(std::vector<Measure> measures)
{
    std::sort(measures.begin(), measures.end(),
              [](const Measure &a, const Measure &b) { return a.seconds < b.seconds; });
    Measure median = measures[measures.size() / 2];
    for (const Measure &m : measures)
        median.peakKiB = std::max(median.peakKiB, m.peakKiB);
    return median;
}

// The 1, 5 and 15 minute load averages, as /proc/loadavg gives them.
std::string LoadAverage()
{
    std::string text = ReadAll("/proc/loadavg");
    size_t end = 0;
    for (int fields = 0; fields < 3 && end != std::string::npos; fields++)
        end = text.find(' ', end + (fields ? 1 : 0));
    return text.substr(0, end);
}

}  // namespace

int main(int argc, char **argv)
{
    std::string tracelog, log, csv;
    uint64_t mib = 1024;
    std::vector<std::string> seeds;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--tracelog" && i + 1 < argc)
            tracelog = argv[++i];
        else if (arg == "--log" && i + 1 < argc)
            log = argv[++i];
        else if (arg == "--size" && i + 1 < argc)
            mib = strtoull(argv[++i], nullptr, 10);
        else if (arg == "--csv" && i + 1 < argc)
            csv = argv[++i];
        else
            seeds.push_back(arg);
    }
    if (tracelog.empty() || log.empty() || seeds.empty() || mib == 0) {
        fprintf(stderr, "usage: reader_bench --tracelog PATH --log FILE --size MIB [--csv FILE] "
                        "SEED.log...\n");
        return 2;
    }
    printf("Making %llu MiB from %zu demo logs: %s\n", (unsigned long long)mib, seeds.size(),
           log.c_str());
    fflush(stdout);
    if (!MakeLog(seeds, log, mib << 20)) {
        fprintf(stderr, "reader_bench: can't write %s\n", log.c_str());
        return 2;
    }
    std::string output = log + ".out";
    RunOnce({"cat", log}, "/dev/null");  // warm the cache

    struct Row {
        const char *name;
        std::vector<std::string> command;
        std::string made;  // the file the command writes, if any
    };
    std::string page = log + ".html", capture = log + ".pcapng";
    const std::vector<Row> rows = {
        {"wc -l", {"wc", "-l", log}, ""},
        {"grep -c ERR:", {"grep", "-c", "ERR:", log}, ""},
        {"tracelog check", {tracelog, "check", log}, ""},
        {"tracelog summary", {tracelog, "summary", log}, ""},
        {"tracelog errors", {tracelog, "errors", log}, ""},
        {"tracelog report", {tracelog, "report", log, "-o", page}, page},
        {"tracelog pcap", {tracelog, "pcap", log, "-o", capture}, capture},
    };
    const int runs = 3;
    std::string loadBefore = LoadAverage();
    std::vector<std::vector<Measure>> rounds(rows.size());
    for (int run = 0; run < runs; run++) {
        for (size_t i = 0; i < rows.size(); i++)
            rounds[i].push_back(RunOnce(rows[i].command, output));
    }
    std::string loadAfter = LoadAverage();
    std::vector<Measure> measures;
    for (const std::vector<Measure> &round : rounds)
        measures.push_back(Median(round));
    double floor = measures[0].seconds;
    printf("\n%-20s %10s %12s %14s %6s %14s\n", "command", "seconds", "x wc -l",
           "peak RSS MiB", "exit", "output MiB");
    std::string table = "command,seconds,ratio_to_wc,peak_rss_mib,exit,output_mib\n";
    for (size_t i = 0; i < rows.size(); i++) {
        const Measure &m = measures[i];
        struct stat made;
        double outputMiB = -1;
        if (!rows[i].made.empty() && stat(rows[i].made.c_str(), &made) == 0)
            outputMiB = made.st_size / 1048576.0;
        printf("%-20s %10.3f %12.2f %14.1f %6d", rows[i].name, m.seconds, m.seconds / floor,
               m.peakKiB / 1024.0, m.status);
        if (outputMiB >= 0)
            printf(" %14.1f", outputMiB);
        printf("\n");
        char line[160];
        snprintf(line, sizeof(line), "%s,%.3f,%.2f,%.1f,%d,%.1f\n", rows[i].name, m.seconds,
                 m.seconds / floor, m.peakKiB / 1024.0, m.status, outputMiB);
        table += line;
    }
    printf("(median of %d rounds, commands in turn, warm cache; load average %s before, %s "
           "after)\n",
           runs, loadBefore.c_str(), loadAfter.c_str());
    if (!csv.empty()) {
        std::ofstream out(csv);
        out << table;
    }
    return 0;
}
