// The library's entry point and its version query.
#include <windows.h>

#include "call_tracers.h"
#include "library_info.h"
#include "log_queue.h"
#include "trace_state.h"
#include "tracelog_version.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    // Parts are attached in this order on load and detached in the reverse order on unload, so
    // each part is torn down before those attached ahead of it.
    if (reason == DLL_PROCESS_ATTACH) {
        // With thread notices off, DllMain runs only for process attach and detach.
        DisableThreadLibraryCalls(instance);
        AttachLibraryInfo(instance);
        AttachTraceState();
        AttachLogQueues();
        AttachCallTracers();
    } else if (reason == DLL_PROCESS_DETACH) {
        DetachCallTracers();
        DetachLogQueues();
        DetachTraceState();
        DetachLibraryInfo();
    }
    return TRUE;
}

namespace
{

// DLLVERSIONINFO; larger structures (DLLVERSIONINFO2) are refused.
struct VERSION_INFO {
    DWORD cbSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformID;
};

} // namespace

extern "C" HRESULT WINAPI DllGetVersion(void *info)
{
    VERSION_INFO *version = (VERSION_INFO *)info;
    if (!version)
        return (HRESULT)0x80000005;
    // Only an exact size of five DWORDs, 20 bytes, is filled in; null and any other size get two
    // different failure results.
    if (version->cbSize != sizeof(VERSION_INFO))
        return (HRESULT)0x80000003;
    version->dwMajorVersion = TRACELOG_VERSION_MAJOR;
    version->dwMinorVersion = TRACELOG_VERSION_MINOR;
    version->dwBuildNumber = TRACELOG_VERSION_BUILD;
    version->dwPlatformID = 1; // DLLVER_PLATFORM_WINDOWS
    // 0 is success, with all four fields set.
    return 0;
}
