#include "log_file.h"

namespace
{

// Appending alone is not enough to keep lines whole: Wine performs an
// append as "find the size, then write there", so two processes could
// overwrite each other. Every writer therefore holds the file's shared
// writer lock around its writes or, where that lock is not to be had, an
// exclusive lock on one byte far beyond any data the file will ever hold.
const DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFF;
const DWORD LOCK_OFFSET_LOW = 0;

const DWORD SHARE_ALL_BUT_DELETE = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE OpenForAppending(const char *path, DWORD extraAccess)
{
    return CreateFileA(path, FILE_APPEND_DATA | SYNCHRONIZE | extraAccess, SHARE_ALL_BUT_DELETE,
                       NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
}

OVERLAPPED LockByte()
{
    OVERLAPPED where;
    ZeroMemory(&where, sizeof(where));
    where.Offset = LOCK_OFFSET_LOW;
    where.OffsetHigh = LOCK_OFFSET_HIGH;
    return where;
}

bool TakeByteLock(LOG_FILE *file, BOUNDED_WAIT *wait)
{
    OVERLAPPED where = LockByte();
    RestartBoundedWait(wait);
    while (!LockFileEx(file->handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &where)) {
        if (GetLastError() != ERROR_LOCK_VIOLATION) {
            file->byteLocks = false; // none on this file system: append unlocked
            return true;
        }
        // A foreign lock over the whole file costs records, not the
        // caller's thread.
        if (!PauseBeforeRetry(wait))
            return false;
    }
    return true;
}

} // namespace

BOOL OpenLogFile(const char *path, LOG_FILE *file)
{
    file->lock = NULL;
    file->byteLocks = false;
    file->locked = false;
    if (WriterLocksAttached()) {
        file->handle = OpenForAppending(path, 0);
        if (file->handle == INVALID_HANDLE_VALUE)
            return FALSE;
        file->lock = FindWriterLock(file->handle, path);
        return TRUE;
    }
    // Read access is asked for only because a byte-range lock needs it.
    file->handle = OpenForAppending(path, FILE_READ_DATA);
    if (file->handle != INVALID_HANDLE_VALUE) {
        file->byteLocks = true;
        return TRUE;
    }
    // A file we may append to but not read: write it without the lock
    // rather than not at all.
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return FALSE;
    file->handle = OpenForAppending(path, 0);
    return file->handle != INVALID_HANDLE_VALUE;
}

bool LockLogFile(LOG_FILE *file, BOUNDED_WAIT *wait)
{
    if (file->locked)
        return true;
    if (file->lock)
        file->locked = TakeWriterLock(file->lock, wait);
    else
        file->locked = !file->byteLocks || TakeByteLock(file, wait);
    return file->locked;
}

void PassLogFileTurn(LOG_FILE *file, BOUNDED_WAIT *wait)
{
    if (!file->locked)
        return;
    file->locked = false;
    if (file->lock) {
        PassWriterLock(file->lock, wait);
    } else if (file->byteLocks) {
        OVERLAPPED where = LockByte();
        UnlockFileEx(file->handle, 0, 1, 0, &where);
        Sleep(0);
    }
}

BOOL AppendLogFile(LOG_FILE *file, const void *bytes, DWORD length)
{
    const char *next = (const char *)bytes;
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(file->handle, next, length, &written, NULL) || written == 0)
            return FALSE;
        next += written;
        length -= written;
    }
    return TRUE;
}

void CloseLogFile(LOG_FILE *file)
{
    // Closing the handle gives up its byte-range lock: an UnlockFileEx
    // first would only cost another round trip to the server.
    if (file->locked && file->lock)
        GiveWriterLock(file->lock);
    file->locked = false;
    CloseHandle(file->handle);
    file->handle = INVALID_HANDLE_VALUE;
}
