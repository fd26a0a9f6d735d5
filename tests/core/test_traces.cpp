// Starting, nesting and stopping traces; thread and process keys; the record
// table; the version query.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core_support.h"
#include "fake_socket_layer.h"

namespace {

using Traces = TraceFixture;

// The text after the level of every line in the file ("" for a dump line).
std::vector<std::string> Messages(const std::string &path)
{
    // A line that ParseLogTextLine rejects, such as a dump line or a line with another program
    // name, still takes a slot as an empty string. That keeps each index in the result equal to
    // the line's position in the file.
    std::vector<std::string> messages;
    for (const std::string &line : ReadLogLines(path)) {
        LogTextLine text;
        messages.push_back(ParseLogTextLine(line, HostProgramName(), &text) ? TextFromLevel(text)
                                                                            : "");
    }
    return messages;
}

// Every line is a text line of the given key.
void ExpectWholeLinesOfKey(const std::vector<std::string> &lines, DWORD key)
{
    // ASSERT_TRUE in a void helper returns only from this helper, so the test goes on after a
    // malformed line. EXPECT_EQ reports every line whose key differs.
    for (const std::string &line : lines) {
        LogTextLine text;
        ASSERT_TRUE(ParseLogTextLine(line, HostProgramName(), &text)) << line;
        EXPECT_EQ(text.key, key);
    }
}

bool StartsWith(const std::string &text, const std::string &head)
{
    // If text is shorter than head, compare() takes the whole of text and finds it unequal, so the
    // result is false. An empty head always matches.
    return text.compare(0, head.size(), head) == 0;
}

TEST_F(Traces, NestedStartsShareOneRecordUntilTheLastStop)
{
    // The record lives from the first start to the matching last stop. Only the outer start writes
    // a started line, and only the final stop writes a stopped line.
    EXPECT_EQ(Dll().TraceActiveCount(), 0);
    ASSERT_EQ(Dll().TraceStart(path.c_str(), 0x10), 1);
    EXPECT_EQ(Dll().TraceActiveCount(), 1);
    EXPECT_EQ(Dll().TraceGetFlags(), 0x10u);

    // A nested start only counts; its flags replace the old ones (0 means
    // the default) and it writes nothing.
    ASSERT_EQ(Dll().TraceStart(nullptr, 0), 1);
    EXPECT_EQ(Dll().TraceActiveCount(), 1);
    EXPECT_EQ(Dll().TraceGetFlags(), TRACE_HEXDUMP);

    EXPECT_EQ(Dll().TraceStop(), 1);
    EXPECT_EQ(Dll().TraceActiveCount(), 1);
    EXPECT_EQ(Dll().TraceGetFlags(), TRACE_HEXDUMP);
    // After the inner stop the file holds just the start line, so the inner stop wrote no stopped
    // line.
    EXPECT_EQ(ReadLogLines(path).size(), 1u);

    EXPECT_EQ(Dll().TraceStop(), 1);
    EXPECT_EQ(Dll().TraceActiveCount(), 0);
    // With no record left the getter gives 0, and a further stop with nothing to end returns 0.
    EXPECT_EQ(Dll().TraceGetFlags(), 0u);
    EXPECT_EQ(Dll().TraceStop(), 0);

    std::vector<std::string> messages = Messages(path);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(StartsWith(messages[0], "INF: started thread "));
    EXPECT_TRUE(StartsWith(messages[1], "INF: stopped thread "));
}

TEST_F(Traces, NestedStartWithANameSwitchesTheFileWithoutAStartLine)
{
    // The nested start redirects output to second.log. The first file keeps only its start line,
    // and both the written text and the stop line land in the new file.
    std::string second = dir + "\\second.log";
    ASSERT_EQ(Dll().TraceStart(path.c_str(), 0), 1);
    ASSERT_EQ(Dll().TraceStart(second.c_str(), 0), 1);
    EXPECT_EQ(Dll().TraceWrite(0, "moved", 0), 1);
    EXPECT_EQ(Dll().TraceStop(), 1);
    EXPECT_EQ(Dll().TraceStop(), 1);

    EXPECT_EQ(Messages(path).size(), 1u);
    std::vector<std::string> messages = Messages(second);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "INF: moved");
    EXPECT_TRUE(StartsWith(messages[1], "INF: stopped thread "));
}

TEST_F(Traces, ThreadTraceBelongsToItsThreadAlone)
{
    // KeyText renders the id the way it appears in the log lines, so it can be matched inside the
    // start and stop messages.
    std::string key = KeyText(GetCurrentThreadId());
    ASSERT_EQ(Dll().TraceStart(path.c_str(), 0), 1);
    int otherFlags = -1, otherWrite = -1, otherStop = -1;
    // The other thread has no record of its own in thread mode. Its getter gives 0, and its write
    // and stop both return 0, so it cannot end this thread's trace.
    RunOnThread([&] {
        otherFlags = (int)Dll().TraceGetFlags();
        otherWrite = Dll().TraceWrite(0, "from another thread", 0);
        otherStop = Dll().TraceStop();
    });
    EXPECT_EQ(otherFlags, 0);
    EXPECT_EQ(otherWrite, 0);
    EXPECT_EQ(otherStop, 0);
    EXPECT_EQ(Dll().TraceWrite(0, "own", 0), 1);
    EXPECT_EQ(Dll().TraceStop(), 1);

    std::vector<std::string> lines = ReadLogLines(path);
    // There are three lines: start, "own" and stop. The write from the other thread left nothing.
    ASSERT_EQ(lines.size(), 3u);
    ExpectWholeLinesOfKey(lines, GetCurrentThreadId());
    LogTextLine start, stop;
    ParseLogTextLine(lines[0], HostProgramName(), &start);
    ParseLogTextLine(lines[2], HostProgramName(), &stop);
    EXPECT_TRUE(StartsWith(start.message, "started thread 0x" + key + " trace on ")) << lines[0];
    EXPECT_TRUE(StartsWith(stop.message, "stopped thread 0x" + key + " trace on ")) << lines[2];
}

TEST_F(Traces, ProcessTraceIsSharedByEveryThread)
{
    std::string key = KeyText(GetCurrentProcessId());
    // With TRACE_PROCESS the record is keyed by the process id, so another thread sees the same
    // flags and its write lands in the same file.
    ASSERT_EQ(Dll().TraceStart(path.c_str(), TRACE_PROCESS), 1);
    EXPECT_EQ(Dll().TraceGetFlags(), TRACE_HEXDUMP); // the mode bit is not kept
    DWORD otherFlags = 0;
    int otherWrite = 0;
    RunOnThread([&] {
        otherFlags = Dll().TraceGetFlags();
        otherWrite = Dll().TraceWrite(0, "from another thread", 0);
    });
    EXPECT_EQ(otherFlags, TRACE_HEXDUMP);
    EXPECT_EQ(otherWrite, 1);
    EXPECT_EQ(Dll().TraceStop(), 1);
    EXPECT_EQ(Dll().TraceActiveCount(), 0);

    std::vector<std::string> lines = ReadLogLines(path);
    ASSERT_EQ(lines.size(), 3u);
    ExpectWholeLinesOfKey(lines, GetCurrentProcessId());
    // The other thread's line also carries the process id as its key, as ExpectWholeLinesOfKey
    // checked just above.
    EXPECT_EQ(LineFromLevel(lines[1]), "INF: from another thread");
    EXPECT_TRUE(StartsWith(LineFromLevel(lines[0]), "INF: started process 0x" + key + " trace on "));
    EXPECT_TRUE(StartsWith(LineFromLevel(lines[2]), "INF: stopped process 0x" + key + " trace on "));

    // The last stop returned the library to thread mode.
    std::string after = dir + "\\after.log";
    ASSERT_EQ(Dll().TraceStart(after.c_str(), 0), 1);
    EXPECT_EQ(Dll().TraceStop(), 1);
    std::vector<std::string> afterMessages = Messages(after);
    ASSERT_EQ(afterMessages.size(), 2u);
    // A plain start after the process trace has ended is keyed by the thread id again.
    EXPECT_TRUE(StartsWith(afterMessages[0], "INF: started thread 0x" + KeyText(GetCurrentThreadId())));
}

TEST_F(Traces, SetFlagsSwitchesToProcessModeEvenWithoutARecord)
{
    // With no record, TraceSetFlags returns 0, yet it still switches the library to process mode
    // for the start that follows.
    EXPECT_EQ(Dll().TraceSetFlags(TRACE_PROCESS), 0u);
    ASSERT_EQ(Dll().TraceStart(path.c_str(), 0), 1); // keyed by the process now
    EXPECT_EQ(Dll().TraceStop(), 1);
    std::vector<std::string> messages = Messages(path);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(StartsWith(messages[0], "INF: started process 0x" + KeyText(GetCurrentProcessId())));
}

TEST_F(Traces, SwitchingTheModeHidesTheThreadRecordUntilItSwitchesBack)
{
    ASSERT_EQ(Dll().TraceStart(path.c_str(), 0x10), 1);
    // The thread record holds 0x10. Switching to process mode hides it, so with no process record
    // the getter gives 0 and a write is refused.
    EXPECT_EQ(Dll().TraceSetFlags(TRACE_PROCESS | 0x20), 0u);
    EXPECT_EQ(Dll().TraceGetFlags(), 0u);
    EXPECT_EQ(Dll().TraceWrite(0, "lost", 0), 0);

    std::string processLog = dir + "\\process.log";
    ASSERT_EQ(Dll().TraceStart(processLog.c_str(), 0), 1);
    // The count is 2 because the hidden thread record and the new process record both occupy the
    // table.
    EXPECT_EQ(Dll().TraceActiveCount(), 2);
    EXPECT_EQ(Dll().TraceStop(), 1); // destroys the process record, back to thread mode
    EXPECT_EQ(Dll().TraceActiveCount(), 1);
    // The thread record, visible again, still has 0x10. The 0x20 passed alongside TRACE_PROCESS
    // was not stored in it.
    EXPECT_EQ(Dll().TraceGetFlags(), 0x10u);
    EXPECT_EQ(Dll().TraceStop(), 1);
    // path got only its start and stop lines, and the refused "lost" write is absent.
    EXPECT_EQ(Messages(path).size(), 2u);
    std::vector<std::string> processMessages = Messages(processLog);
    ASSERT_EQ(processMessages.size(), 2u);
    EXPECT_TRUE(StartsWith(processMessages[0], "INF: started process "));
}

// TraceSetFlags on a live thread trace, a fresh one for each row: the
// flags it hands back (the ones before), the mask it stores (without
// TRACE_OVERWRITE and TRACE_PROCESS; 0 means TRACE_HEXDUMP), the switch to
// process mode, and which call lines the new flags let through.
TEST_F(Traces, SetFlagsOnALiveTrace)
{
    // BEFORE lets through the start and stop lines and both connect lines, as the TRACE_HEXDUMP
    // row shows. It is restored before each stop so that the stopped line is always written.
    const DWORD BEFORE = TRACE_HEXDUMP | 0x20;
    struct Row {
        DWORD set;
        DWORD stored;     // what TraceGetFlags gives afterwards
        bool processMode; // the library switched: the thread's own trace is hidden
        bool succeeded;   // a successful call's line is written
        bool failed;      // a failed call's line is written
    } rows[] = {
        {0, TRACE_HEXDUMP, false, true, true},
        {TRACE_HEXDUMP, TRACE_HEXDUMP, false, true, true},
        {TRACE_OVERWRITE, TRACE_HEXDUMP, false, true, true},
        {TRACE_OVERWRITE | TRACE_HEXDUMP, TRACE_HEXDUMP, false, true, true},
        {TRACE_OVERWRITE | TRACE_ERRORS, TRACE_ERRORS, false, false, true},
        {TRACE_ERRORS, TRACE_ERRORS, false, false, true},
        {TRACE_WARNINGS | TRACE_HEXDUMP, TRACE_WARNINGS | TRACE_HEXDUMP, false, false, true},
        {TRACE_SUSPEND | TRACE_HEXDUMP, TRACE_SUSPEND | TRACE_HEXDUMP, false, false, false},
        {0x10, 0x10, false, true, true},
        {TRACE_PROCESS, 0, true, false, false},
        {TRACE_PROCESS | TRACE_ERRORS | TRACE_OVERWRITE, 0, true, false, false},
    };
    // The first connect returns 0 on socket 1. The second returns -1 on socket 2, and the library
    // logs it as ERR with the fake layer's code in brackets.
    const std::string succeeded = "INF: connect(1, 0x0 [NULL], 16) returned 0";
    const std::string failed = "ERR: connect(2, 0x0 [NULL], 16) returned -1 [10054]";
    InstallHandlers(true, false);
    // Set once, since every row uses the same failure code.
    ThisThreadLayer().code = 10054;
    for (const Row &row : rows) {
        SCOPED_TRACE("TraceSetFlags(" + Hex(row.set) + ")");
        // Each row gets its own log, named by row.set in hex, so no row reads another row's lines.
        std::string log = dir + "\\set_" + KeyText(row.set) + ".log";
        ASSERT_EQ(Dll().TraceStart(log.c_str(), BEFORE), 1);
        // SetFlags hands back the flags the visible record had. Rows that switch to process mode
        // get 0 instead of BEFORE.
        EXPECT_EQ(Dll().TraceSetFlags(row.set), row.processMode ? 0u : BEFORE);
        EXPECT_EQ(Dll().TraceGetFlags(), row.stored);
        // In process-mode rows no process record exists yet, so these connects go nowhere. That is
        // why those rows expect no call lines.
        Dll().TraceConnect(0, 1, nullptr, 16);
        Dll().TraceConnect(-1, 2, nullptr, 16);
        if (row.processMode) {
            // A start now makes the process's trace; its last stop ends
            // process mode and the thread finds its own trace again.
            std::string processLog = dir + "\\process.log";
            ASSERT_EQ(Dll().TraceStart(processLog.c_str(), 0), 1);
            ASSERT_EQ(Dll().TraceStop(), 1);
            std::vector<std::string> processLines = Messages(processLog);
            ASSERT_FALSE(processLines.empty());
            EXPECT_TRUE(StartsWith(processLines[0], "INF: started process 0x")) << processLines[0];
            DeleteFileA(processLog.c_str());
        }
        // Back to the flags before, which lets the stop line through.
        EXPECT_EQ(Dll().TraceSetFlags(BEFORE), row.processMode ? BEFORE : row.stored);
        EXPECT_EQ(Dll().TraceStop(), 1);

        std::vector<std::string> messages = Messages(log);
        ASSERT_GE(messages.size(), 2u);
        EXPECT_TRUE(StartsWith(messages.front(), "INF: started thread ")) << messages.front();
        EXPECT_TRUE(StartsWith(messages.back(), "INF: stopped thread ")) << messages.back();
        // With the start and stop lines stripped, what remains are the call lines the row's flags
        // let through, in call order.
        std::vector<std::string> calls(messages.begin() + 1, messages.end() - 1);
        std::vector<std::string> expected;
        if (row.succeeded)
            expected.push_back(succeeded);
        if (row.failed)
            expected.push_back(failed);
        EXPECT_EQ(calls, expected);
    }
    RemoveHandlers();
}

TEST_F(Traces, OverwriteEmptiesTheFileOnlyForANewTrace)
{
    FILE *old = std::fopen(path.c_str(), "wb");
    ASSERT_NE(old, nullptr);
    std::fputs("old line\r\n", old);
    std::fclose(old);

    // The first start with TRACE_OVERWRITE empties the file, removing "old line". The nested start
    // with the same bit only replaces the flags, so the start line survives.
    ASSERT_EQ(Dll().TraceStart(path.c_str(), TRACE_OVERWRITE), 1);
    EXPECT_EQ(Dll().TraceGetFlags(), TRACE_HEXDUMP); // the bit is not kept
    ASSERT_EQ(Dll().TraceStart(path.c_str(), TRACE_OVERWRITE | 0x10), 1);
    EXPECT_EQ(Dll().TraceGetFlags(), 0x10u);
    EXPECT_EQ(Dll().TraceStop(), 1);
    EXPECT_EQ(Dll().TraceStop(), 1);

    std::vector<std::string> messages = Messages(path);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(StartsWith(messages[0], "INF: started thread "));
    EXPECT_TRUE(StartsWith(messages[1], "INF: stopped thread "));
}

// A thread that starts a trace, reports, and holds it until released.
struct Holder {
    std::string path;
    // ready and release are manual-reset events. started and stopped stay -1 until the holder's
    // thread sets them.
    HANDLE ready = nullptr;
    HANDLE release = nullptr;
    HANDLE thread = nullptr;
    int started = -1;
    int stopped = -1;
};

DWORD WINAPI HoldTrace(void *argument)
{
    Holder *holder = static_cast<Holder *>(argument);
    // The trace starts on the holder's own thread, so each holder gets a separate thread record in
    // the table.
    holder->started = Dll().TraceStart(holder->path.c_str(), TRACE_SUSPEND);
    SetEvent(holder->ready);
    WaitForSingleObject(holder->release, INFINITE);
    holder->stopped = Dll().TraceStop();
    return 0;
}

void BeginHolding(Holder *holder, const std::string &path)
{
    holder->path = path;
    holder->ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    holder->release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Each thread reserves only 64 KiB of stack, which keeps the hundreds of threads this table
    // test creates small in address space.
    holder->thread = CreateThread(nullptr, 64 * 1024, HoldTrace, holder,
                                  STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(holder->thread, nullptr);
    // Waiting on ready makes started readable on return and starts the holders one after another.
    WaitForSingleObject(holder->ready, INFINITE);
}

void EndHolding(Holder *holder)
{
    // The stop has to run on the holder's thread, since a thread's record answers only to that
    // thread. Joining the thread makes stopped readable.
    SetEvent(holder->release);
    WaitForSingleObject(holder->thread, INFINITE);
    CloseHandle(holder->thread);
    CloseHandle(holder->ready);
    CloseHandle(holder->release);
}

TEST_F(Traces, TableHolds256TracesAndReusesAFreedSlot)
{
    // There are two extra holders: one that is refused when the table is full and one that takes
    // the slot freed by holder 100.
    std::vector<Holder> holders(TRACE_MAX_RECORDS + 2);
    for (int i = 0; i < TRACE_MAX_RECORDS; i++) {
        BeginHolding(&holders[i], path);
        EXPECT_EQ(holders[i].started, 1) << "thread " << i;
    }
    EXPECT_EQ(Dll().TraceActiveCount(), TRACE_MAX_RECORDS);

    Holder &refused = holders[TRACE_MAX_RECORDS];
    BeginHolding(&refused, path);
    // A refused start returns 0 and does not raise the count. Its later stop also returns 0,
    // because that thread owns no record.
    EXPECT_EQ(refused.started, 0);
    EXPECT_EQ(Dll().TraceActiveCount(), TRACE_MAX_RECORDS);
    EndHolding(&refused);
    EXPECT_EQ(refused.stopped, 0);

    EndHolding(&holders[100]);
    EXPECT_EQ(holders[100].stopped, 1);
    EXPECT_EQ(Dll().TraceActiveCount(), TRACE_MAX_RECORDS - 1);

    Holder &reuser = holders[TRACE_MAX_RECORDS + 1];
    BeginHolding(&reuser, path);
    EXPECT_EQ(reuser.started, 1);
    EXPECT_EQ(Dll().TraceActiveCount(), TRACE_MAX_RECORDS);
    EndHolding(&reuser);
    EXPECT_EQ(reuser.stopped, 1);

    for (int i = 0; i < TRACE_MAX_RECORDS; i++) {
        if (i == 100)
            continue;
        EndHolding(&holders[i]);
        EXPECT_EQ(holders[i].stopped, 1) << "thread " << i;
    }
    EXPECT_EQ(Dll().TraceActiveCount(), 0);
}

TEST_F(Traces, NestedStartWithARefusedNameOwesNoStop)
{
    ASSERT_EQ(Dll().TraceStart(path.c_str(), 0x10), 1);
    // A nested start with a name the library refuses returns 0 and adds no nesting level. It keeps
    // the flags but detaches the file.
    EXPECT_EQ(Dll().TraceStart("run.exe", 0), 0);
    EXPECT_EQ(Dll().TraceActiveCount(), 1);
    EXPECT_EQ(Dll().TraceGetFlags(), 0x10u); // flags unchanged
    char name[64] = "untouched";
    // With no file set, TraceGetFileName returns 0 and empties the buffer.
    EXPECT_EQ(Dll().TraceGetFileName(name, sizeof(name)), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(Dll().TraceWrite(0, "lost", 0), 0);

    EXPECT_EQ(Dll().TraceStop(), 1); // the one stop owed ends the trace
    EXPECT_EQ(Dll().TraceActiveCount(), 0);
    EXPECT_EQ(Dll().TraceStop(), 0);
    std::vector<std::string> messages = Messages(path);
    ASSERT_EQ(messages.size(), 1u);  // no file left for the stop line
    EXPECT_TRUE(StartsWith(messages[0], "INF: started thread "));
}

TEST_F(Traces, FirstStartWithARefusedNameStillCreatesTheRecord)
{
    // A first start with a refused name returns 0, yet the record exists with the default flags.
    EXPECT_EQ(Dll().TraceStart("X.DLL", 0), 0);
    EXPECT_EQ(Dll().TraceActiveCount(), 1);
    EXPECT_EQ(Dll().TraceGetFlags(), TRACE_HEXDUMP);

    // This start nests inside the record already made, so it writes no start line and only sets
    // the file. The file still does not exist afterwards.
    ASSERT_EQ(Dll().TraceStart(path.c_str(), 0), 1); // nests: no start line
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(Dll().TraceStop(), 1);
    EXPECT_EQ(Dll().TraceActiveCount(), 1);
    EXPECT_FALSE(FileExists(path));
    // Only the final stop writes, so the file is created holding just the stopped line.
    EXPECT_EQ(Dll().TraceStop(), 1);
    EXPECT_EQ(Dll().TraceActiveCount(), 0);

    std::vector<std::string> messages = Messages(path);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(StartsWith(messages[0], "INF: stopped thread "));
}

TEST(Version, DllGetVersion)
{
    // DLLVERSIONINFO is 20 bytes; the 32-byte DLLVERSIONINFO2 is refused.
    DWORD info[8];
    // Filling with 0xA5 shows which DWORDs the call writes. Fields 1 to 4 change, and field 5
    // keeps the filler.
    std::memset(info, 0xA5, sizeof(info));
    // info[0] is the structure size that the caller supplies.
    info[0] = 20;
    EXPECT_EQ(Dll().DllGetVersion(info), 0);
    EXPECT_EQ(info[1], 9u);
    EXPECT_EQ(info[2], 5u);
    EXPECT_EQ(info[3], 9530u);
    EXPECT_EQ(info[4], 1u);
    EXPECT_EQ(info[5], 0xA5A5A5A5u);

    std::memset(info, 0xA5, sizeof(info));
    info[0] = 32;
    // With size 32 the call fails with a code that has the high bit set, and it writes no field.
    EXPECT_EQ((DWORD)Dll().DllGetVersion(info), 0x80000003u);
    for (int i = 1; i < 8; i++)
        EXPECT_EQ(info[i], 0xA5A5A5A5u) << "field " << i;

    // A null pointer is refused with a different failure code.
    EXPECT_EQ((DWORD)Dll().DllGetVersion(nullptr), 0x80000005u);
}

}  // namespace
