// A packet capture in the pcapng format (one section, one raw-IP
// interface, microsecond times), and the IPv4 or IPv6 packets with TCP or
// UDP inside that go into it, checksums and all. Written as it goes: no
// packet is kept.
#ifndef TRACELOG_READER_CAPTURE_WRITER_H
#define TRACELOG_READER_CAPTURE_WRITER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "endpoint.h"

namespace tracelog {

enum TcpFlag : uint8_t {
    TCP_FIN = 0x01,
    TCP_SYN = 0x02,
    TCP_RST = 0x04,
    TCP_PSH = 0x08,
    TCP_ACK = 0x10,
};

// Payload a single packet carries at most; larger sends become several.
const size_t MAX_SEGMENT = 1460;
const size_t MAX_DATAGRAM = 65507;

class CaptureWriter {
public:
    // Writes the section and interface blocks to out (opened for binary
    // writing, owned by the caller).
    explicit CaptureWriter(FILE *out, const std::string &application);

    // from and to must be of one family. Times are microseconds since 1970.
    void Tcp(int64_t timeUs, const Endpoint &from, const Endpoint &to, uint32_t seq, uint32_t ack,
             uint8_t flags, const uint8_t *payload, size_t size);
    void Udp(int64_t timeUs, const Endpoint &from, const Endpoint &to, const uint8_t *payload,
             size_t size);

    uint64_t Packets() const { return packets_; }
    bool Failed() const { return failed_; }

private:
    void Block(uint32_t type, const std::string &body);
    void Packet(int64_t timeUs, const Endpoint &from, const Endpoint &to, uint8_t protocol,
                size_t checksumAt);

    FILE *out_;
    std::string transport_, block_;  // kept from packet to packet
    uint64_t packets_ = 0;
    uint16_t ipId_ = 1;
    bool failed_ = false;
};

}  // namespace tracelog

#endif
