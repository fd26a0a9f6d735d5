// Faults a trace must survive: its file held by someone else, its folder
// gone, its file made read-only, the DLL unloaded under live traces, and
// no error handlers. In each case only the records written while the
// fault lasts may be lost; every record before and after is in the file.
//
// This program binds its own instance of the DLL (not the shared one of
// the other test programs) because one test unloads and reloads it.
#include <gtest/gtest.h>

#include <cstdio>

#include "fake_socket_layer.h"
#include "log_grammar.h"
#include "log_reader.h"
#include "trace_dll.h"

namespace {

TraceDll g_lib;

TraceDll &Lib()
{
    if (!g_lib.module)
        g_lib.Load();
    return g_lib;
}

// The messages of the text lines, from the level on ("INF: before"), after
// checking that every line is whole.
std::vector<std::string> LoggedMessages(const std::string &path)
{
    LogCheck check = CheckLog(path, HostProgramName());
    EXPECT_TRUE(check.Clean()) << DescribeBadLines(check);
    std::vector<std::string> messages;
    for (const LogTextLine &line : check.textLines) {
        const char *level = line.level == LOG_INF ? "INF: " : line.level == LOG_WRN ? "WRN: "
                                                                                    : "ERR: ";
        std::string text = level + line.message;
        // Start and stop lines carry the time; their first words will do.
        if (line.message.compare(0, 8, "started ") == 0 ||
            line.message.compare(0, 8, "stopped ") == 0)
            text = text.substr(0, text.find(" 0x"));
        if (line.level != LOG_INF)
            text += " [" + std::to_string(line.code) + "]";
        messages.push_back(text);
    }
    return messages;
}

// What the system itself does with a write into a file whose every byte
// another handle has locked: Windows refuses it, Wine lets it through. Tried
// on a file of its own in dir, never on a log.
bool SystemRefusesWriteIntoLockedFile(const std::string &dir)
{
    std::string probe = dir + "\\locked_probe.bin";
    HANDLE holder = CreateFileA(probe.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(holder, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(holder, "x", 1, &written, nullptr);
    OVERLAPPED everything = {};
    EXPECT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &everything));
    HANDLE writer = CreateFileA(probe.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool refused = writer == INVALID_HANDLE_VALUE || !WriteFile(writer, "y", 1, &written, nullptr);
    CloseHandle(writer);
    UnlockFileEx(holder, 0, MAXDWORD, MAXDWORD, &everything);
    CloseHandle(holder);
    DeleteFileA(probe.c_str());
    return refused;
}

// Whether the system refuses to open a read-only file for appending:
// Windows does; Wine running as root does not.
bool SystemRefusesAppendToReadOnlyFile(const std::string &dir)
{
    std::string probe = dir + "\\read_only_probe.bin";
    HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_READONLY, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    HANDLE writer = CreateFileA(probe.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool refused = writer == INVALID_HANDLE_VALUE;
    CloseHandle(writer);
    SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(probe.c_str());
    return refused;
}

class Faults : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(Lib().module, nullptr); }
    void TearDown() override
    {
        while (Lib().TraceStop() == 1) {
        }
        EXPECT_EQ(Lib().TraceActiveCount(), 0);
    }
};

}  // namespace

// Another handle holds the log file: one that shares nothing, or shares
// only reading, shuts the writers out; one that shares reading and writing
// (a viewer following the log) does not.
TEST_F(Faults, FileHeldByAnotherHandle)
{
    struct Case {
        const char *name;
        DWORD access;
        DWORD share;
        bool blocks;
    } cases[] = {
        {"no_sharing", GENERIC_READ | GENERIC_WRITE, 0, true},
        {"readers_only", GENERIC_READ, FILE_SHARE_READ, true},
        {"viewer", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
    };
    for (const Case &c : cases) {
        std::string path = MakeScratchDirectory(std::string("held_") + c.name) + "\\held.log";
        ASSERT_EQ(Lib().TraceStart(path.c_str(), 0), 1);
        EXPECT_EQ(Lib().TraceWrite(0, "before", 0), 1);
        HANDLE holder = CreateFileA(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE) << c.name;
        int expected = c.blocks ? 0 : 1;
        EXPECT_EQ(Lib().TraceWrite(0, "during", 0), expected) << c.name;
        EXPECT_EQ(Lib().TraceWrite(TRACE_HEXDUMP, "dump", 4), expected) << c.name;
        Lib().TraceListen(0, 1, 5);
        CloseHandle(holder);
        EXPECT_EQ(Lib().TraceWrite(0, "after", 0), 1) << c.name;
        Lib().TraceListen(0, 2, 5);
        EXPECT_EQ(Lib().TraceStop(), 1);

        std::vector<std::string> expectedLines = {"INF: started thread", "INF: before"};
        if (!c.blocks) {
            expectedLines.push_back("INF: during");
            expectedLines.push_back("INF: listen(1, 5) returned 0");
        }
        for (const char *line : {"INF: after", "INF: listen(2, 5) returned 0", "INF: stopped thread"})
            expectedLines.push_back(line);
        EXPECT_EQ(LoggedMessages(path), expectedLines) << c.name;
        EXPECT_EQ(CheckLog(path, HostProgramName()).dumpLines.size(), c.blocks ? 0u : 1u);
    }
}

// Another program holds a byte-range lock over the whole file. Our writers
// don't wait for foreign locks: the write is refused by the system (Windows)
// or goes through (Wine, which doesn't enforce such locks on writes). The
// record's result and the file say what the system did, whichever it is.
// Writing goes on once the lock is gone.
TEST_F(Faults, WholeFileLockedByAnotherHandle)
{
    std::string dir = MakeScratchDirectory("locked");
    std::string path = dir + "\\locked.log";
    const bool refused = SystemRefusesWriteIntoLockedFile(dir);
    ASSERT_EQ(Lib().TraceStart(path.c_str(), 0), 1);
    EXPECT_EQ(Lib().TraceWrite(0, "before", 0), 1);
    HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    OVERLAPPED everything = {};
    ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &everything));
    EXPECT_EQ(Lib().TraceWrite(0, "while locked", 0), refused ? 0 : 1);
    std::printf("[locked] this system %s a write into a locked file\n",
                refused ? "refuses" : "allows");
    UnlockFileEx(holder, 0, MAXDWORD, MAXDWORD, &everything);
    CloseHandle(holder);
    EXPECT_EQ(Lib().TraceWrite(0, "after", 0), 1);
    EXPECT_EQ(Lib().TraceStop(), 1);
    std::vector<std::string> expected = {"INF: started thread", "INF: before"};
    if (!refused)
        expected.push_back("INF: while locked");
    expected.push_back("INF: after");
    expected.push_back("INF: stopped thread");
    EXPECT_EQ(LoggedMessages(path), expected);
}

// The folder of the log goes away under a live trace and comes back.
TEST_F(Faults, FolderDeletedAndRecreated)
{
    std::string dir = MakeScratchDirectory("vanishing") + "\\logs";
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    std::string path = dir + "\\trace.log";
    ASSERT_EQ(Lib().TraceStart(path.c_str(), 0), 1);
    EXPECT_EQ(Lib().TraceWrite(0, "before", 0), 1);
    std::vector<std::string> before = {"INF: started thread", "INF: before"};
    EXPECT_EQ(LoggedMessages(path), before);

    ASSERT_TRUE(DeleteFileA(path.c_str()));
    ASSERT_TRUE(RemoveDirectoryA(dir.c_str()));
    EXPECT_EQ(Lib().TraceWrite(0, "while missing", 0), 0);
    EXPECT_EQ(Lib().TraceWrite(TRACE_HEXDUMP, "dump", 4), 0);
    Lib().TraceListen(-1, 1, 5);
    EXPECT_EQ(GetFileAttributesA(dir.c_str()), INVALID_FILE_ATTRIBUTES)
        << "a write must not create the folder";

    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    EXPECT_EQ(Lib().TraceWrite(0, "after", 0), 1);
    Lib().TraceListen(-1, 2, 5);
    EXPECT_EQ(Lib().TraceStop(), 1);
    std::vector<std::string> after = {"INF: after", "ERR: listen(2, 5) returned -1 [0]",
                                      "INF: stopped thread"};
    EXPECT_EQ(LoggedMessages(path), after);
}

// The log file is made read-only while traced. The library checks a
// file's attributes when the name is set, not at every write: writes go
// on as far as the system lets them (Windows refuses them; Wine running as
// root does not), and setting the name again is refused until the file is
// writable once more. The record's result and the file say what the
// system did, whichever it is.
TEST_F(Faults, FileMadeReadOnly)
{
    std::string dir = MakeScratchDirectory("read_only");
    std::string path = dir + "\\trace.log";
    const bool refused = SystemRefusesAppendToReadOnlyFile(dir);
    ASSERT_EQ(Lib().TraceStart(path.c_str(), 0), 1);
    EXPECT_EQ(Lib().TraceWrite(0, "before", 0), 1);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_EQ(Lib().TraceWrite(0, "during", 0), refused ? 0 : 1);
    std::printf("[read-only] this system %s appending to a read-only file\n",
                refused ? "refuses" : "allows");
    EXPECT_EQ(Lib().TraceStart(path.c_str(), 0), 0) << "a read-only target is refused";
    EXPECT_EQ(Lib().TraceSetFileName(path.c_str()), 0);
    char name[MAX_PATH] = "x";
    EXPECT_EQ(Lib().TraceGetFileName(name, sizeof(name)), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(Lib().TraceWrite(0, "without a file", 0), 0);

    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(Lib().TraceSetFileName(path.c_str()), 1);
    EXPECT_EQ(Lib().TraceWrite(0, "after", 0), 1);
    EXPECT_EQ(Lib().TraceStop(), 1);
    EXPECT_EQ(Lib().TraceActiveCount(), 0) << "the refused nested start owes no stop";

    std::vector<std::string> expected = {"INF: started thread", "INF: before"};
    if (!refused)
        expected.push_back("INF: during");
    expected.push_back("INF: after");
    expected.push_back("INF: stopped thread");
    EXPECT_EQ(LoggedMessages(path), expected);
}

namespace {

// How often the fake socket layer's getter ('G') or setter ('S') was
// called on this thread.
int HandlerCalls(char kind)
{
    int calls = 0;
    for (const HandlerEvent &event : ThisThreadLayer().events)
        calls += event.kind == kind ? 1 : 0;
    return calls;
}

// The code last handed to the setter on this thread, -1 when none was.
int LastSet()
{
    int last = -1;
    for (const HandlerEvent &event : ThisThreadLayer().events) {
        if (event.kind == 'S')
            last = event.value;
    }
    return last;
}

}  // namespace

// The DLL is unloaded while a thread trace and a process trace are live
// and a socket layer's handlers are installed, then loaded again: it starts
// from nothing. Only the two abandoned traces' stop lines are missing.
TEST_F(Faults, UnloadWithLiveTracesAndLoadAgain)
{
    std::string path = MakeScratchDirectory("unload") + "\\trace.log";
    TRACE_ERROR_HANDLERS handlers = FakeHandlers();
    ASSERT_EQ(Lib().TraceSetErrorHandlers(&handlers), 1);
    ASSERT_EQ(Lib().TraceStart(path.c_str(), 0), 1);
    EXPECT_EQ(Lib().TraceWrite(0, "thread line", 0), 1);
    ASSERT_EQ(Lib().TraceStart(path.c_str(), TRACE_PROCESS), 1);
    EXPECT_EQ(Lib().TraceWrite(0, "process line", 0), 1);
    ThisThreadLayer().code = 10054;
    Lib().TraceListen(-1, 1, 5); // leaves 10054 saved for this thread
    EXPECT_EQ(Lib().TraceActiveCount(), 2);

    g_lib.Unload();
    EXPECT_EQ(GetModuleHandleA(TRACE_DLL_NAME), nullptr) << "the DLL must really go";
    ASSERT_NE(Lib().module, nullptr);

    EXPECT_EQ(Lib().TraceActiveCount(), 0);
    EXPECT_EQ(Lib().TraceGetFlags(), 0u);
    char name[MAX_PATH] = "x";
    EXPECT_EQ(Lib().TraceGetFileName(name, sizeof(name)), 0);
    EXPECT_EQ(Lib().TraceWrite(0, "nobody's", 0), 0);
    EXPECT_EQ(Lib().TraceStop(), 0);
    ThisThreadLayer().events.clear();
    ASSERT_EQ(Lib().TraceStart(path.c_str(), 0), 1);
    Lib().TraceListen(-1, 3, 5);
    EXPECT_EQ(HandlerCalls('G'), 0)
        << "the handlers went with the old instance, and its saved codes";
    EXPECT_EQ(HandlerCalls('S'), 0);
    EXPECT_EQ(Lib().TraceStop(), 1);
    EXPECT_EQ(Lib().TraceActiveCount(), 0);

    std::vector<std::string> expected = {
        "INF: started thread", "INF: thread line", "INF: started process", "INF: process line",
        "ERR: listen(1, 5) returned -1 [10054]", "INF: started thread", "ERR: listen(3, 5) returned -1 [0]", "INF: stopped thread"};
    EXPECT_EQ(LoggedMessages(path), expected);
}

namespace {

struct NoHandlerRun {
    TraceDll *lib;
    std::string path;
};

DWORD WINAPI FailOnFreshThread(void *context)
{
    NoHandlerRun *run = (NoHandlerRun *)context;
    run->lib->TraceStart(run->path.c_str(), 0);
    run->lib->TraceConnect(-1, 9, nullptr, 0);
    run->lib->TraceStop();
    return 0;
}

}  // namespace

// The socket layer installs no getter, no setter, or neither. No line is
// lost: without a getter a failed call's line carries the last code saved
// on its own thread (0 on a thread that never saved one); without a setter
// the caller's code is simply left alone.
TEST_F(Faults, ErrorHandlersMissing)
{
    std::string path = MakeScratchDirectory("no_handlers") + "\\trace.log";
    struct Case {
        const char *what;
        bool getter;
        bool setter;
        int getterCode;
        const char *line;
        int setTo;  // code handed to the setter, -1 when it must not be called
    } cases[] = {
        {"both", true, true, 10054, "ERR: connect(1, 0x0 [NULL], 0) returned -1 [10054]", 10054},
        {"neither", false, false, 10061, "ERR: connect(1, 0x0 [NULL], 0) returned -1 [10054]", -1},
        {"getter only", true, false, 11001, "WRN: connect(1, 0x0 [NULL], 0) returned -1 [11001]",
         -1},
        {"setter only", false, true, 10022, "WRN: connect(1, 0x0 [NULL], 0) returned -1 [11001]",
         11001},
    };
    ASSERT_EQ(Lib().TraceStart(path.c_str(), 0), 1);
    std::vector<std::string> expected = {"INF: started thread"};
    for (const Case &c : cases) {
        TRACE_ERROR_HANDLERS handlers = FakeHandlers(c.getter, c.setter);
        ASSERT_EQ(Lib().TraceSetErrorHandlers(&handlers), 1);
        ThisThreadLayer().events.clear();
        ThisThreadLayer().code = c.getterCode;
        Lib().TraceConnect(-1, 1, nullptr, 0);
        EXPECT_EQ(HandlerCalls('G'), c.getter ? 1 : 0) << c.what;
        EXPECT_EQ(HandlerCalls('S'), c.setter ? 1 : 0) << c.what;
        EXPECT_EQ(LastSet(), c.setTo) << c.what;
        expected.push_back(c.line);
    }
    TRACE_ERROR_HANDLERS none = {nullptr, nullptr};
    ASSERT_EQ(Lib().TraceSetErrorHandlers(&none), 1);
    NoHandlerRun run = {&Lib(), path};
    EXPECT_EQ(Lib().TraceStop(), 1);
    HANDLE thread = CreateThread(nullptr, 0, FailOnFreshThread, &run, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, 60000);
    CloseHandle(thread);

    expected.push_back("INF: stopped thread");
    expected.push_back("INF: started thread");
    expected.push_back("ERR: connect(9, 0x0 [NULL], 0) returned -1 [0]");
    expected.push_back("INF: stopped thread");
    EXPECT_EQ(LoggedMessages(path), expected);
}
