/*
 * Holds facts about the library and its host in one global record. AttachLibraryInfo fills it at
 * load: the Windows version, the C runtime's time zone, the clock lock and the module handle.
 * DetachLibraryInfo deletes the lock and clears the handle, so GetTimestampString may only run
 * between the two calls. The module version and the executable's own name are worked out on first
 * success and kept in CACHED_TEXT fields. Timestamps are formatted at most once per second under
 * the lock and shared by every caller.
 */
#include "library_info.h"

#include <time.h>

#include "ascii_case.h"
#include "cached_text.h"
#include "text_format.h"

namespace
{

struct LIBRARY_INFO {
    HMODULE self;
    WINDOWS_VERSION windows;
    CACHED_TEXT version;
    CACHED_TEXT hostName;
    // The last timestamp made and its second: traces started and stopped
    // within one second share it.
    CRITICAL_SECTION clockLock;
    time_t clockSecond;
    char clockText[32];
};

LIBRARY_INFO g_info;

// The library's file version from its version resource; empty when it
// can't be read.
void ReadModuleVersion(char out[64])
{
    out[0] = '\0';
    // An atomic read that never changes the value, paired with the interlocked stores in attach
    // and detach; once cleared, the NULL handle makes GetModuleFileNameA name the executable
    // instead.
    HMODULE self =
        (HMODULE)InterlockedCompareExchangePointer((PVOID volatile *)&g_info.self, NULL, NULL);
    char path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    // A length of MAX_PATH or more means the path was cut short, so it is not used.
    if (length == 0 || length >= MAX_PATH)
        return;
    path[length] = '\0';
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0)
        return;
    void *block = LocalAlloc(LPTR, size);
    if (!block)
        return;
    VS_FIXEDFILEINFO *info = NULL;
    UINT infoSize = 0;
    if (GetFileVersionInfoA(path, 0, size, block) &&
        VerQueryValueA(block, "\\", (void **)&info, &infoSize) && info &&
        infoSize >= sizeof(VS_FIXEDFILEINFO)) {
        // A file version of MS 0x00090005 and LS 0x253A0D5D gives "9.5.9530.3421".
        FormatText(out, 64, "%hu.%hu.%hu.%hu", HIWORD(info->dwFileVersionMS),
                   LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
                   LOWORD(info->dwFileVersionLS));
    }
    LocalFree(block);
}

} // namespace

void AttachLibraryInfo(HMODULE self)
{
    OSVERSIONINFOA version;
    ZeroMemory(&version, sizeof(version));
    version.dwOSVersionInfoSize = sizeof(version);
    if (GetVersionExA(&version)) {
        g_info.windows.major = version.dwMajorVersion;
        g_info.windows.minor = version.dwMinorVersion;
        g_info.windows.build = version.dwBuildNumber;
    }
    _tzset();
    InitializeCriticalSection(&g_info.clockLock);
    // No clock reading is taken yet, so the first timestamp call formats.
    g_info.clockSecond = (time_t)-1;
    InterlockedExchangePointer((PVOID volatile *)&g_info.self, self);
}

void DetachLibraryInfo()
{
    DeleteCriticalSection(&g_info.clockLock);
    InterlockedExchangePointer((PVOID volatile *)&g_info.self, NULL);
}

WINDOWS_VERSION GetWindowsVersion()
{
    return g_info.windows;
}

void GetModuleVersionString(char out[64])
{
    if (ReadCachedText(&g_info.version, out, 64))
        return;
    ReadModuleVersion(out);
    // Only a non-empty version is kept, so a failed read is tried again on the next call.
    if (out[0])
        KeepCachedText(&g_info.version, out);
}

void GetTimestampString(char out[32])
{
    // The C runtime's local time, which follows the host's TZ when set.
    time_t now = time(NULL);
    EnterCriticalSection(&g_info.clockLock);
    // Callers within the same second get the text already formatted, copied out under the lock.
    if (now != g_info.clockSecond) {
        const struct tm *local = localtime(&now);
        // If localtime fails, the text stays empty and that second is still remembered.
        g_info.clockText[0] = '\0';
        if (local)
            FormatText(g_info.clockText, sizeof(g_info.clockText), "%02d-%02d-%04d %02d:%02d:%02d",
                       local->tm_mon + 1, local->tm_mday, local->tm_year + 1900, local->tm_hour,
                       local->tm_min, local->tm_sec);
        g_info.clockSecond = now;
    }
    CopyText(out, 32, g_info.clockText);
    LeaveCriticalSection(&g_info.clockLock);
}

void GetHostProgramName(HMODULE host, DWORD key, char (&out)[TRACE_MODULE_NAME_ROOM])
{
    // Only the process's own executable is cached; any other host is worked out again on each
    // call.
    if (host == GetModuleHandleA(NULL) && ReadCachedText(&g_info.hostName, out, sizeof(out)))
        return;
    char path[MAX_PATH + 1];
    DWORD length = host ? GetModuleFileNameA(host, path, MAX_PATH) : 0;
    if (length == 0 || length >= MAX_PATH) {
        // Key 0x1A2B becomes "00001A2B".
        FormatText(out, sizeof(out), "%08X", (unsigned int)key);
        return;
    }
    path[length] = '\0';
    const char *base = path;
    // Only backslashes end a directory; the base name starts after the last one.
    for (const char *p = path; *p; p++) {
        if (*p == '\\')
            base = p + 1;
    }
    char name[MAX_PATH + 1];
    CopyText(name, sizeof(name), base);
    char *dot = NULL;
    // The last dot is cut, so "app.test.exe" becomes "APP.TEST".
    for (char *p = name; *p; p++) {
        if (*p == '.')
            dot = p;
    }
    if (dot)
        *dot = '\0';
    CopyText(out, sizeof(out), name);
    for (char *p = out; *p; p++)
        *p = AsciiUpper(*p);
    if (host == GetModuleHandleA(NULL))
        KeepCachedText(&g_info.hostName, out);
}
