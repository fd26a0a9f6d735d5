// The Windows Sockets error codes a traced call can report: the WSA codes
// from 10004 to 11031 and the Win32 codes the socket layer passes on.
#ifndef TRACELOG_READER_WINSOCK_ERRORS_H
#define TRACELOG_READER_WINSOCK_ERRORS_H

#include <stdint.h>

namespace tracelog {

struct WinsockError {
    int32_t code;
    const char *name;     // "WSAECONNREFUSED"
    const char *meaning;  // "Connection refused: nothing listens at that address and port"
};

// The entry for code, or null for a code no socket call gives.
const WinsockError *FindWinsockError(int32_t code);

// Every entry, in ascending order of code.
const WinsockError *WinsockErrors(int *count);

}  // namespace tracelog

#endif
