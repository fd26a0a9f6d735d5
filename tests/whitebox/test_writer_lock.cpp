// The shared writer lock: it excludes, it is found by the file and not by
// the spelling of its path, a live holder is never overtaken however slow,
// a holder that is gone is replaced at once, and whatever the holders do a
// waiter's wait is bounded.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "log_file.h"
#include "log_output.h"
#include "co_tenant.h"
#include "writer_lock.h"

namespace
{

std::string ScratchFile(const char *name)
{
    char folder[MAX_PATH];
    GetTempPathA(sizeof(folder), folder);
    std::string path = std::string(folder) + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(file);
    return path;
}

WRITER_LOCK *LockOf(const std::string &path)
{
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    WRITER_LOCK *lock = FindWriterLock(file, path.c_str());
    CloseHandle(file);
    return lock;
}

LONGLONG OwnId()
{
    return HolderId(GetCurrentProcessId(), GetCurrentThreadId());
}

const DWORD LONG_BUDGET_MS = 20000;

bool Take(WRITER_LOCK *lock, DWORD budgetMs = LONG_BUDGET_MS)
{
    BOUNDED_WAIT wait;
    StartBoundedWait(&wait, budgetMs);
    return TakeWriterLock(lock, &wait);
}

struct Holder {
    WRITER_LOCK *lock;
    HANDLE taken;   // set once the holder has the lock
    HANDLE release; // the holder gives the lock back when this is set (null: never)
    volatile LONG done;
};

DWORD WINAPI HolderMain(LPVOID parameter)
{
    Holder *holder = (Holder *)parameter;
    Take(holder->lock);
    InterlockedExchange(&holder->done, 1);
    SetEvent(holder->taken);
    if (holder->release) {
        WaitForSingleObject(holder->release, INFINITE);
        GiveWriterLock(holder->lock);
    }
    return 0;
}

HANDLE StartHolder(Holder *holder, WRITER_LOCK *lock, bool releases)
{
    holder->lock = lock;
    holder->taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    holder->release = releases ? CreateEventA(nullptr, TRUE, FALSE, nullptr) : nullptr;
    holder->done = 0;
    return CreateThread(nullptr, 0, HolderMain, holder, 0, nullptr);
}

void EndHolder(Holder *holder, HANDLE thread)
{
    if (holder->release)
        SetEvent(holder->release);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(holder->taken);
    if (holder->release)
        CloseHandle(holder->release);
}

class WriterLock : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(AttachWriterLocks()); }
};

TEST_F(WriterLock, SameFileSameLockWhateverThePathSpelling)
{
    std::string path = ScratchFile("kn9_writer_lock.log");
    std::string upper = path;
    for (char &c : upper)
        c = (char)toupper((unsigned char)c);
    EXPECT_EQ(LockOf(path), LockOf(upper));
    DeleteFileA(path.c_str());
}

TEST_F(WriterLock, SecondWriterWaitsForTheFirst)
{
    std::string path = ScratchFile("kn9_writer_lock_wait.log");
    WRITER_LOCK *lock = LockOf(path);
    Holder first, second;
    HANDLE firstThread = StartHolder(&first, lock, true);
    WaitForSingleObject(first.taken, INFINITE);
    HANDLE secondThread = StartHolder(&second, lock, true);
    // The second writer must still be waiting while the first holds on.
    Sleep(200);
    EXPECT_EQ(second.done, 0);
    EXPECT_EQ(lock->waiting, 1);
    SetEvent(first.release);
    WaitForSingleObject(second.taken, INFINITE);
    EXPECT_EQ(second.done, 1);
    EXPECT_EQ(lock->waiting, 0);
    EndHolder(&first, firstThread);
    EndHolder(&second, secondThread);
    EXPECT_EQ(lock->holder, 0) << "given back";
    DeleteFileA(path.c_str());
}

TEST_F(WriterLock, HolderThatEndedIsReplacedAtOnce)
{
    std::string path = ScratchFile("kn9_writer_lock_dead.log");
    WRITER_LOCK *lock = LockOf(path);
    Holder gone;
    HANDLE thread = StartHolder(&gone, lock, false); // ends still holding the lock
    WaitForSingleObject(thread, INFINITE);
    ASSERT_NE(lock->holder, 0);
    DWORD start = GetTickCount();
    ASSERT_TRUE(Take(lock));
    EXPECT_LT(GetTickCount() - start, 1000u);
    EXPECT_EQ(lock->holder, OwnId());
    GiveWriterLock(lock);
    EndHolder(&gone, thread);
    DeleteFileA(path.c_str());
}

// Thread ids are reused: a live thread that has the number of a dead holder
// but lives in another process is not that holder.
TEST_F(WriterLock, HolderWhoseThreadIdWasReusedIsReplaced)
{
    std::string path = ScratchFile("kn9_writer_lock_reused.log");
    WRITER_LOCK *lock = LockOf(path);
    DWORD threadId = 0;
    HANDLE sleeper = StartIdleThread(&threadId);
    lock->holder = HolderId(GetCurrentProcessId() + 4, threadId);
    DWORD start = GetTickCount();
    ASSERT_TRUE(Take(lock));
    EXPECT_LT(GetTickCount() - start, 1000u);
    GiveWriterLock(lock);
    TerminateThread(sleeper, 0);
    CloseHandle(sleeper);
    DeleteFileA(path.c_str());
}

// A live holder may be slow (a large record, a slow disk, a loaded machine)
// but it is writing whole lines: it is waited for, never overtaken.
TEST_F(WriterLock, LiveHolderIsNeverOvertaken)
{
    std::string path = ScratchFile("kn9_writer_lock_slow.log");
    WRITER_LOCK *lock = LockOf(path);
    Holder slow;
    HANDLE thread = StartHolder(&slow, lock, true);
    WaitForSingleObject(slow.taken, INFINITE);
    LONGLONG slowId = lock->holder;
    // Held for 3 s, longer than any "presumed stuck" limit would allow.
    EXPECT_FALSE(Take(lock, 3000)) << "the waiter gives up, it does not take over";
    EXPECT_EQ(lock->holder, slowId);
    EXPECT_EQ(lock->waiting, 0);
    EndHolder(&slow, thread);
    EXPECT_EQ(lock->holder, 0);
    DeleteFileA(path.c_str());
}

// Whatever another process does with the lock, a waiter's budget bounds
// its wait: here the lock passes between two live threads and is never
// free.
TEST_F(WriterLock, WaitIsBoundedWhileTheLockPassesBetweenLiveThreads)
{
    std::string path = ScratchFile("kn9_writer_lock_cotenant.log");
    WRITER_LOCK *lock = LockOf(path);
    CoTenant tenant;
    StartCoTenant(&tenant, lock, 50);
    DWORD start = GetTickCount();
    EXPECT_FALSE(Take(lock, 1500));
    DWORD waited = GetTickCount() - start;
    EXPECT_GE(waited, 1400u);
    EXPECT_LT(waited, 3000u);
    StopCoTenant(&tenant);
    DeleteFileA(path.c_str());
}

// A long writer that passes the lock on lets a waiting writer in first.
TEST_F(WriterLock, PassingTheLockLetsAWaiterIn)
{
    std::string path = ScratchFile("kn9_writer_lock_pass.log");
    WRITER_LOCK *lock = LockOf(path);
    ASSERT_TRUE(Take(lock));
    Holder waiter;
    HANDLE thread = StartHolder(&waiter, lock, true);
    while (lock->waiting == 0)
        Sleep(1);
    Sleep(50); // well into the waiter's sleeping tries
    BOUNDED_WAIT wait;
    StartBoundedWait(&wait, LONG_BUDGET_MS);
    PassWriterLock(lock, &wait);
    EXPECT_EQ(WaitForSingleObject(waiter.taken, 0), WAIT_OBJECT_0) << "taken before we go on";
    EndHolder(&waiter, thread);
    DeleteFileA(path.c_str());
}

// Without the shared section (another session's, or none to be had) the
// log file is locked by a byte-range lock instead, which other handles see.
TEST_F(WriterLock, WithoutTheSectionAByteRangeLockIsHeld)
{
    std::string path = ScratchFile("kn9_byte_lock.log");
    DetachWriterLocks();
    LOG_FILE file;
    ASSERT_TRUE(OpenLogFile(path.c_str(), &file));
    EXPECT_EQ(file.lock, nullptr);
    BOUNDED_WAIT wait;
    StartBoundedWait(&wait, LONG_BUDGET_MS);
    ASSERT_TRUE(LockLogFile(&file, &wait));
    HANDLE other =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED lockByte = {};
    lockByte.OffsetHigh = 0x7FFFFFFF;
    const DWORD TRY = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    EXPECT_FALSE(LockFileEx(other, TRY, 0, 1, 0, &lockByte)) << "held while the turn is ours";
    CloseLogFile(&file);
    EXPECT_TRUE(LockFileEx(other, TRY, 0, 1, 0, &lockByte)) << "given up when it is closed";
    CloseHandle(other);
    DeleteFileA(path.c_str());
    EXPECT_TRUE(AttachWriterLocks());
}

// A write the file refuses makes the output report failure, so that the
// caller is told the record was not written.
TEST(LogOutput, RefusedWriteIsReported)
{
    std::string path = ScratchFile("kn9_refused.log");
    LOG_FILE file;
    file.handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    file.lock = nullptr;
    file.byteLocks = false;
    file.locked = false;
    ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
    char buffer[16];
    LOG_OUTPUT out;
    BeginLogOutput(&out, &file, buffer, sizeof(buffer));
    PutLogOutput(&out, "more than sixteen bytes\r\n", 25);
    EndLogOutput(&out);
    EXPECT_TRUE(out.failed);
    CloseLogFile(&file);
    DeleteFileA(path.c_str());
}

// A record's result tells whether its bytes are in the file, both ways: the
// output counts what reached the file, and a record ending at or before
// that count is written, one ending after it is not.
TEST(LogOutput, RecordsBeforeAFailedWriteAreWrittenTheOthersNot)
{
    std::string path = ScratchFile("kn9_partial.log");
    LOG_FILE file;
    ASSERT_TRUE(OpenLogFile(path.c_str(), &file));
    char buffer[64];
    LOG_OUTPUT out;
    BeginLogOutput(&out, &file, buffer, sizeof(buffer));
    const std::string first = "first record, one line\r\n";
    PutLogOutput(&out, first.data(), first.size());
    EndLogLine(&out);
    uint64_t firstEnd = LogOutputPosition(&out);
    const std::string second(100, 's');
    PutLogOutput(&out, second.data(), 60); // the first record goes out
    // From here on the file refuses every write.
    HANDLE writable = file.handle;
    file.handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    PutLogOutput(&out, second.data() + 60, 40);
    EndLogLine(&out);
    uint64_t secondEnd = LogOutputPosition(&out);
    EndLogOutput(&out);
    CloseHandle(file.handle);
    file.handle = writable;
    CloseLogFile(&file);

    EXPECT_TRUE(out.failed);
    EXPECT_LE(firstEnd, out.written) << "the first record is in the file";
    EXPECT_GT(secondEnd, out.written) << "the second is not";
    std::string bytes;
    FILE *log = std::fopen(path.c_str(), "rb");
    ASSERT_NE(log, nullptr);
    char chunk[256];
    size_t n = std::fread(chunk, 1, sizeof(chunk), log);
    std::fclose(log);
    bytes.assign(chunk, n);
    EXPECT_EQ(bytes.substr(0, first.size()), first);
    EXPECT_EQ(bytes.size(), (size_t)out.written);
    DeleteFileA(path.c_str());
}

} // namespace
