// A slow writer of a large record must never be overtaken: a low-priority
// process writes one large dump while two other processes write numbered
// lines into the same file and two more keep the processors busy. Every
// line must come out whole, none lost: the dump's lines complete and in
// order (its pieces may have other writers' lines between them), each line
// writer's lines complete and in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log_grammar.h"
#include "log_reader.h"
#include "stress_support.h"
#include "trace_dll.h"

namespace
{

// 8 MiB of dump, about 44 MB of text; TRACELOG_STRESS_SCALE=45 gives the
// 360 MiB of the original report.
const int DUMP_BYTES = 8 * 1024 * 1024;
const int LINE_WRITERS = 2;
const int BUSY_PROCESSES = 2;

// offset*7 alone repeats every 256 bytes; adding offset/251 makes bytes 256 apart differ (offset 0
// gives 0, 256 gives 1). A piece placed at the wrong offset therefore shows. For offset 251:
// (1757+1) & 0xFF = 222.
unsigned char PatternByte(size_t offset)
{
    return (unsigned char)((offset * 7 + offset / 251) & 0xFF);
}

std::string LineText(int writer, int index)
{
    char text[48];
    // Text() rebuilds this exact form, so the six-digit zero padding must match.
    std::snprintf(text, sizeof(text), "writer %d line %06d", writer, index);
    return text;
}

// Numbered lines until the dump is out, then a few more.
int WriteNumberedLines(const char *path, int writer, HANDLE dumpDone)
{
    TraceDll &dll = Dll();
    if (dll.TraceStart(path, 0) != 1)
        return 3;
    int failures = 0;
    int after = 0;
    // Keeps writing until 20 rounds after the dump's event was first seen, so lines go in before,
    // during and just after the dump.
    for (int i = 0; after < 20; i++) {
        if (WaitForSingleObject(dumpDone, 0) == WAIT_OBJECT_0)
            after++;
        failures += dll.TraceWrite(0, LineText(writer, i).c_str(), 0) != 1;
        // Sleeps 1 ms every 8th line and only yields otherwise, keeping a steady stream of short
        // writes.
        Sleep(i % 8 == 0 ? 1 : 0);
    }
    failures += dll.TraceStop() != 1;
    return failures == 0 ? 0 : 10;
}

int WriteLargeDump(const char *path, size_t bytes, HANDLE dumpDone)
{
    // Idle priority makes this the slow writer: the spinning busy processes and the line writers
    // get the processors first.
    SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS);
    std::vector<unsigned char> data(bytes);
    for (size_t i = 0; i < bytes; i++)
        data[i] = PatternByte(i);
    TraceDll &dll = Dll();
    if (dll.TraceStart(path, 0) != 1)
        return 3;
    // The whole buffer goes in one call; the log must show it as (bytes+15)/16 dump lines,
    // possibly split into pieces by other writers' lines.
    int written = dll.TraceWrite(TRACE_KIND_DUMP, data.data(), (DWORD)bytes);
    // Set even if the write failed, so the line writers always end.
    SetEvent(dumpDone);
    if (dll.TraceStop() != 1)
        return 4;
    return written == 1 ? 0 : 5;
}

int KeepBusy()
{
    // Never returns; the test terminates these processes once the writers are done.
    for (volatile unsigned long spin = 0;; spin++) {
    }
}

} // namespace

// --slow-child ROLE PATH ARGUMENT DONE-EVENT
int RunSlowHolderChild(int argc, char **argv)
{
    // argv holds the program, "--slow-child", the role, the path, the argument and the event name.
    if (argc != 6)
        return 2;
    const char *role = argv[2];
    // The busy role needs neither the event nor the DLL and never returns.
    if (std::strcmp(role, "busy") == 0)
        return KeepBusy();
    HANDLE dumpDone = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, argv[5]);
    if (!dumpDone || !Dll().module)
        return 2;
    // The argument is a byte count for the dump role and a writer index for the lines role.
    if (std::strcmp(role, "dump") == 0)
        return WriteLargeDump(argv[3], (size_t)std::atol(argv[4]), dumpDone);
    return WriteNumberedLines(argv[3], std::atoi(argv[4]), dumpDone);
}

namespace
{

HANDLE StartRole(const char *role, const std::string &path, long argument, const std::string &event)
{
    char arguments[768];
    std::snprintf(arguments, sizeof(arguments), "--slow-child %s \"%s\" %ld %s", role, path.c_str(),
                  argument, event.c_str());
    HANDLE child = StartChildProcess(arguments, nullptr);
    EXPECT_NE(child, nullptr) << role;
    return child;
}

// What the log holds, checked as it is walked: the file may be larger than
// this 32-bit program could hold.
struct SlowHolderLog {
    size_t dumpLines = 0;
    size_t dumpBytes = 0;
    // Next due line index for each line writer.
    std::vector<int> linesOf = std::vector<int>(LINE_WRITERS, 0);
    std::vector<std::string> problems;

    void Problem(size_t number, const std::string &text)
    {
        if (problems.size() < 20)
            problems.push_back("line " + std::to_string(number) + ": " + text);
    }

    void Dump(const LogDumpLine &dump)
    {
        // Each dump line must start where the last one ended. Pieces split by other lines
        // therefore still join up, and dumpBytes resyncs after a mismatch.
        if (dump.offset != dumpBytes)
            Problem(dump.number, "dump offset " + std::to_string(dump.offset) + " where " +
                                     std::to_string(dumpBytes) + " was due");
        for (size_t i = 0; i < dump.bytes.size(); i++) {
            // Bytes are checked against the pattern at their absolute offset; the first wrong byte
            // reports the line once.
            if ((unsigned char)dump.bytes[i] != PatternByte(dump.offset + i)) {
                Problem(dump.number, "wrong dump bytes");
                break;
            }
        }
        dumpLines++;
        dumpBytes = dump.offset + dump.bytes.size();
    }

    void Text(const LogTextLine &line)
    {
        int writer = -1, index = -1;
        // Lines not in the numbered form, such as start and stop lines, are skipped without
        // complaint.
        if (std::sscanf(line.message.c_str(), "writer %d line %d", &writer, &index) != 2)
            return;
        if (writer < 0 || writer >= LINE_WRITERS || line.message != LineText(writer, index))
            return Problem(line.number, line.message);
        if (index != linesOf[writer])
            Problem(line.number, "writer " + std::to_string(writer) + " line " +
                                     std::to_string(index) + " where " +
                                     std::to_string(linesOf[writer]) + " was due");
        linesOf[writer] = index + 1;
    }
};

} // namespace

TEST(SlowHolder, LargeDumpOfALowPriorityWriterIsNeverOvertaken)
{
    size_t bytes = (size_t)StressCount(DUMP_BYTES);
    std::string path = MakeScratchDirectory("slow_holder") + "\\slow.log";
    std::string event = "tracelog_slow_holder_" + std::to_string(GetCurrentProcessId());
    // Manual reset, so once set it stays signalled for every line writer's zero-timeout poll.
    HANDLE dumpDone = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
    ASSERT_NE(dumpDone, nullptr);

    std::vector<HANDLE> busy;
    for (int i = 0; i < BUSY_PROCESSES; i++)
        busy.push_back(StartRole("busy", path, 0, event));
    std::vector<HANDLE> writers;
    for (int i = 0; i < LINE_WRITERS; i++)
        writers.push_back(StartRole("lines", path, i, event));
    // The timer starts and the dump writer is launched only after the line writers have been
    // running for a while.
    Sleep(200); // the line writers are under way
    DWORD start = GetTickCount();
    writers.push_back(StartRole("dump", path, (long)bytes, event));
    std::string failure;
    // Only the writers are waited for; the busy processes are killed afterwards in either case.
    bool finished = WaitChildProcesses(writers, 600000, &failure);
    DWORD spent = GetTickCount() - start;
    for (HANDLE process : busy) {
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
    CloseHandle(dumpDone);
    ASSERT_TRUE(finished) << failure;

    SlowHolderLog log;
    LogCheck check =
        WalkLog(path, HostProgramName(), [&log](const LogTextLine *text, const LogDumpLine *dump) {
            if (text)
                log.Text(*text);
            else
                log.Dump(*dump);
        });
    EXPECT_TRUE(check.Clean()) << DescribeBadLines(check);
    std::string problems;
    for (const std::string &p : log.problems)
        problems += p + "\n";
    EXPECT_TRUE(log.problems.empty()) << problems;
    EXPECT_EQ(log.dumpBytes, bytes);
    // One dump line per 16 bytes, rounded up: 8 MiB gives 524,288 lines.
    EXPECT_EQ(log.dumpLines, (bytes + 15) / 16);
    size_t numbered = 0;
    for (int lines : log.linesOf)
        numbered += (size_t)lines;
    // Bad lines include moreBadLines, those past the ones kept; the dump came out in
    // resumedDumps+1 pieces.
    std::printf("[slow holder] %zu-byte dump at idle priority, %d line writers, %d busy "
                "processes, %lu ms: %zu lines checked, %zu bad, %zu dump lines in %zu pieces, "
                "%zu numbered lines, 0 lost\n",
                bytes, LINE_WRITERS, BUSY_PROCESSES, (unsigned long)spent, check.lineCount,
                check.badLines.size() + check.moreBadLines, log.dumpLines, check.resumedDumps + 1,
                numbered);
    // The large log is kept only when the test fails, for inspection.
    if (!HasFailure())
        DeleteFileA(path.c_str());
}
