/*
 * Holds a fixed table of Windows Sockets error codes, each with a name and a meaning, and looks
 * codes up in it by binary search. FindWinsockError and WinsockErrors read the same static const
 * array, which lives for the whole program, so the pointers they return stay valid. The table must
 * stay in ascending order of code, because std::lower_bound depends on that order and
 * WinsockErrors passes it on to its callers.
 */
#include "winsock_errors.h"

#include <algorithm>

namespace tracelog {

namespace {

// A new entry must go in its place by code; one out of order can make lookups of it, and of nearby
// codes, return null.
const WinsockError ERRORS[] = {
    {0, "NO_ERROR", "no error code was saved (the caller installed no error getter)"},
    {6, "WSA_INVALID_HANDLE", "Specified event object handle is invalid"},
    {8, "WSA_NOT_ENOUGH_MEMORY", "Insufficient memory available"},
    {87, "WSA_INVALID_PARAMETER", "One or more parameters are invalid"},
    {995, "WSA_OPERATION_ABORTED", "Overlapped operation aborted (the socket was closed)"},
    {996, "WSA_IO_INCOMPLETE", "Overlapped I/O event object not in signaled state"},
    {997, "WSA_IO_PENDING", "Overlapped operation will complete later"},
    {10004, "WSAEINTR", "Interrupted function call (a blocking call was cancelled)"},
    {10009, "WSAEBADF", "File handle is not valid"},
    {10013, "WSAEACCES", "Permission denied (e.g. broadcast without SO_BROADCAST, or the port is reserved)"},
    {10014, "WSAEFAULT", "Bad address: a pointer argument or a length is wrong"},
    {10022, "WSAEINVAL", "Invalid argument (e.g. listen before bind, or a bad option)"},
    {10024, "WSAEMFILE", "Too many open sockets"},
    {10035, "WSAEWOULDBLOCK", "Resource temporarily unavailable: a non-blocking call would have blocked"},
    {10036, "WSAEINPROGRESS", "A blocking operation is in progress"},
    {10037, "WSAEALREADY", "Operation already in progress on this non-blocking socket"},
    {10038, "WSAENOTSOCK", "Socket operation on something that is not a socket (closed or never opened)"},
    {10039, "WSAEDESTADDRREQ", "Destination address required"},
    {10040, "WSAEMSGSIZE", "Message too long for the buffer or the protocol"},
    {10041, "WSAEPROTOTYPE", "Protocol wrong type for socket"},
    {10042, "WSAENOPROTOOPT", "Bad protocol option"},
    {10043, "WSAEPROTONOSUPPORT", "Protocol not supported"},
    {10044, "WSAESOCKTNOSUPPORT", "Socket type not supported"},
    {10045, "WSAEOPNOTSUPP", "Operation not supported on this kind of socket"},
    {10046, "WSAEPFNOSUPPORT", "Protocol family not supported"},
    {10047, "WSAEAFNOSUPPORT", "Address family not supported by protocol family"},
    {10048, "WSAEADDRINUSE", "Address already in use"},
    {10049, "WSAEADDRNOTAVAIL", "Cannot assign requested address (not local, or port 0 to connect to)"},
    {10050, "WSAENETDOWN", "Network is down"},
    {10051, "WSAENETUNREACH", "Network is unreachable"},
    {10052, "WSAENETRESET", "Network dropped connection on reset (keep-alive failed)"},
    {10053, "WSAECONNABORTED", "Software caused connection abort (timeout or protocol error on this side)"},
    {10054, "WSAECONNRESET", "Connection reset by peer"},
    {10055, "WSAENOBUFS", "No buffer space available"},
    {10056, "WSAEISCONN", "Socket is already connected"},
    {10057, "WSAENOTCONN", "Socket is not connected"},
    {10058, "WSAESHUTDOWN", "Cannot send after socket shutdown"},
    {10059, "WSAETOOMANYREFS", "Too many references"},
    {10060, "WSAETIMEDOUT", "Connection timed out: the peer did not answer"},
    {10061, "WSAECONNREFUSED", "Connection refused: nothing listens at that address and port"},
    {10062, "WSAELOOP", "Cannot translate name"},
    {10063, "WSAENAMETOOLONG", "Name too long"},
    {10064, "WSAEHOSTDOWN", "Host is down"},
    {10065, "WSAEHOSTUNREACH", "No route to host"},
    {10066, "WSAENOTEMPTY", "Directory not empty"},
    {10067, "WSAEPROCLIM", "Too many processes use the socket layer"},
    {10068, "WSAEUSERS", "User quota exceeded"},
    {10069, "WSAEDQUOT", "Disk quota exceeded"},
    {10070, "WSAESTALE", "Stale file handle reference"},
    {10071, "WSAEREMOTE", "Item is remote"},
    {10091, "WSASYSNOTREADY", "Network subsystem is unavailable"},
    {10092, "WSAVERNOTSUPPORTED", "Requested Windows Sockets version is not supported"},
    {10093, "WSANOTINITIALISED", "WSAStartup has not been called (or WSACleanup came first)"},
    {10101, "WSAEDISCON", "Graceful shutdown in progress"},
    {10102, "WSAENOMORE", "No more results"},
    {10103, "WSAECANCELLED", "Call has been cancelled"},
    {10104, "WSAEINVALIDPROCTABLE", "Procedure call table is invalid"},
    {10105, "WSAEINVALIDPROVIDER", "Service provider is invalid"},
    {10106, "WSAEPROVIDERFAILEDINIT", "Service provider failed to initialize"},
    {10107, "WSASYSCALLFAILURE", "System call failure"},
    {10108, "WSASERVICE_NOT_FOUND", "Service not found"},
    {10109, "WSATYPE_NOT_FOUND", "Class type not found (unknown service name)"},
    {10110, "WSA_E_NO_MORE", "No more results"},
    {10111, "WSA_E_CANCELLED", "Call was cancelled"},
    {10112, "WSAEREFUSED", "Database query was refused"},
    {11001, "WSAHOST_NOT_FOUND", "Host not found: no such name"},
    {11002, "WSATRY_AGAIN", "Nonauthoritative host not found: the name server did not answer, try again"},
    {11003, "WSANO_RECOVERY", "Nonrecoverable name server error"},
    {11004, "WSANO_DATA", "Valid name, but no data record of the requested type"},
    {11005, "WSA_QOS_RECEIVERS", "QoS receivers"},
    {11006, "WSA_QOS_SENDERS", "QoS senders"},
    {11007, "WSA_QOS_NO_SENDERS", "No QoS senders"},
    {11008, "WSA_QOS_NO_RECEIVERS", "No QoS receivers"},
    {11009, "WSA_QOS_REQUEST_CONFIRMED", "QoS request confirmed"},
    {11010, "WSA_QOS_ADMISSION_FAILURE", "QoS admission error"},
    {11011, "WSA_QOS_POLICY_FAILURE", "QoS policy failure"},
    {11012, "WSA_QOS_BAD_STYLE", "QoS bad style"},
    {11013, "WSA_QOS_BAD_OBJECT", "QoS bad object"},
    {11014, "WSA_QOS_TRAFFIC_CTRL_ERROR", "QoS traffic control error"},
    {11015, "WSA_QOS_GENERIC_ERROR", "QoS generic error"},
    {11016, "WSA_QOS_ESERVICETYPE", "QoS service type error"},
    {11017, "WSA_QOS_EFLOWSPEC", "QoS flowspec error"},
    {11018, "WSA_QOS_EPROVSPECBUF", "Invalid QoS provider buffer"},
    {11019, "WSA_QOS_EFILTERSTYLE", "Invalid QoS filter style"},
    {11020, "WSA_QOS_EFILTERTYPE", "Invalid QoS filter type"},
    {11021, "WSA_QOS_EFILTERCOUNT", "Incorrect QoS filter count"},
    {11022, "WSA_QOS_EOBJLENGTH", "Invalid QoS object length"},
    {11023, "WSA_QOS_EFLOWCOUNT", "Incorrect QoS flow count"},
    {11024, "WSA_QOS_EUNKOWNPSOBJ", "Unrecognized QoS object"},
    {11025, "WSA_QOS_EPOLICYOBJ", "Invalid QoS policy object"},
    {11026, "WSA_QOS_EFLOWDESC", "Invalid QoS flow descriptor"},
    {11027, "WSA_QOS_EPSFLOWSPEC", "Invalid QoS provider-specific flowspec"},
    {11028, "WSA_QOS_EPSFILTERSPEC", "Invalid QoS provider-specific filterspec"},
    {11029, "WSA_QOS_ESDMODEOBJ", "Invalid QoS shape discard mode object"},
    {11030, "WSA_QOS_ESHAPERATEOBJ", "Invalid QoS shaping rate object"},
    {11031, "WSA_QOS_RESERVED_PETYPE", "Reserved policy QoS element type"},
};

// The count is computed from the array's size, so it follows the table when entries are added or
// removed.
const int ERROR_COUNT = (int)(sizeof(ERRORS) / sizeof(ERRORS[0]));

}  // namespace

const WinsockError *FindWinsockError(int32_t code)
{
    // This is one past the last entry, which lower_bound returns when code is larger than every
    // entry in the table.
    const WinsockError *end = ERRORS + ERROR_COUNT;
    // The comparator takes the entry first and the searched value second, matching how lower_bound
    // calls it. For 10061 the search stops at the first entry whose code is not below 10061, which
    // is that entry itself.
    const WinsockError *found = std::lower_bound(
        ERRORS, end, code, [](const WinsockError &entry, int32_t value) { return entry.code < value; });
    // lower_bound only finds an insertion point. A code absent from the table, such as 10000,
    // lands on the next larger entry (10004), and the equality check turns that into null.
    return found != end && found->code == code ? found : nullptr;
}

// count must not be null, since it is written without a check.
const WinsockError *WinsockErrors(int *count)
{
    *count = ERROR_COUNT;
    // The array itself is returned, not a copy, in the sorted order that FindWinsockError relies
    // on.
    return ERRORS;
}

}  // namespace tracelog
