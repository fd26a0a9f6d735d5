/*
 * Turns endpoint text of the form "[address]:port" into an Endpoint, and turns an Endpoint back
 * into text. ParseEndpoint splits off the port, then tries the address as dotted IPv4 and, failing
 * that, as IPv6; ReadDecimal is shared by the port and the IPv4 parts. IsLoopback and EndpointText
 * read the address bytes, of which only the first four matter for IPv4.
 */
#include "endpoint.h"

#include <stdio.h>
#include <string.h>

namespace tracelog {

namespace {

// Reads up to five digits from *at, advancing it, and fails when there is no digit or the value
// exceeds limit. Five digits can't overflow 32 bits, and leading zeros are accepted: "007" gives
// 7. "65536" fails a port limit of 65535, while "070000" stops after five digits, leaving at short
// of the end for the caller to reject.
bool ReadDecimal(std::string_view text, size_t *at, uint32_t limit, uint32_t *value)
{
    size_t start = *at;
    uint32_t result = 0;
    while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9' && *at - start < 5) {
        result = result * 10 + (uint32_t)(text[*at] - '0');
        (*at)++;
    }
    if (*at == start || result > limit)
        return false;
    *value = result;
    return true;
}

// Needs exactly four parts of at most 255 joined by dots, with nothing left over, so "1.2.3.4.5"
// and "1.2.3" both fail.
bool ParseIpv4(std::string_view text, uint8_t out[4])
{
    size_t at = 0;
    for (int i = 0; i < 4; i++) {
        uint32_t part;
        if ((i > 0 && (at >= text.size() || text[at++] != '.')) ||
            !ReadDecimal(text, &at, 255, &part))
            return false;
        out[i] = (uint8_t)part;
    }
    return at == text.size();
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text forms the writer uses: groups of up to four hex digits, at most
// one "::", and a dotted IPv4 tail.
bool ParseIpv6(std::string_view text, uint8_t out[16])
{
    // head holds the groups before "::" and tail those after it; the zeros between them are filled
    // in at the end.
    uint16_t head[8], tail[8];
    int headCount = 0, tailCount = 0;
    bool gap = false;
    size_t at = 0;
    if (text.compare(0, 2, "::") == 0) {
        gap = true;
        at = 2;
    }
    while (at < text.size()) {
        int &count = gap ? tailCount : headCount;
        uint16_t *groups = gap ? tail : head;
        // Refuses a ninth group before reading it.
        if (headCount + tailCount >= 8)
            return false;
        size_t end = text.find(':', at);
        std::string_view part = text.substr(at, end == std::string_view::npos ? text.npos : end - at);
        if (part.find('.') != std::string_view::npos) {
            uint8_t v4[4];
            if (end != std::string_view::npos || headCount + tailCount > 6 || !ParseIpv4(part, v4))
                return false;
            groups[count++] = (uint16_t)(v4[0] << 8 | v4[1]);
            groups[count++] = (uint16_t)(v4[2] << 8 | v4[3]);
            at = text.size();
            break;
        }
        // Each group is one to four hex digits, so an empty group from ":::" or a five-digit group
        // fails here.
        if (part.empty() || part.size() > 4)
            return false;
        uint16_t value = 0;
        for (char c : part) {
            int digit = HexDigit(c);
            if (digit < 0)
                return false;
            value = (uint16_t)(value * 16 + digit);
        }
        groups[count++] = value;
        if (end == std::string_view::npos) {
            at = text.size();
        } else if (text.compare(end, 2, "::") == 0) {
            if (gap)
                return false;
            gap = true;
            at = end + 2;
        } else {
            // A single colon at the very end, as in "1:2:", is rejected.
            at = end + 1;
            if (at == text.size())
                return false;
        }
    }
    // Without "::" exactly eight groups are required; with it, head stays at the front and tail is
    // pushed to the end, with zeros between.
    if (headCount + tailCount > 8 || (!gap && headCount != 8))
        return false;
    uint16_t groups[8] = {};
    for (int i = 0; i < headCount; i++)
        groups[i] = head[i];
    for (int i = 0; i < tailCount; i++)
        groups[8 - tailCount + i] = tail[i];
    // Each group is stored high byte first.
    for (int i = 0; i < 8; i++) {
        out[2 * i] = (uint8_t)(groups[i] >> 8);
        out[2 * i + 1] = (uint8_t)groups[i];
    }
    return true;
}

}  // namespace

bool ParseEndpoint(std::string_view text, Endpoint *out)
{
    size_t close = text.rfind("]:");
    if (text.size() < 5 || text[0] != '[' || close == std::string_view::npos)
        return false;
    std::string_view address = text.substr(1, close - 1);
    size_t at = close + 2;
    uint32_t port;
    if (!ReadDecimal(text, &at, 65535, &port) || at != text.size())
        return false;
    Endpoint endpoint;
    endpoint.port = (uint16_t)port;
    // IPv4 is tried first, so a plain dotted address in brackets is never read as IPv6.
    if (ParseIpv4(address, endpoint.address)) {
        endpoint.ipv6 = false;
    } else if (ParseIpv6(address, endpoint.address)) {
        endpoint.ipv6 = true;
    } else {
        return false;
    }
    *out = endpoint;
    return true;
}

// IPv4 counts any 127.x.x.x address; IPv6 counts only ::1, fifteen zero bytes then 1.
bool IsLoopback(const Endpoint &e)
{
    if (!e.ipv6)
        return e.address[0] == 127;
    for (int i = 0; i < 15; i++) {
        if (e.address[i] != 0)
            return false;
    }
    return e.address[15] == 1;
}

// IPv4 prints as a.b.c.d:port without brackets. IPv6 prints all eight groups in lowercase hex
// without leading zeros and without "::" shortening, so ::1 on port 80 gives
// "[0:0:0:0:0:0:0:1]:80".
std::string EndpointText(const Endpoint &e)
{
    char text[80];
    if (!e.ipv6) {
        snprintf(text, sizeof(text), "%u.%u.%u.%u:%u", e.address[0], e.address[1], e.address[2],
                 e.address[3], e.port);
        return text;
    }
    std::string groups;
    for (int i = 0; i < 8; i++) {
        snprintf(text, sizeof(text), "%s%x", i ? ":" : "", e.address[2 * i] << 8 | e.address[2 * i + 1]);
        groups += text;
    }
    return "[" + groups + "]:" + std::to_string(e.port);
}

}  // namespace tracelog
