// A co-tenant of the same user that keeps one log file's writer lock passing
// between two of its own live threads, never freeing it: every call that
// writes to that file returns within the library's bound and reports what it
// could not write, and a thread tracing to another file is not held up at
// all, not even while the first thread is inside TraceStart.
#include <gtest/gtest.h>

#include <string>

#include "log_reader.h"
#include "trace_dll.h"
#include "co_tenant.h"

namespace
{

// Two waits for a turn (one batch before the caller's own, then its own),
// with room to spare.
const DWORD CALL_BOUND_MS = 10000;

WRITER_LOCK *LockOfFile(const std::string &path)
{
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    WRITER_LOCK *lock = FindWriterLock(file, path.c_str());
    CloseHandle(file);
    return lock;
}

// The calls of a thread tracing into the blocked file: each one's result
// and time.
struct BlockedCalls {
    std::string path;
    HANDLE inStart;
    int startResult, writeResult, stopResult;
    DWORD longestMs;
};

DWORD Timed(DWORD *longest, DWORD start)
{
    DWORD spent = GetTickCount() - start;
    if (spent > *longest)
        *longest = spent;
    return spent;
}

DWORD WINAPI TraceIntoBlockedFile(LPVOID parameter)
{
    BlockedCalls *calls = (BlockedCalls *)parameter;
    TraceDll &dll = Dll();
    SetEvent(calls->inStart);
    DWORD start = GetTickCount();
    calls->startResult = dll.TraceStart(calls->path.c_str(), 0);
    Timed(&calls->longestMs, start);
    start = GetTickCount();
    calls->writeResult = dll.TraceWrite(0, "blocked line", 0);
    Timed(&calls->longestMs, start);
    start = GetTickCount();
    calls->stopResult = dll.TraceStop();
    Timed(&calls->longestMs, start);
    return 0;
}

TEST(CoTenant, CallsOnTheBlockedFileAreBoundedAndOtherFilesGoOn)
{
    ASSERT_TRUE(AttachWriterLocks());
    ASSERT_NE(Dll().module, nullptr);
    std::string folder = MakeScratchDirectory("CoTenant");
    std::string blocked = folder + "\\blocked.log";
    WRITER_LOCK *lock = LockOfFile(blocked);
    // Another file, whose lock is another word. Both files stay: a new file
    // would be another identity.
    std::string other;
    for (int i = 0; other.empty() || LockOfFile(other) == lock; i++)
        other = folder + "\\other" + std::to_string(i) + ".log";

    CoTenant tenant;
    StartCoTenant(&tenant, lock, 300);
    BlockedCalls calls = {blocked, CreateEventA(nullptr, TRUE, FALSE, nullptr), -1, -1, -1, 0};
    HANDLE thread = CreateThread(nullptr, 0, TraceIntoBlockedFile, &calls, 0, nullptr);
    WaitForSingleObject(calls.inStart, INFINITE);
    Sleep(500); // well inside its TraceStart, waiting to write the start line

    TraceDll &dll = Dll();
    DWORD start = GetTickCount();
    ASSERT_EQ(dll.TraceStart(other.c_str(), 0), 1);
    int written = 0;
    for (int i = 0; i < 20; i++)
        written += dll.TraceWrite(0, "other line", 0);
    EXPECT_EQ(dll.TraceStop(), 1);
    DWORD otherMs = GetTickCount() - start;

    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(calls.inStart);
    StopCoTenant(&tenant);

    std::printf("[co-tenant] longest call on the blocked file %lu ms; 22 calls on another file "
                "took %lu ms\n",
                (unsigned long)calls.longestMs, (unsigned long)otherMs);
    EXPECT_LE(calls.longestMs, CALL_BOUND_MS);
    EXPECT_EQ(calls.startResult, 1) << "the trace starts; only its line could not be written";
    EXPECT_EQ(calls.writeResult, 0) << "a record that could not be written says so";
    EXPECT_EQ(calls.stopResult, 1);
    EXPECT_EQ(ReadFileBytes(blocked), "") << "nothing written past the co-tenant's lock";
    EXPECT_EQ(written, 20);
    EXPECT_EQ(ReadLogLines(other).size(), 22u);
    // Far less than one wait for the blocked file's turn.
    EXPECT_LT(otherMs, 2000u);
}

} // namespace
