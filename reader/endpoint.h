// A socket address as the bind and connect lines print it ("[127.0.0.1]:80",
// "[::1]:443"), read back into bytes, and the made-up endpoints of the
// capture for the sides a log does not show.
#ifndef TRACELOG_READER_ENDPOINT_H
#define TRACELOG_READER_ENDPOINT_H

#include <stdint.h>

#include <string>
#include <string_view>

namespace tracelog {

struct Endpoint {
    bool ipv6 = false;
    uint8_t address[16] = {};  // IPv4 in the first 4 bytes
    uint16_t port = 0;
};

// "[a.b.c.d]:port" or "[ipv6]:port"; false for "[NULL]", "" and anything
// else.
bool ParseEndpoint(std::string_view text, Endpoint *out);

bool IsLoopback(const Endpoint &endpoint);

// "127.0.0.1:80" or "[::1]:443"
std::string EndpointText(const Endpoint &endpoint);

}  // namespace tracelog

#endif
