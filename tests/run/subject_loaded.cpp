// The subject that loads Winsock itself and asks for each function with
// GetProcAddress: recv, select and send by ordinal, connect and closesocket
// from wsock32.dll (which forwards them to ws2_32.dll), everything else by
// name. Nothing of Winsock is in its import table.
#include <string.h>

#include "subject_winsock.h"

namespace
{

struct FOUND_ELSEWHERE {
    const char *name;
    const char *module;
    WORD ordinal; // 0: by name
};

const FOUND_ELSEWHERE ELSEWHERE[] = {
    {"recv", "ws2_32.dll", 16},           {"select", "ws2_32.dll", 18},
    {"send", "ws2_32.dll", 19},           {"connect", "wsock32.dll", 0},
    {"closesocket", "wsock32.dll", 0},
};

FARPROC Find(HMODULE ws2, const char *name)
{
    for (const FOUND_ELSEWHERE &found : ELSEWHERE) {
        if (strcmp(found.name, name) != 0)
            continue;
        HMODULE module = LoadLibraryA(found.module);
        return module ? GetProcAddress(module, found.ordinal ? MAKEINTRESOURCEA(found.ordinal)
                                                             : found.name)
                      : nullptr;
    }
    return GetProcAddress(ws2, name);
}

} // namespace

bool BindWinsock(WINSOCK *ws)
{
    HMODULE ws2 = LoadLibraryA("ws2_32.dll");
    if (!ws2)
        return false;
    bool found = true;
#define SUBJECT_LOADED(name)                                                                     \
    ws->name = (decltype(ws->name))(void *)Find(ws2, #name);                                     \
    found = found && ws->name;
    SUBJECT_WINSOCK_FUNCTIONS(SUBJECT_LOADED)
#undef SUBJECT_LOADED
    return found;
}
