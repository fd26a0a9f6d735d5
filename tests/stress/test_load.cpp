// Load: 8 processes of 4 threads each append call lines, warnings, errors
// and small dumps to one file at the same time, in thread mode and in
// process mode. Every line must come out whole, each thread's lines
// complete and in its own order, with its own error codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fake_socket_layer.h"
#include "log_grammar.h"
#include "log_reader.h"
#include "stress_support.h"
#include "trace_dll.h"

namespace {

// 8 processes of 4 threads give 32 writers, numbered 0 to 31 across all processes.
const int LOAD_PROCESSES = 8;
const int LOAD_THREADS = 4;
// Call lines per thread; TRACELOG_STRESS_SCALE=4 gives 2,000.
const int LOAD_LINES = 500;
// The socket argument carries the writer and the line number.
const long TAG_FACTOR = 100000;
const int SEND_RESULT = 12;

// 9000+writer and 12000+writer stay distinct for all 32 writers, so a code that ends up on another
// writer's line is caught in VerifyLoadLog.
int ErrCode(int writer)
{
    return 9000 + writer;
}

int WarnCode(int writer)
{
    return 12000 + writer;
}

// The 12 bytes that writer sends as line i; they are dumped.
std::string SendPayload(int writer, int line)
{
    char text[32];
    // The formatted text is 12 characters plus a NUL; the string takes exactly SEND_RESULT
    // characters, so the NUL is left out.
    std::snprintf(text, sizeof(text), "G%02d:I%06d;", writer, line);
    return std::string(text, SEND_RESULT);
}

// One per thread of a child. The thread counts its own failures, and RunLoadChild adds them up
// after joining it.
struct LoadWriter {
    int writer;      // global index: process * LOAD_THREADS + thread
    int lines;
    bool processMode;
    const char *path;
    HANDLE go;
    int failures;
};

DWORD WINAPI RunLoadWriter(void *context)
{
    LoadWriter *w = (LoadWriter *)context;
    TraceDll &dll = Dll();
    FakeSocketLayer &layer = ThisThreadLayer();
    // All threads of all children block here until RunLoad sets the shared go event; after two
    // minutes they go on regardless.
    WaitForSingleObject(w->go, 120000);
    // In thread mode each thread starts and stops its own trace with flags 0. In process mode
    // RunLoadChild has already started one trace for the whole process.
    if (!w->processMode && dll.TraceStart(w->path, 0) != 1)
        w->failures++;
    // Laid out as a sockaddr_in: family 2, port 80 in network order, and address 10.0.writer.1.
    // VerifyLoadLog expects it printed as [10.0.W.1]:80 with W matching the tag.
    unsigned char address[16] = {2, 0, 0, 80, 10, 0, (unsigned char)w->writer, 1};
    char buffer[64] = {0};
    for (int i = 0; i < w->lines; i++) {
        INT_PTR s = (INT_PTR)(w->writer * TAG_FACTOR + i);
        int code = w->writer;
        // i % 4 cycles through a send, a failed connect, a failed recv and a listen, and
        // VerifyLoadLog checks the same phase from the tag. Only the send has a payload that is
        // dumped.
        switch (i % 4) {
        case 0:
            std::memcpy(buffer, SendPayload(w->writer, i).data(), SEND_RESULT);
            // Set before every call, so the check after it can see whether the traced call changed
            // the thread's code. For the succeeding send and listen it is just the writer index,
            // and those lines must carry code 0.
            layer.code = code;
            dll.TraceSend(SEND_RESULT, s, buffer, sizeof(buffer), 0);
            break;
        case 1:
            code = ErrCode(w->writer);
            layer.code = code;
            dll.TraceConnect(-1, s, address, sizeof(address));
            break;
        case 2:
            code = WarnCode(w->writer);
            layer.code = code;
            dll.TraceRecv(-1, s, buffer, sizeof(buffer), 0);
            break;
        default:
            layer.code = code;
            dll.TraceListen(0, s, 5);
            break;
        }
        // The tracer hands the caller's code back unchanged.
        if (layer.code != code)
            w->failures++;
    }
    if (!w->processMode && dll.TraceStop() != 1)
        w->failures++;
    return 0;
}

struct LoadLog {
    // The counters cover only lines that passed every check; RunLoad compares them with the totals
    // due.
    size_t textLines = 0;
    size_t dumpLines = 0;
    size_t starts = 0;
    size_t stops = 0;
    std::vector<std::string> problems;

    // Keeps the first 20 problems and drops the rest, so a badly broken run still gives readable
    // output.
    void Problem(const std::string &text)
    {
        if (problems.size() < 20)
            problems.push_back(text);
    }
};

// What the log of a load run must hold, line by line.
LoadLog VerifyLoadLog(const LogCheck &check, bool processMode, const std::vector<DWORD> &pids,
                      int lines)
{
    const int writers = LOAD_PROCESSES * LOAD_THREADS;
    LoadLog log;
    // nextCall is each writer's next due call index. nextDump is its next due dump index, which
    // steps by 4. keyOf and keySeen hold the first key seen for each writer.
    std::vector<int> nextCall(writers, 0);
    std::vector<int> nextDump(writers, 0);
    std::vector<unsigned long> keyOf(writers, 0);
    std::vector<bool> keySeen(writers, false);
    std::map<unsigned long, int> starts;
    std::map<unsigned long, int> stops;
    const char *mode = processMode ? "process" : "thread";

    for (const LogTextLine &line : check.textLines) {
        const std::string &m = line.message;
        std::string where = "line " + std::to_string(line.number) + ": ";
        char word[16] = {0};
        unsigned long id = 0;
        // Start and stop lines: %*s skips the mode word, the hex id must equal the line's own key,
        // and the mode word must match this run's mode.
        if (std::sscanf(m.c_str(), "%15s %*s 0x%lX", word, &id) == 2 &&
            (std::strcmp(word, "started") == 0 || std::strcmp(word, "stopped") == 0)) {
            std::string prefix = std::string(word) + " " + mode + " 0x";
            if (m.compare(0, prefix.size(), prefix) != 0 || id != line.key ||
                line.level != LOG_INF)
                log.Problem(where + "bad state line: " + m);
            (word[2] == 'a' ? starts : stops)[line.key]++;
            continue;
        }
        long s = -1;
        unsigned long pointer = 0;
        int octet = -1;
        char expected[160] = {0};
        LogLevel level = LOG_INF;
        int phase;
        // Each call kind is recognised by its opening, then the whole message is rebuilt and must
        // match exactly. Any spliced or altered text therefore fails. The pointer is read back and
        // reused, so any pointer value passes.
        if (std::sscanf(m.c_str(), "send(%ld, 0x%lx,", &s, &pointer) == 2) {
            std::snprintf(expected, sizeof(expected), "send(%ld, 0x%lx, 64, 0) returned %d", s,
                          pointer, SEND_RESULT);
            phase = 0;
        } else if (std::sscanf(m.c_str(), "connect(%ld, 0x%lx [10.0.%d.1]", &s, &pointer,
                               &octet) == 3) {
            std::snprintf(expected, sizeof(expected),
                          "connect(%ld, 0x%lx [10.0.%d.1]:80, 16) returned -1", s, pointer, octet);
            level = LOG_ERR;
            phase = 1;
        } else if (std::sscanf(m.c_str(), "recv(%ld, 0x%lx,", &s, &pointer) == 2) {
            std::snprintf(expected, sizeof(expected), "recv(%ld, 0x%lx, 64, 0) returned -1", s,
                          pointer);
            level = LOG_WRN;
            phase = 2;
        } else if (std::sscanf(m.c_str(), "listen(%ld,", &s) == 1) {
            std::snprintf(expected, sizeof(expected), "listen(%ld, 5) returned 0", s);
            phase = 3;
        } else {
            log.Problem(where + "unknown line: " + m);
            continue;
        }
        int writer = (int)(s / TAG_FACTOR);
        int index = (int)(s % TAG_FACTOR);
        // Besides the exact text and level, the tag's remainder must fit the call kind, and a
        // connect's address octet must be the writer taken from the tag.
        if (s < 0 || writer >= writers || m != expected || line.level != level ||
            index % 4 != phase || (phase == 1 && octet != writer)) {
            log.Problem(where + "malformed call line: " + m);
            continue;
        }
        long code = level == LOG_ERR ? ErrCode(writer) : level == LOG_WRN ? WarnCode(writer) : 0;
        if (line.code != code)
            log.Problem(where + "code " + std::to_string(line.code) + " instead of " +
                        std::to_string(code));
        // A writer's lines must come in order with no gaps. nextCall then resyncs to index+1, so
        // one lost line is reported once, not on every later line.
        if (index != nextCall[writer])
            log.Problem(where + "writer " + std::to_string(writer) + " line " +
                        std::to_string(index) + " where " + std::to_string(nextCall[writer]) +
                        " was due");
        nextCall[writer] = index + 1;
        // All lines of one writer must carry the first key it showed.
        if (!keySeen[writer]) {
            keySeen[writer] = true;
            keyOf[writer] = line.key;
        } else if (keyOf[writer] != line.key) {
            log.Problem(where + "writer " + std::to_string(writer) + " changed its key");
        }
        log.textLines++;
    }

    for (const LogDumpLine &dump : check.dumpLines) {
        int writer = -1;
        int index = -1;
        std::string where = "line " + std::to_string(dump.number) + ": ";
        // The 12-byte payload fits in a single dump line at offset 0. The writer and index are
        // read from the payload itself, which must be exactly what SendPayload builds for them.
        if (dump.offset != 0 ||
            std::sscanf(dump.bytes.c_str(), "G%2d:I%6d;", &writer, &index) != 2 || writer < 0 ||
            writer >= writers || dump.bytes != SendPayload(writer, index)) {
            log.Problem(where + "unexpected dump: " + dump.bytes);
            continue;
        }
        if (index != nextDump[writer])
            log.Problem(where + "dump of writer " + std::to_string(writer) + " line " +
                        std::to_string(index) + " where " + std::to_string(nextDump[writer]) +
                        " was due");
        nextDump[writer] = index + 4;
        log.dumpLines++;
    }

    // Sends happen at every index i with i % 4 == 0 below lines, which is (lines+3)/4 of them. For
    // 500 lines that is 125, so the last dump leaves nextDump at 500 = 125*4.
    int dumpsPerWriter = (lines + 3) / 4;
    for (int w = 0; w < writers; w++) {
        if (nextCall[w] != lines)
            log.Problem("writer " + std::to_string(w) + " ended at line " +
                        std::to_string(nextCall[w]));
        if (nextDump[w] != dumpsPerWriter * 4)
            log.Problem("writer " + std::to_string(w) + " dumps ended at line " +
                        std::to_string(nextDump[w]));
        // In process mode every thread logs under its child's process id. pids is in child order,
        // so writer w belongs to pids[w / 4]; RunLoad asserts that all 8 children started before
        // calling this.
        if (processMode && keyOf[w] != pids[w / LOAD_THREADS])
            log.Problem("writer " + std::to_string(w) + " not keyed by its process");
        // In thread mode no two of the 32 writers may share a key.
        for (int other = 0; !processMode && other < w; other++) {
            if (keyOf[other] == keyOf[w])
                log.Problem("writers " + std::to_string(other) + " and " + std::to_string(w) +
                            " share a key");
        }
    }
    // Exactly one start and one stop line per key: one per child in process mode, one per thread
    // in thread mode.
    size_t records = processMode ? LOAD_PROCESSES : writers;
    for (auto *counts : {&starts, &stops}) {
        if (counts->size() != records)
            log.Problem("state lines for " + std::to_string(counts->size()) + " keys instead of " +
                        std::to_string(records));
        for (const auto &entry : *counts) {
            if (entry.second != 1)
                log.Problem("key " + std::to_string(entry.first) + " has " +
                            std::to_string(entry.second) + " start or stop lines");
        }
    }
    log.starts = starts.size();
    log.stops = stops.size();
    return log;
}

// The writer processes run the programs given in turn: this one, or this
// one and the build of the other architecture.
void RunLoad(bool processMode, const std::vector<std::string> &programs)
{
    const char *mode = processMode ? "process" : "thread";
    int lines = StressCount(LOAD_LINES);
    std::string dir = MakeScratchDirectory(std::string("load_") + mode +
                                           (programs.size() > 1 ? "_mixed" : ""));
    std::string path = dir + "\\load.log";
    // This process's id and the mode go into the object names, so simultaneous runs do not share
    // the semaphore or the event.
    std::string suffix = std::to_string(GetCurrentProcessId()) + "_" + mode;
    std::string readyName = "tracelog_stress_ready_" + suffix;
    std::string goName = "tracelog_stress_go_" + suffix;
    // The semaphore counts ready children, at most 8. go is a manual-reset event, so one SetEvent
    // releases every waiting thread in every child at once.
    HANDLE ready = CreateSemaphoreA(nullptr, 0, LOAD_PROCESSES, readyName.c_str());
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, goName.c_str());
    ASSERT_TRUE(ready && go);

    std::vector<HANDLE> children;
    std::vector<DWORD> pids;
    for (int p = 0; p < LOAD_PROCESSES; p++) {
        char arguments[768];
        std::snprintf(arguments, sizeof(arguments), "--child %s \"%s\" %d %d %d %s %s", mode,
                      path.c_str(), p, LOAD_THREADS, lines, readyName.c_str(), goName.c_str());
        DWORD pid = 0;
        // Programs are used in turn by child index: with two builds, even children run one and odd
        // children the other, four each.
        HANDLE child = StartProgram(programs[p % programs.size()], arguments, &pid);
        EXPECT_NE(child, nullptr) << "child " << p;
        if (child) {
            children.push_back(child);
            pids.push_back(pid);
        }
    }
    // All writers wait at the start line, so that they really overlap.
    for (size_t p = 0; p < children.size(); p++)
        EXPECT_EQ(WaitForSingleObject(ready, 120000), WAIT_OBJECT_0);
    SetEvent(go);
    std::string failure;
    // Up to ten minutes for all children; the handles are closed before the asserts, so a failing
    // run still releases them.
    bool finished = WaitChildProcesses(children, 600000, &failure);
    CloseHandle(ready);
    CloseHandle(go);
    ASSERT_TRUE(finished) << failure;
    // VerifyLoadLog indexes pids by process, so all 8 must be present.
    ASSERT_EQ(pids.size(), (size_t)LOAD_PROCESSES);

    LogCheck check = CheckLog(path, HostProgramName());
    EXPECT_TRUE(check.Clean()) << DescribeBadLines(check);
    LoadLog log = VerifyLoadLog(check, processMode, pids, lines);
    std::string problems;
    for (const std::string &p : log.problems)
        problems += p + "\n";
    EXPECT_TRUE(log.problems.empty()) << problems;
    size_t writers = LOAD_PROCESSES * LOAD_THREADS;
    EXPECT_EQ(log.textLines, writers * lines);
    EXPECT_EQ(log.dumpLines, writers * ((lines + 3) / 4));
    // Every line in the file must be a verified call, a dump, a start or a stop; anything else
    // would make the count differ.
    EXPECT_EQ(check.lineCount, log.textLines + log.dumpLines + log.starts + log.stops);
    // The lost figure is the number of call and dump lines due minus those that passed every
    // check.
    std::printf("[load %s%s] %d processes x %d threads x %d call lines: %zu lines checked "
                "(%zu call, %zu dump, %zu start/stop), %zu bad, %zu lost\n",
                mode, programs.size() > 1 ? ", x86 and x64" : "", LOAD_PROCESSES, LOAD_THREADS, lines, check.lineCount, log.textLines,
                log.dumpLines, log.starts + log.stops, check.badLines.size(),
                writers * lines + writers * ((lines + 3) / 4) - log.textLines - log.dumpLines);
}

}  // namespace

// --child MODE PATH PROCESS THREADS LINES READY GO
int RunLoadChild(int argc, char **argv)
{
    // argv holds the program, "--child" and the seven values, nine entries in all.
    if (argc != 9)
        return 2;
    bool processMode = std::strcmp(argv[2], "process") == 0;
    const char *path = argv[3];
    int process = std::atoi(argv[4]);
    int threads = std::atoi(argv[5]);
    int lines = std::atoi(argv[6]);
    HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, argv[7]);
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, argv[8]);
    TraceDll &dll = Dll();
    if (!dll.module || !ready || !go || threads < 1 || threads > 64)
        return 3;
    // The fake error handlers are installed before any trace is started.
    TRACE_ERROR_HANDLERS handlers = FakeHandlers();
    if (dll.TraceSetErrorHandlers(&handlers) != 1)
        return 4;
    // Process mode uses one trace for the whole child: started before any thread exists and
    // stopped only after all have been joined.
    if (processMode && dll.TraceStart(path, TRACE_PROCESS) != 1)
        return 5;

    std::vector<LoadWriter> writers(threads);
    std::vector<HANDLE> handles;
    for (int t = 0; t < threads; t++) {
        // writers was sized before any thread was created and is never resized, so each
        // &writers[t] stays valid while its thread runs.
        writers[t] = {process * threads + t, lines, processMode, path, go, 0};
        HANDLE thread = CreateThread(nullptr, 0, RunLoadWriter, &writers[t], 0, nullptr);
        if (!thread)
            return 6;
        handles.push_back(thread);
    }
    // Released only after every thread is created; those threads are already waiting for go.
    ReleaseSemaphore(ready, 1, nullptr);
    int failures = 0;
    for (size_t t = 0; t < handles.size(); t++) {
        if (WaitForSingleObject(handles[t], 600000) != WAIT_OBJECT_0)
            return 7;
        CloseHandle(handles[t]);
        failures += writers[t].failures;
    }
    if (processMode && dll.TraceStop() != 1)
        failures++;
    // Once every trace has been stopped, none may remain active.
    if (dll.TraceActiveCount() != 0)
        failures++;
    // 0 means success; 2 to 7 mark setup steps that failed; otherwise 10 plus the failures, capped
    // at 110.
    return failures == 0 ? 0 : 10 + (failures > 100 ? 100 : failures);
}

TEST(Load, ThreadModeEightProcessesShareOneFile)
{
    RunLoad(false, {SelfPath()});
}

TEST(Load, ProcessModeEightProcessesShareOneFile)
{
    RunLoad(true, {SelfPath()});
}

#ifndef _WIN64
// The x64 build of this program, beside this one in the build folders'
// layout (build/win/bin and build/win64/bin).
std::string X64Program()
{
    std::string self = SelfPath();
    // The folder of this program; the path then climbs two levels and goes into win64\bin.
    std::string folder = self.substr(0, self.find_last_of('\\'));
    return folder + "\\..\\..\\win64\\bin\\stress_tests.exe";
}

// 32-bit and 64-bit writers of one file take turns through the same shared
// lock: four processes of each.
TEST(Load, ThreadModeX86AndX64ProcessesShareOneFile)
{
    // A missing x64 build fails the test instead of quietly running only one architecture.
    ASSERT_NE(GetFileAttributesA(X64Program().c_str()), INVALID_FILE_ATTRIBUTES)
        << X64Program() << ": the x64 build is missing";
    RunLoad(false, {SelfPath(), X64Program()});
}

TEST(Load, ProcessModeX86AndX64ProcessesShareOneFile)
{
    ASSERT_NE(GetFileAttributesA(X64Program().c_str()), INVALID_FILE_ATTRIBUTES)
        << X64Program() << ": the x64 build is missing";
    RunLoad(true, {SelfPath(), X64Program()});
}
#endif
