/*
 * Loads the trace DLL with LoadLibraryA, binds its exports into the TRACE_FUNCTIONS members, and
 * keeps one shared, lazily loaded instance.
 */
#include "trace_dll.h"

const char TRACE_DLL_NAME[] = "Kestrelnode9.TraceLog.dll";

bool TraceDll::Load(const char *path)
{
    module = LoadLibraryA(path);
    if (!module)
        return false;
    if (BindTraceFunctions(module, this) != 0) {
        // A failed bind unloads, so the module and every bound pointer are reset together.
        Unload();
        return false;
    }
    return true;
}

void TraceDll::Unload()
{
    if (module)
        FreeLibrary(module);
    *this = TraceDll();
}

TraceDll &Dll()
{
    static TraceDll dll;
    if (!dll.module)
        dll.Load();
    return dll;
}
