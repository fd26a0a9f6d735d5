/*
 * Turns raw IPv4, IPv6 and socket-address bytes into text for trace lines, and gives "NULL" text
 * for a null pointer. IPv6 text uses the compressed form: the longest run of two or more zero
 * groups becomes "::". An address whose first six groups are zero, or five zeros then ffff, ends
 * in dotted IPv4. FormatSockAddressBounded reads the family and port itself and hands the address
 * bytes to the two formatters.
 */
#include "address_text.h"

#include "text_format.h"

namespace
{

const int IPV6_GROUPS = 8;

// The longest run of two or more zero groups, the one "::" stands for; the
// first of equally long runs wins. *start stays -1 when there is none.
void FindLongestZeroRun(const unsigned int (&groups)[IPV6_GROUPS], int *start, int *length)
{
    for (int i = 0; i < IPV6_GROUPS;) {
        if (groups[i] != 0) {
            i++;
            continue;
        }
        int runStart = i;
        while (i < IPV6_GROUPS && groups[i] == 0)
            i++;
        // Strictly greater, so with 2001:db8:0:0:1:0:0:1 the run at group 2 beats the equal run at
        // group 5, giving 2001:db8::1:0:0:1. The caller must start *length at 0.
        if (i - runStart > *length) {
            *start = runStart;
            *length = i - runStart;
        }
    }
    // A lone zero group is written as 0, not as "::".
    if (*length < 2) {
        *start = -1;
        *length = 0;
    }
}

} // namespace

char *FormatInetAddress(char *out, int maxLength, const unsigned char *addr)
{
    if (!out || maxLength < 1)
        return NULL;
    if (!addr)
        CopyText(out, (size_t)maxLength, "NULL");
    else
        FormatText(out, (size_t)maxLength, "%u.%u.%u.%u", addr[0], addr[1], addr[2], addr[3]);
    return out;
}

char *FormatInet6Address(const unsigned char *addr, char *out)
{
    if (!out)
        return NULL;
    if (!addr) {
        CopyText(out, ADDRESS_TEXT_ROOM, "NULL");
        return out;
    }
    out[0] = '\0';

    unsigned int groups[IPV6_GROUPS];
    for (int i = 0; i < IPV6_GROUPS; i++)
        groups[i] = addr[2 * i] * 256u + addr[2 * i + 1];

    int bestStart = -1;
    int bestLength = 0;
    FindLongestZeroRun(groups, &bestStart, &bestLength);

    // The text is built here and copied to out only when all of it fits; otherwise out stays empty
    // and NULL is returned.
    char text[ADDRESS_TEXT_ROOM];
    int used = 0;
    bool fits = true;
    for (int i = 0; i < IPV6_GROUPS && fits; i++) {
        int room = ADDRESS_TEXT_ROOM - used;
        if (bestStart >= 0 && i >= bestStart && i < bestStart + bestLength) {
            // Only the run's first group writes a colon, and the next written group adds its own
            // leading colon, which makes "::". A run from group 0 gives ":" then ":x"; an all-zero
            // address gives ":" here plus the trailing one below.
            if (i == bestStart) {
                fits = room > 1;
                if (fits)
                    text[used++] = ':';
            }
            continue;
        }
        if (i != 0) {
            fits = room > 1;
            if (!fits)
                break;
            text[used++] = ':';
            room--;
        }
        bool embeddedIpv4 = i == 6 && bestStart == 0 &&
                            (bestLength == 6 || (bestLength == 5 && groups[5] == 0xffff));
        if (embeddedIpv4) {
            char ipv4[16];
            FormatInetAddress(ipv4, sizeof(ipv4), addr + 12);
            int length = FormatText(text + used, (size_t)room, "%s", ipv4);
            fits = length >= 0 && length < room;
            used += length;
            break;
        }
        int length = FormatText(text + used, (size_t)room, "%x", groups[i]);
        fits = length >= 0 && length < room;
        used += length;
    }
    // A run that reaches the last group has written only its opening colon; this second colon
    // makes e.g. fe80::.
    if (fits && bestStart >= 0 && bestStart + bestLength == IPV6_GROUPS) {
        fits = ADDRESS_TEXT_ROOM - used > 1;
        if (fits)
            text[used++] = ':';
    }
    if (!fits)
        return NULL;
    text[used] = '\0';
    CopyText(out, ADDRESS_TEXT_ROOM, text);
    return out;
}

char *FormatSockAddressBounded(const void *sa, int length, char *out)
{
    if (!out)
        return NULL;
    if (!sa) {
        CopyText(out, SOCK_ADDRESS_TEXT_ROOM, "[NULL]");
        return out;
    }
    out[0] = '\0';
    const unsigned char *bytes = (const unsigned char *)sa;
    if (length < 2)
        return out;
    // The family is stored little-endian in bytes 0 and 1, and the port in network order in bytes
    // 2 and 3: bytes 0x1F 0x90 give 8080. An unknown family or a length too short for its
    // structure leaves out empty.
    int family = bytes[0] | (bytes[1] << 8);
    char address[ADDRESS_TEXT_ROOM];
    if (family == TRACE_AF_INET && length >= SOCK_ADDRESS_IN_SIZE) {
        FormatInetAddress(address, ADDRESS_TEXT_ROOM, bytes + 4);
    } else if (family == TRACE_AF_INET6 && length >= SOCK_ADDRESS_IN6_SIZE) {
        if (!FormatInet6Address(bytes + 8, address))
            return out;
    } else {
        return out;
    }
    unsigned int port = bytes[2] * 256u + bytes[3];
    FormatText(out, SOCK_ADDRESS_TEXT_ROOM, "[%s]:%u", address, port);
    return out;
}

char *FormatSockAddress(const void *sa, char *out)
{
    // Passes the IPv6 structure size as the length, so only the family decides how the bytes are
    // read.
    return FormatSockAddressBounded(sa, SOCK_ADDRESS_IN6_SIZE, out);
}
