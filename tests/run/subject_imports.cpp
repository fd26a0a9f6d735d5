// The subject that reaches Winsock through its import table, as most
// programs do: recv, select and send imported by ordinal, connect and
// closesocket from the older wsock32.dll (which forwards them to
// ws2_32.dll), everything else by name.
#include "subject_winsock.h"

bool BindWinsock(WINSOCK *ws)
{
    // Each member reads the function's entry in the import table.
#define SUBJECT_IMPORTED(name) ws->name = ::name;
    SUBJECT_WINSOCK_FUNCTIONS(SUBJECT_IMPORTED)
#undef SUBJECT_IMPORTED
    return true;
}
