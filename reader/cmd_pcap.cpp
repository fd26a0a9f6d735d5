// tracelog pcap: every traced conversation as a synthetic flow in a pcapng
// capture, for a packet analyser to decode. TCP sockets get a three-way
// handshake, their bytes as segments with consistent sequence and
// acknowledgement numbers, and FINs at shutdown, at the peer's end of
// stream and at closesocket; a refused connect is a SYN answered by a RST.
// UDP sockets send and receive one datagram per call. Packet times are
// the lines' times.
//
// Endpoints come from the log where it has them: bind's address is the
// socket's own side (an accepted socket has its listener's), connect's the
// peer's. A side the log doesn't show is made up, the same way every time:
// the other side's address when that is a loopback address, else 192.0.2.1
// for the traced program and 198.51.100.1 for its peer (2001:db8::1 and
// 2001:db8::2 for IPv6); a port the log doesn't show is 49152 plus the
// socket's conversation number modulo 16384 (the peer's is offset by 8192).
#include <stdio.h>
#include <string.h>

#include <map>
#include <unordered_map>

#include "capture_writer.h"
#include "command_line.h"
#include "commands.h"

namespace tracelog {

namespace {

struct Flow {
    Endpoint local, remote;
    bool localAddress = false, localPort = false;  // shown by the log
    bool remoteAddress = false, remotePort = false;
    bool started = false, refused = false;
    bool finLocal = false, finRemote = false;
    uint32_t localSeq = 0, remoteSeq = 0;  // the next byte's
    int64_t lastUs = 0;
    std::string pending;  // bytes of one call, not yet in packets
    bool pendingSent = false;
    uint64_t pendingCall = 0;
    int64_t pendingUs = 0;
};

const uint16_t FIRST_MADE_UP_PORT = 49152;

void SetAddress(Endpoint *to, const Endpoint &from, bool *address, bool *port)
{
    to->ipv6 = from.ipv6;
    memcpy(to->address, from.address, sizeof(to->address));
    *address = true;
    if (from.port != 0) {
        to->port = from.port;
        *port = true;
    }
}

void MadeUpAddress(Endpoint *e, bool ipv6, uint8_t last, uint8_t v4First, uint8_t v4Second,
                   uint8_t v4Third)
{
    *e = Endpoint{};
    e->ipv6 = ipv6;
    if (ipv6) {
        e->address[0] = 0x20;
        e->address[1] = 0x01;
        e->address[2] = 0x0d;
        e->address[3] = 0xb8;
        e->address[15] = last;
    } else {
        e->address[0] = v4First;
        e->address[1] = v4Second;
        e->address[2] = v4Third;
        e->address[3] = 1;
    }
}

class PcapListener : public WalkListener {
public:
    explicit PcapListener(CaptureWriter *capture) : capture_(capture) {}

    void OnLine(const WalkLine &walk) override
    {
        Conversation *c = walk.conversation;
        if (!c)
            return;
        const LogLine &line = walk.line;
        if (line.view.shape == LineShape::Dump) {
            OnBytes(*c, walk);
            return;
        }
        if (line.view.shape != LineShape::Text || line.callParse != CallParse::Call)
            return;
        const CallView &call = line.call;
        Flow &flow = flows_[c->id];
        int64_t timeUs = walk.timeMs * 1000;
        bool failed = CallFailed(call);
        switch (call.call) {
        case Call::Bind: {
            Endpoint bound;
            if (!failed && ParseEndpoint(CallAddressText(call), &bound)) {
                SetAddress(&flow.local, bound, &flow.localAddress, &flow.localPort);
                listeners_[ListenerKey(*c, c->socket)] = bound;
            }
            break;
        }
        case Call::Connect: {
            Endpoint peer;
            if (ParseEndpoint(CallAddressText(call), &peer))
                SetAddress(&flow.remote, peer, &flow.remoteAddress, &flow.remotePort);
            if (c->transport == Transport::Tcp && !flow.started) {
                if (failed)
                    Refuse(*c, &flow, timeUs);
                else
                    Start(*c, &flow, true, timeUs);
            }
            break;
        }
        case Call::Accept:
        case Call::WSAAccept: {
            auto listener = listeners_.find(ListenerKey(*c, call.values[0]));
            if (listener != listeners_.end())
                SetAddress(&flow.local, listener->second, &flow.localAddress, &flow.localPort);
            Start(*c, &flow, false, timeUs);
            break;
        }
        case Call::Recv:
            if (call.result == 0 && c->transport == Transport::Tcp)
                Finish(*c, &flow, timeUs, false);
            break;
        case Call::Shutdown:
            if (!failed && (call.values[1] == 1 || call.values[1] == 2))
                Finish(*c, &flow, timeUs);
            break;
        default:
            break;
        }
    }

    void OnConversationEnd(const Conversation &c) override
    {
        auto found = flows_.find(c.id);
        if (found == flows_.end())
            return;
        Flow &flow = found->second;
        Flush(c, &flow);
        if (flow.started && c.transport == Transport::Tcp)
            Finish(c, &flow, c.lastMs * 1000);
        flows_.erase(found);
    }

private:
    // Sockets that were bound, by program and number, for the accepted
    // sockets of a listener.
    static std::string ListenerKey(const Conversation &c, int64_t socket)
    {
        return c.program + "/" + std::to_string(socket);
    }

    int64_t NextTime(Flow *flow, int64_t timeUs)
    {
        flow->lastUs = timeUs > flow->lastUs ? timeUs : flow->lastUs + 1;
        return flow->lastUs;
    }

    // The sides the log did not show, made up.
    void FillEndpoints(const Conversation &c, Flow *flow)
    {
        uint16_t id = (uint16_t)(c.id % 16384);
        if (flow->localAddress && flow->remoteAddress && flow->local.ipv6 != flow->remote.ipv6)
            flow->localAddress = false;  // a family mismatch: the peer's wins
        if (!flow->localAddress) {
            bool ipv6 = flow->remoteAddress && flow->remote.ipv6;
            uint16_t port = flow->local.port;
            if (flow->remoteAddress && IsLoopback(flow->remote))
                flow->local = flow->remote;
            else
                MadeUpAddress(&flow->local, ipv6, 1, 192, 0, 2);
            flow->local.port = port;
        }
        if (!flow->remoteAddress) {
            uint16_t port = flow->remote.port;
            if (IsLoopback(flow->local))
                flow->remote = flow->local;
            else
                MadeUpAddress(&flow->remote, flow->local.ipv6, 2, 198, 51, 100);
            flow->remote.port = port;
        }
        if (!flow->localPort)
            flow->local.port = (uint16_t)(FIRST_MADE_UP_PORT + id);
        if (!flow->remotePort)
            flow->remote.port = (uint16_t)(FIRST_MADE_UP_PORT + (id + 8192) % 16384);
        flow->localAddress = flow->remoteAddress = flow->localPort = flow->remotePort = true;
    }

    // The three-way handshake, from the traced side (connect) or from the
    // peer (accept).
    void Start(const Conversation &c, Flow *flow, bool fromLocal, int64_t timeUs)
    {
        if (flow->started)
            return;
        FillEndpoints(c, flow);
        flow->started = true;
        flow->localSeq = (uint32_t)(0x10000000u + c.id * 0x10000u);
        flow->remoteSeq = (uint32_t)(0x60000000u + c.id * 0x10000u);
        const Endpoint &a = fromLocal ? flow->local : flow->remote;
        const Endpoint &b = fromLocal ? flow->remote : flow->local;
        uint32_t &aSeq = fromLocal ? flow->localSeq : flow->remoteSeq;
        uint32_t &bSeq = fromLocal ? flow->remoteSeq : flow->localSeq;
        capture_->Tcp(NextTime(flow, timeUs), a, b, aSeq, 0, TCP_SYN, nullptr, 0);
        capture_->Tcp(NextTime(flow, timeUs), b, a, bSeq, aSeq + 1, TCP_SYN | TCP_ACK, nullptr, 0);
        aSeq++;
        bSeq++;
        capture_->Tcp(NextTime(flow, timeUs), a, b, aSeq, bSeq, TCP_ACK, nullptr, 0);
    }

    void Refuse(const Conversation &c, Flow *flow, int64_t timeUs)
    {
        FillEndpoints(c, flow);
        flow->refused = true;
        flow->started = false;
        uint32_t seq = (uint32_t)(0x10000000u + c.id * 0x10000u);
        capture_->Tcp(NextTime(flow, timeUs), flow->local, flow->remote, seq, 0, TCP_SYN, nullptr, 0);
        capture_->Tcp(NextTime(flow, timeUs), flow->remote, flow->local, 0, seq + 1,
                      TCP_RST | TCP_ACK, nullptr, 0);
    }

    void OnBytes(const Conversation &c, const WalkLine &walk)
    {
        Flow &flow = flows_[c.id];
        uint64_t call = walk.check.dumpCall;
        if (!flow.pending.empty() && (call != flow.pendingCall || walk.sent != flow.pendingSent))
            Flush(c, &flow);
        flow.pendingCall = call;
        flow.pendingSent = walk.sent;
        flow.pendingUs = walk.timeMs * 1000;
        const DumpFields &dump = walk.line.view.dump;
        flow.pending.append((const char *)dump.bytes, dump.count);
        bool udp = c.transport == Transport::Udp;
        if (walk.check.dumpEnds || (!udp && flow.pending.size() >= MAX_SEGMENT) ||
            flow.pending.size() >= MAX_DATAGRAM)
            Flush(c, &flow);
    }

    void Flush(const Conversation &c, Flow *flow)
    {
        if (flow->pending.empty() || flow->refused)
            return;
        const uint8_t *bytes = (const uint8_t *)flow->pending.data();
        size_t size = flow->pending.size();
        bool sent = flow->pendingSent;
        if (c.transport == Transport::Udp) {
            FillEndpoints(c, flow);
            const Endpoint &from = sent ? flow->local : flow->remote;
            const Endpoint &to = sent ? flow->remote : flow->local;
            for (size_t at = 0; at < size; at += MAX_DATAGRAM) {
                size_t part = size - at < MAX_DATAGRAM ? size - at : MAX_DATAGRAM;
                capture_->Udp(NextTime(flow, flow->pendingUs), from, to, bytes + at, part);
            }
        } else {
            // A socket met in the middle of its life: it was connected.
            Start(c, flow, true, flow->pendingUs);
            const Endpoint &from = sent ? flow->local : flow->remote;
            const Endpoint &to = sent ? flow->remote : flow->local;
            uint32_t &seq = sent ? flow->localSeq : flow->remoteSeq;
            uint32_t ack = sent ? flow->remoteSeq : flow->localSeq;
            for (size_t at = 0; at < size; at += MAX_SEGMENT) {
                size_t part = size - at < MAX_SEGMENT ? size - at : MAX_SEGMENT;
                uint8_t flags = TCP_ACK | (at + part == size ? TCP_PSH : 0);
                capture_->Tcp(NextTime(flow, flow->pendingUs), from, to, seq, ack, flags,
                              bytes + at, part);
                seq += (uint32_t)part;
            }
        }
        flow->pending.clear();
    }

    // An end of stream and its acknowledgement: the peer's, seen as a recv
    // that returned 0, or this side's, at shutdown or closesocket.
    void Finish(const Conversation &c, Flow *flow, int64_t timeUs, bool local = true)
    {
        Flush(c, flow);
        bool &done = local ? flow->finLocal : flow->finRemote;
        if (!flow->started || done)
            return;
        const Endpoint &from = local ? flow->local : flow->remote;
        const Endpoint &to = local ? flow->remote : flow->local;
        uint32_t &seq = local ? flow->localSeq : flow->remoteSeq;
        uint32_t &ack = local ? flow->remoteSeq : flow->localSeq;
        capture_->Tcp(NextTime(flow, timeUs), from, to, seq, ack, TCP_FIN | TCP_ACK, nullptr, 0);
        seq++;
        done = true;
        capture_->Tcp(NextTime(flow, timeUs), to, from, ack, seq, TCP_ACK, nullptr, 0);
    }

    CaptureWriter *capture_;
    std::unordered_map<uint64_t, Flow> flows_;
    std::unordered_map<std::string, Endpoint> listeners_;
};

}  // namespace

int RunPcap(int argc, char **argv)
{
    CommandLine command("pcap",
                        "Every traced conversation as a synthetic TCP or UDP flow in a pcapng "
                        "capture (made-up endpoints where the log shows none; see the README).");
    command.AddOutput("the capture");
    int status;
    if (!command.Parse(argc, argv, &status))
        return status;
    OutputFile out;
    if (!command.OpenOutput(&out, &status))
        return status;
    CaptureWriter capture(out.file, "tracelog");
    PcapListener listener(&capture);
    if (!WalkLogs(command.Logs(), {&listener}))
        return EXIT_TROUBLE;
    if (!out.Close() || capture.Failed()) {
        fprintf(stderr, "tracelog pcap: %s: write failed\n", out.path.c_str());
        return EXIT_TROUBLE;
    }
    if (out.path != "-")
        fprintf(stderr, "%s: %llu packets\n", out.path.c_str(), (unsigned long long)capture.Packets());
    return EXIT_CLEAN;
}

}  // namespace tracelog
