#include "capture_writer.h"

namespace tracelog {

namespace {

const uint32_t SECTION_HEADER_BLOCK = 0x0A0D0D0A;
const uint32_t INTERFACE_BLOCK = 0x00000001;
const uint32_t ENHANCED_PACKET_BLOCK = 0x00000006;
const uint16_t LINKTYPE_RAW = 101;  // IPv4 or IPv6 from the first byte on
const uint8_t IPPROTO_TCP_NUMBER = 6;
const uint8_t IPPROTO_UDP_NUMBER = 17;

// pcapng is written in the writer's byte order, marked by the magic; this
// writer always uses little-endian.
void Put16(std::string *out, uint16_t value)
{
    out->push_back((char)(value & 0xFF));
    out->push_back((char)(value >> 8));
}

void Put32(std::string *out, uint32_t value)
{
    Put16(out, (uint16_t)value);
    Put16(out, (uint16_t)(value >> 16));
}

// Network byte order, for the packets themselves.
void Net16(std::string *out, uint16_t value)
{
    out->push_back((char)(value >> 8));
    out->push_back((char)(value & 0xFF));
}

void Net32(std::string *out, uint32_t value)
{
    Net16(out, (uint16_t)(value >> 16));
    Net16(out, (uint16_t)value);
}

void Pad4(std::string *out)
{
    while (out->size() % 4)
        out->push_back(0);
}

void Option(std::string *out, uint16_t code, const std::string &value)
{
    Put16(out, code);
    Put16(out, (uint16_t)value.size());
    *out += value;
    Pad4(out);
}

uint32_t SumWords(const uint8_t *bytes, size_t size, uint32_t sum)
{
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += (uint32_t)(bytes[i] << 8 | bytes[i + 1]);
    if (size % 2)
        sum += (uint32_t)(bytes[size - 1] << 8);
    return sum;
}

uint16_t FoldChecksum(uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return (uint16_t)~sum;
}

}  // namespace

CaptureWriter::CaptureWriter(FILE *out, const std::string &application) : out_(out)
{
    std::string section;
    Put32(&section, 0x1A2B3C4D);  // byte-order magic
    Put16(&section, 1);           // version 1.0
    Put16(&section, 0);
    Put32(&section, 0xFFFFFFFF);  // section length not given
    Put32(&section, 0xFFFFFFFF);
    Option(&section, 4, application);  // shb_userappl
    Option(&section, 0, "");
    Block(SECTION_HEADER_BLOCK, section);

    std::string interface;
    Put16(&interface, LINKTYPE_RAW);
    Put16(&interface, 0);
    Put32(&interface, 0);                     // no snapshot limit
    Option(&interface, 2, "traced sockets");  // if_name
    Option(&interface, 9, std::string(1, 6));  // if_tsresol: microseconds
    Option(&interface, 0, "");
    Block(INTERFACE_BLOCK, interface);
}

void CaptureWriter::Block(uint32_t type, const std::string &body)
{
    std::string block;
    uint32_t length = (uint32_t)(12 + body.size());
    Put32(&block, type);
    Put32(&block, length);
    block += body;
    Put32(&block, length);
    if (fwrite(block.data(), 1, block.size(), out_) != block.size())
        failed_ = true;
}

void CaptureWriter::Packet(int64_t timeUs, const std::string &packet)
{
    std::string body;
    uint64_t time = timeUs < 0 ? 0 : (uint64_t)timeUs;
    Put32(&body, 0);  // the one interface
    Put32(&body, (uint32_t)(time >> 32));
    Put32(&body, (uint32_t)time);
    Put32(&body, (uint32_t)packet.size());
    Put32(&body, (uint32_t)packet.size());
    body += packet;
    Pad4(&body);
    Block(ENHANCED_PACKET_BLOCK, body);
    packets_++;
}

// An IP header before the transport header and payload; the transport
// checksum at checksumAt is filled in over the pseudo-header.
std::string CaptureWriter::IpPacket(const Endpoint &from, const Endpoint &to, uint8_t protocol,
                                    std::string transport, size_t checksumAt)
{
    size_t addressSize = from.ipv6 ? 16 : 4;
    uint32_t sum = SumWords(from.address, addressSize, 0);
    sum = SumWords(to.address, addressSize, sum);
    sum += protocol + (uint32_t)transport.size();
    sum = SumWords((const uint8_t *)transport.data(), transport.size(), sum);
    uint16_t checksum = FoldChecksum(sum);
    if (protocol == IPPROTO_UDP_NUMBER && checksum == 0)
        checksum = 0xFFFF;
    transport[checksumAt] = (char)(checksum >> 8);
    transport[checksumAt + 1] = (char)(checksum & 0xFF);

    std::string packet;
    if (from.ipv6) {
        Net32(&packet, 0x60000000);
        Net16(&packet, (uint16_t)transport.size());
        packet.push_back((char)protocol);
        packet.push_back(64);  // hop limit
        packet.append((const char *)from.address, 16);
        packet.append((const char *)to.address, 16);
    } else {
        packet.push_back(0x45);
        packet.push_back(0);
        Net16(&packet, (uint16_t)(20 + transport.size()));
        Net16(&packet, ipId_++);
        Net16(&packet, 0x4000);  // don't fragment
        packet.push_back(64);
        packet.push_back((char)protocol);
        Net16(&packet, 0);
        packet.append((const char *)from.address, 4);
        packet.append((const char *)to.address, 4);
        uint16_t header = FoldChecksum(SumWords((const uint8_t *)packet.data(), 20, 0));
        packet[10] = (char)(header >> 8);
        packet[11] = (char)(header & 0xFF);
    }
    return packet + transport;
}

void CaptureWriter::Tcp(int64_t timeUs, const Endpoint &from, const Endpoint &to, uint32_t seq,
                        uint32_t ack, uint8_t flags, const uint8_t *payload, size_t size)
{
    std::string segment;
    Net16(&segment, from.port);
    Net16(&segment, to.port);
    Net32(&segment, seq);
    Net32(&segment, (flags & TCP_ACK) ? ack : 0);
    segment.push_back(5 << 4);  // 20-byte header
    segment.push_back((char)flags);
    Net16(&segment, 65535);  // window
    Net16(&segment, 0);      // checksum, below
    Net16(&segment, 0);      // urgent pointer
    segment.append((const char *)payload, size);
    Packet(timeUs, IpPacket(from, to, IPPROTO_TCP_NUMBER, segment, 16));
}

void CaptureWriter::Udp(int64_t timeUs, const Endpoint &from, const Endpoint &to,
                        const uint8_t *payload, size_t size)
{
    std::string datagram;
    Net16(&datagram, from.port);
    Net16(&datagram, to.port);
    Net16(&datagram, (uint16_t)(8 + size));
    Net16(&datagram, 0);
    datagram.append((const char *)payload, size);
    Packet(timeUs, IpPacket(from, to, IPPROTO_UDP_NUMBER, datagram, 6));
}

}  // namespace tracelog
