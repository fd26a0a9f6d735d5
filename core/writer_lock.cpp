#include "writer_lock.h"

#include "fnv_hash.h"

namespace
{

// One word per bucket of file identities; two files in one bucket merely
// take turns. The layout is shared with every other build of this library
// in the session, so the name carries its version.
const DWORD WRITER_LOCK_COUNT = 256;
const DWORD SECTION_SIZE = 4096;
const char SECTION_NAME[] = "Local\\Kestrelnode9.TraceLog.WriterLocks.2";
// How often a waiter asks whether the holder still lives.
const unsigned int HOLDER_CHECK_INTERVAL = 64;
// The longest a writer that passes the lock on waits for a waiter to take
// it: a waiter that sleeps between tries wakes within a timer tick.
const DWORD HANDOFF_LIMIT_MS = 20;

enum { LOCKS_UNTRIED, LOCKS_ATTACHED, LOCKS_UNAVAILABLE };

struct FILE_INTERNAL_INFORMATION {
    LARGE_INTEGER IndexNumber;
};
struct CLIENT_IDS {
    HANDLE process;
    HANDLE thread;
};
struct THREAD_BASIC_INFORMATION {
    LONG exitStatus;
    void *tebBaseAddress;
    CLIENT_IDS clientId;
    ULONG_PTR affinityMask;
    LONG priority;
    LONG basePriority;
};
struct IO_STATUS {
    LONG status;
    ULONG_PTR information;
};
typedef LONG(WINAPI *QueryInformationFileFn)(HANDLE, IO_STATUS *, void *, ULONG, int);
typedef LONG(WINAPI *QueryInformationThreadFn)(HANDLE, int, void *, ULONG, ULONG *);
const int FILE_INTERNAL_INFORMATION_CLASS = 6;
const int THREAD_BASIC_INFORMATION_CLASS = 0;

struct WRITER_LOCKS {
    LONG state;
    HANDLE section;
    WRITER_LOCK *locks;
    QueryInformationFileFn queryInformationFile;
    QueryInformationThreadFn queryInformationThread;
};

WRITER_LOCKS g_locks;

LONGLONG CompareExchange(WRITER_LOCK *lock, LONGLONG value, LONGLONG expected)
{
    return __sync_val_compare_and_swap(&lock->holder, expected, value);
}

LONGLONG OwnHolderId()
{
    return (LONGLONG)(((ULONGLONG)GetCurrentProcessId() << 32) | GetCurrentThreadId());
}

// Whether the thread that holds a word has ended. Thread ids are reused, so
// a live thread of the same number counts only when it belongs to the
// holder's process. A thread we may not open (another user's) counts as
// alive.
bool HolderGone(LONGLONG holder)
{
    DWORD threadId = (DWORD)holder;
    DWORD processId = (DWORD)((ULONGLONG)holder >> 32);
    HANDLE thread = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, threadId);
    if (!thread)
        return GetLastError() != ERROR_ACCESS_DENIED;
    bool gone = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    THREAD_BASIC_INFORMATION info;
    if (!gone && g_locks.queryInformationThread &&
        g_locks.queryInformationThread(thread, THREAD_BASIC_INFORMATION_CLASS, &info, sizeof(info),
                                       NULL) >= 0)
        gone = (DWORD)(ULONG_PTR)info.clientId.process != processId;
    CloseHandle(thread);
    return gone;
}

} // namespace

bool AttachWriterLocks()
{
    if (g_locks.state != LOCKS_UNTRIED)
        return g_locks.state == LOCKS_ATTACHED;
    g_locks.state = LOCKS_UNAVAILABLE;
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll) {
        g_locks.queryInformationFile =
            (QueryInformationFileFn)(void *)GetProcAddress(ntdll, "NtQueryInformationFile");
        g_locks.queryInformationThread =
            (QueryInformationThreadFn)(void *)GetProcAddress(ntdll, "NtQueryInformationThread");
    }
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, SECTION_SIZE,
                                        SECTION_NAME);
    if (!section)
        section = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, SECTION_NAME);
    if (!section)
        return false;
    void *view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, SECTION_SIZE);
    if (!view) {
        CloseHandle(section);
        return false;
    }
    g_locks.section = section;
    g_locks.locks = (WRITER_LOCK *)view;
    g_locks.state = LOCKS_ATTACHED;
    return true;
}

void DetachWriterLocks()
{
    if (g_locks.state == LOCKS_ATTACHED) {
        UnmapViewOfFile(g_locks.locks);
        CloseHandle(g_locks.section);
    }
    g_locks.locks = NULL;
    g_locks.section = NULL;
    g_locks.state = LOCKS_UNTRIED;
}

bool WriterLocksAttached()
{
    return g_locks.state == LOCKS_ATTACHED;
}

WRITER_LOCK *FindWriterLock(HANDLE file, const char *path)
{
    // The file system's own number for the file: every spelling of its path
    // (case, short names, links, shares) finds the same word.
    DWORD hash;
    FILE_INTERNAL_INFORMATION info;
    IO_STATUS status;
    if (g_locks.queryInformationFile &&
        g_locks.queryInformationFile(file, &status, &info, sizeof(info),
                                     FILE_INTERNAL_INFORMATION_CLASS) >= 0 &&
        info.IndexNumber.QuadPart != 0)
        hash = HashBytes(HASH_START, &info.IndexNumber, sizeof(info.IndexNumber));
    else
        hash = HashPathText(path);
    return &g_locks.locks[hash % WRITER_LOCK_COUNT];
}

bool TakeWriterLock(WRITER_LOCK *lock, BOUNDED_WAIT *wait)
{
    LONGLONG self = OwnHolderId();
    LONGLONG holder = CompareExchange(lock, self, 0);
    // Our own id can only be left over from an ended thread that had it.
    if (holder == 0 || holder == self)
        return true;
    InterlockedIncrement(&lock->waiting);
    RestartBoundedWait(wait);
    bool taken = false;
    while (!taken && PauseBeforeRetry(wait)) {
        holder = CompareExchange(lock, self, 0);
        taken = holder == 0 || holder == self ||
                (wait->attempt % HOLDER_CHECK_INTERVAL == 0 && HolderGone(holder) &&
                 CompareExchange(lock, self, holder) == holder);
    }
    InterlockedDecrement(&lock->waiting);
    return taken;
}

void GiveWriterLock(WRITER_LOCK *lock)
{
    // Unless a waiter has found us gone and taken it over meanwhile.
    CompareExchange(lock, 0, OwnHolderId());
}

void PassWriterLock(WRITER_LOCK *lock, BOUNDED_WAIT *wait)
{
    GiveWriterLock(lock);
    if (lock->waiting <= 0)
        return;
    DWORD start = GetTickCount();
    RestartBoundedWait(wait);
    while (lock->waiting > 0 && CompareExchange(lock, 0, 0) == 0 &&
           GetTickCount() - start < HANDOFF_LIMIT_MS && PauseBeforeRetry(wait)) {
    }
}
