/*
 * Builds a pcapng stream by hand. The constructor writes the section header block and a single
 * raw-IP interface block, which must precede every packet. Tcp and Udp each build a transport
 * header into transport_ and append the payload, then hand off to Packet. Packet fills in the
 * transport checksum, puts an IPv4 or IPv6 header in front and writes one enhanced packet block.
 * Block framing is little-endian while IP and transport headers are big-endian, so the two groups
 * of helpers are not interchangeable. Each block goes out in one fwrite, and a short write only
 * sets failed_.
 */
#include "capture_writer.h"

#include <string.h>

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
    // Low byte first, matching the little-endian magic the constructor writes.
    const char bytes[2] = {(char)(value & 0xFF), (char)(value >> 8)};
    out->append(bytes, 2);
}

void Put32(std::string *out, uint32_t value)
{
    const char bytes[4] = {(char)(value & 0xFF), (char)(value >> 8 & 0xFF),
                           (char)(value >> 16 & 0xFF), (char)(value >> 24)};
    out->append(bytes, 4);
}

void Pad4(std::string *out)
{
    // Pads the whole buffer, so an option only ends aligned because the fixed fields before the
    // options are 16 or 8 bytes long; "traced sockets" (14 bytes) takes 4 + 14 = 18 bytes and gets
    // 2 zeros.
    while (out->size() % 4)
        out->push_back(0);
}

// The length field holds the unpadded value size, and the padding follows it; code 0 with an empty
// value ends the option list.
void Option(std::string *out, uint16_t code, const std::string &value)
{
    Put16(out, code);
    Put16(out, (uint16_t)value.size());
    *out += value;
    Pad4(out);
}

// Adds big-endian 16-bit words into 32 bits, keeping carries for FoldChecksum; an odd last byte is
// the high half of a zero-padded word, so 12 34 56 gives 0x1234 + 0x5600 = 0x6834.
uint32_t SumWords(const uint8_t *bytes, size_t size, uint32_t sum)
{
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += (uint32_t)(bytes[i] << 8 | bytes[i + 1]);
    if (size % 2)
        sum += (uint32_t)(bytes[size - 1] << 8);
    return sum;
}

// Byte orders of the fields that the headers below are built from.
void LittleEndian32(char *at, uint32_t value)
{
    at[0] = (char)(value & 0xFF);
    at[1] = (char)(value >> 8 & 0xFF);
    at[2] = (char)(value >> 16 & 0xFF);
    at[3] = (char)(value >> 24);
}

void BigEndian16(char *at, uint16_t value)
{
    at[0] = (char)(value >> 8);
    at[1] = (char)(value & 0xFF);
}

void BigEndian32(char *at, uint32_t value)
{
    BigEndian16(at, (uint16_t)(value >> 16));
    BigEndian16(at + 2, (uint16_t)value);
}

// Adds the carries back in until the sum fits 16 bits, then complements: 0x2A001 becomes 0xA001 +
// 2 = 0xA003, and the checksum is 0x5FFC.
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

// Total length counts the type, both length fields and the body (12 + body); the body must already
// be a multiple of 4, which Pad4 after the last option ensures.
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

// The IP packet (IP header, then the transport header and payload in
// transport_) in an enhanced packet block, written at once. The transport
// checksum at checksumAt is filled in over the pseudo-header. The buffers
// are the writer's own, kept from packet to packet.
void CaptureWriter::Packet(int64_t timeUs, const Endpoint &from, const Endpoint &to,
                           uint8_t protocol, size_t checksumAt)
{
    std::string &transport = transport_;
    // The family is taken from from alone, so to must match it.
    size_t addressSize = from.ipv6 ? 16 : 4;
    uint32_t sum = SumWords(from.address, addressSize, 0);
    sum = SumWords(to.address, addressSize, sum);
    // The pseudo-header's protocol and transport length go in as plain values; the checksum field
    // in transport_ is still zero here because Tcp and Udp wrote it that way.
    sum += protocol + (uint32_t)transport.size();
    sum = SumWords((const uint8_t *)transport.data(), transport.size(), sum);
    uint16_t checksum = FoldChecksum(sum);
    // In UDP a zero checksum means none was computed, so a real zero is sent as its
    // ones'-complement equivalent 0xFFFF.
    if (protocol == IPPROTO_UDP_NUMBER && checksum == 0)
        checksum = 0xFFFF;
    BigEndian16(&transport[checksumAt], checksum);

    char ip[40];
    size_t ipSize;
    if (from.ipv6) {
        ipSize = 40;
        BigEndian32(ip, 0x60000000);
        BigEndian16(ip + 4, (uint16_t)transport.size());
        ip[6] = (char)protocol;
        ip[7] = 64;  // hop limit
        memcpy(ip + 8, from.address, 16);
        memcpy(ip + 24, to.address, 16);
    } else {
        ipSize = 20;
        ip[0] = 0x45;
        ip[1] = 0;
        BigEndian16(ip + 2, (uint16_t)(20 + transport.size()));
        // ipId_ goes up once per IPv4 packet and wraps as a 16-bit value.
        BigEndian16(ip + 4, ipId_++);
        BigEndian16(ip + 6, 0x4000);  // don't fragment
        ip[8] = 64;
        ip[9] = (char)protocol;
        // The header checksum field must be zero while the header is summed at the end of this
        // branch.
        BigEndian16(ip + 10, 0);
        memcpy(ip + 12, from.address, 4);
        memcpy(ip + 16, to.address, 4);
        BigEndian16(ip + 10, FoldChecksum(SumWords((const uint8_t *)ip, 20, 0)));
    }

    size_t packetSize = ipSize + transport.size();
    // Rounds the packet up to 4 bytes: 61 becomes 64.
    size_t padded = (packetSize + 3) / 4 * 4;
    // 12 bytes of block framing, 20 of fixed packet-block fields (interface, two time halves,
    // captured and original length), then the padded packet.
    uint32_t length = (uint32_t)(12 + 20 + padded);
    // Negative times are written as 0; the units are microseconds because of the interface's
    // if_tsresol option.
    uint64_t time = timeUs < 0 ? 0 : (uint64_t)timeUs;
    char head[28];
    LittleEndian32(head, ENHANCED_PACKET_BLOCK);
    LittleEndian32(head + 4, length);
    LittleEndian32(head + 8, 0);  // the one interface
    LittleEndian32(head + 12, (uint32_t)(time >> 32));
    LittleEndian32(head + 16, (uint32_t)time);
    LittleEndian32(head + 20, (uint32_t)packetSize);
    LittleEndian32(head + 24, (uint32_t)packetSize);
    // tail holds the padding zeros and then the trailing length; with packetSize 61 the length
    // lands at tail + 3 and 7 bytes are appended.
    char tail[8] = {};
    LittleEndian32(tail + (padded - packetSize), length);

    // block_ is reused so its capacity carries over from packet to packet.
    std::string &block = block_;
    block.assign(head, sizeof(head));
    block.append(ip, ipSize);
    block += transport;
    block.append(tail, padded - packetSize + 4);
    if (fwrite(block.data(), 1, block.size(), out_) != block.size())
        failed_ = true;
    // Counted even when the write failed.
    packets_++;
}

// A 20-byte header with no options, and a fixed window; the acknowledgement number is only set
// when TCP_ACK is among the flags.
void CaptureWriter::Tcp(int64_t timeUs, const Endpoint &from, const Endpoint &to, uint32_t seq,
                        uint32_t ack, uint8_t flags, const uint8_t *payload, size_t size)
{
    char header[20];
    BigEndian16(header, from.port);
    BigEndian16(header + 2, to.port);
    BigEndian32(header + 4, seq);
    BigEndian32(header + 8, (flags & TCP_ACK) ? ack : 0);
    header[12] = 5 << 4;  // 20-byte header
    header[13] = (char)flags;
    BigEndian16(header + 14, 65535);  // window
    BigEndian16(header + 16, 0);      // checksum, below
    BigEndian16(header + 18, 0);      // urgent pointer
    transport_.assign(header, sizeof(header));
    transport_.append((const char *)payload, size);
    // The TCP checksum field sits at offset 16 of the header.
    Packet(timeUs, from, to, IPPROTO_TCP_NUMBER, 16);
}

void CaptureWriter::Udp(int64_t timeUs, const Endpoint &from, const Endpoint &to,
                        const uint8_t *payload, size_t size)
{
    char header[8];
    BigEndian16(header, from.port);
    BigEndian16(header + 2, to.port);
    // The length covers the 8-byte header and the payload.
    BigEndian16(header + 4, (uint16_t)(8 + size));
    BigEndian16(header + 6, 0);
    transport_.assign(header, sizeof(header));
    transport_.append((const char *)payload, size);
    // The UDP checksum field sits at offset 6.
    Packet(timeUs, from, to, IPPROTO_UDP_NUMBER, 6);
}

}  // namespace tracelog
