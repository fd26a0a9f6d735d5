// The walk: traces and their clocks, sockets and their conversations (by
// process, reused numbers, accept), and the bytes of each dump given to the
// right conversation even when a large dump comes in pieces.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "log_walker.h"
#include "reader_fixtures.h"
#include "socket_counts.h"

namespace tracelog {
namespace {

using namespace fixtures;

// Keeps what the walk told: ended conversations and each one's bytes.
class Recorder : public WalkListener {
public:
    // Each text line that belongs to a trace adds its time to times, so the indexes of times count
    // only those lines. Dump lines then go to the sent or received string of their conversation,
    // keyed by its id. Dump lines the walker could not tie to any conversation are only counted,
    // as orphanDumpLines.
    void OnLine(const WalkLine &walk) override
    {
        if (walk.line.view.shape == LineShape::Text && walk.trace)
            times.push_back(walk.timeMs);
        if (walk.line.view.shape != LineShape::Dump)
            return;
        if (!walk.conversation) {
            orphanDumpLines++;
            return;
        }
        // The dump's bytes are appended rather than stored, so a dump that arrives in several
        // pieces builds up one string per direction.
        const DumpFields &dump = walk.line.view.dump;
        std::string &bytes = walk.sent ? sent[walk.conversation->id] : received[walk.conversation->id];
        bytes.append((const char *)dump.bytes, dump.count);
    }
    void OnConversationEnd(const Conversation &c) override { ended.push_back(c); }

    // The conversation named "socket#generation" of a program.
    const Conversation *Find(const std::string &program, int64_t socket, uint32_t generation,
                             uint32_t key = 0) const
    {
        for (const Conversation &c : ended) {
            if (c.program == program && c.socket == socket && c.generation == generation &&
                (key == 0 || c.key == key))
                return &c;
        }
        return nullptr;
    }

    // Conversations in the order the walker ended them, including those ended by Finish.
    std::vector<Conversation> ended;
    std::map<uint64_t, std::string> sent, received;
    std::vector<int64_t> times;
    int orphanDumpLines = 0;
};

// The recorder and copies of the traces, which outlive the walker that Walk creates and destroys.
struct Walked {
    Recorder recorder;
    std::vector<Trace> traces;
};

void Walk(const std::string &log, Walked *walked)
{
    LogWalker walker;
    walker.AddListener(&walked->recorder);
    walker.WalkBytes("test.log", log);
    // Finish is what ends conversations still open at the end of the log. Without it those would
    // never reach the recorder.
    walker.Finish();
    // The traces are copied because walker, which owns them, is destroyed when Walk returns.
    for (const Trace *trace : walker.Traces())
        walked->traces.push_back(*trace);
}

TEST(LogWalker, ConversationsOfATcpExchange)
{
    std::string log = Start("APP", 0x24) +
                      Text("APP", 0x24, "INF", "socket(2, 1, 6) returned 100") +
                      Text("APP", 0x24, "INF", "bind(100, 0x1 [127.0.0.1]:0, 16) returned 0") +
                      Text("APP", 0x24, "INF", "listen(100, 5) returned 0") +
                      Text("APP", 0x24, "INF", "socket(2, 1, 6) returned 104") +
                      Text("APP", 0x24, "INF", "connect(104, 0x2 [127.0.0.1]:5000, 16) returned 0") +
                      Text("APP", 0x24, "INF", "accept(100, 0x3, 0x4) returned 108") +
                      Data("APP", 0x24, "send", 104, "HELLO\r\n") +
                      Data("APP", 0x24, "recv", 108, "HELLO\r\n") +
                      Data("APP", 0x24, "send", 108, "+OK\r\n") +
                      Data("APP", 0x24, "recv", 104, "+OK\r\n") +
                      Text("APP", 0x24, "INF", "closesocket(104) returned 0") +
                      Text("APP", 0x24, "INF", "closesocket(108) returned 0") + Stop("APP", 0x24);
    Walked walked;
    Walk(log, &walked);
    Recorder &r = walked.recorder;
    // Three conversations: the listener on 100, the client on 104 and the accepted socket 108.
    ASSERT_EQ(r.ended.size(), 3u);

    const Conversation *client = r.Find("APP", 104, 1);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->openedBy, Call::Socket);
    EXPECT_EQ(client->transport, Transport::Tcp);
    EXPECT_EQ(client->connectedTo, "[127.0.0.1]:5000");
    // "HELLO\r\n" is 7 bytes out and "+OK\r\n" is 5 bytes back.
    EXPECT_EQ(client->bytesSent, 7u);
    EXPECT_EQ(client->bytesReceived, 5u);
    EXPECT_TRUE(client->closed);
    EXPECT_EQ(r.sent[client->id], "HELLO\r\n");
    EXPECT_EQ(r.received[client->id], "+OK\r\n");

    const Conversation *server = r.Find("APP", 108, 1);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->openedBy, Call::Accept);
    // The accepted conversation remembers the listening socket, 100, that accept was called on.
    EXPECT_EQ(server->listener, 100);
    EXPECT_EQ(r.sent[server->id], "+OK\r\n");
    EXPECT_EQ(r.received[server->id], "HELLO\r\n");

    const Conversation *listener = r.Find("APP", 100, 1);
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(listener->listening);
    EXPECT_EQ(listener->boundTo, "[127.0.0.1]:0");
    EXPECT_FALSE(listener->closed);  // still open at the end of the log
    EXPECT_EQ(listener->calls, 4u);  // socket, bind, listen, accept
    EXPECT_EQ(r.orphanDumpLines, 0);
}

TEST(LogWalker, ReusedNumberStartsANewConversation)
{
    std::string log = Text("APP", 1, "INF", "socket(2, 2, 17) returned 50") +
                      Data("APP", 1, "send", 50, "one") +
                      Text("APP", 1, "INF", "closesocket(50) returned 0") +
                      Text("APP", 1, "INF", "socket(2, 1, 6) returned 50") +
                      Data("APP", 1, "send", 50, "two") +
                      // Opened again without a close seen: the old one ends.
                      Text("APP", 1, "INF", "socket(2, 1, 6) returned 50") +
                      Data("APP", 1, "send", 50, "three");
    Walked walked;
    Walk(log, &walked);
    Recorder &r = walked.recorder;
    // One socket number, 50, yields three conversations, told apart by generations 1, 2 and 3.
    ASSERT_EQ(r.ended.size(), 3u);
    // The first opening, socket(2, 2, 17), is the UDP one. It ended with its closesocket.
    EXPECT_EQ(r.sent[r.Find("APP", 50, 1)->id], "one");
    EXPECT_EQ(r.Find("APP", 50, 1)->transport, Transport::Udp);
    EXPECT_EQ(r.sent[r.Find("APP", 50, 2)->id], "two");
    // Generation 2 saw no closesocket; the third socket call on 50 ended it.
    EXPECT_FALSE(r.Find("APP", 50, 2)->closed);
    EXPECT_EQ(r.sent[r.Find("APP", 50, 3)->id], "three");
}

TEST(LogWalker, SocketsBelongToTheirProcess)
{
    // Thread traces of one program share sockets; process traces (and other
    // programs) have their own.
    std::string log = Start("APP", 0x10) + Start("APP", 0x11) + Start("SRV", 0x500, true) +
                      Start("SRV", 0x600, true) +
                      Text("APP", 0x10, "INF", "socket(2, 1, 6) returned 7") +
                      Data("APP", 0x11, "send", 7, "from thread 11") +
                      Text("SRV", 0x500, "INF", "socket(2, 1, 6) returned 7") +
                      Data("SRV", 0x500, "send", 7, "from process 500") +
                      Data("SRV", 0x600, "send", 7, "from process 600");
    Walked walked;
    Walk(log, &walked);
    Recorder &r = walked.recorder;
    // One conversation for APP's socket 7, shared by two thread traces, and one each for SRV's
    // processes 0x500 and 0x600.
    ASSERT_EQ(r.ended.size(), 3u);
    const Conversation *app = r.Find("APP", 7, 1);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(r.sent[app->id], "from thread 11");
    // keys lists every trace that touched the conversation, in the order they touched it: the
    // opener 0x10, then 0x11, which sent.
    EXPECT_EQ(app->keys, (std::vector<uint32_t>{0x10, 0x11}));
    EXPECT_EQ(r.sent[r.Find("SRV", 7, 1, 0x500)->id], "from process 500");
    // Process 0x600 never called socket, so its conversation is created by its first send.
    const Conversation *other = r.Find("SRV", 7, 1, 0x600);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->openedBy, Call::Count);  // opened before the log
    EXPECT_EQ(r.sent[other->id], "from process 600");
}

TEST(LogWalker, DumpPiecesReachTheirConversation)
{
    std::string big;
    for (int i = 0; i < 100; i++)
        big += (char)i;
    // The dump lines carry only the program name. The walker must tie the first 48 bytes to the
    // announced 100-byte send on socket 5. The remaining 52 bytes arrive after another trace's
    // recv dump and an unrelated text line of trace 1, and must still join socket 5. The last
    // argument, 48, is where the first piece ended.
    std::string log = Text("APP", 1, "INF", "socket(2, 1, 6) returned 5") +
                      Text("APP", 1, "INF", "send(5, 0x1, 100, 0) returned 100") +
                      DumpLines("APP", big.substr(0, 48)) + Data("APP", 2, "recv", 9, "other") +
                      Text("APP", 1, "INF", "x") + DumpLines("APP", big.substr(48), 48);
    Walked walked;
    Walk(log, &walked);
    Recorder &r = walked.recorder;
    // All 100 bytes in order, one string, with no dump line left without a conversation.
    EXPECT_EQ(r.sent[r.Find("APP", 5, 1)->id], big);
    EXPECT_EQ(r.received[r.Find("APP", 9, 1)->id], "other");
    EXPECT_EQ(r.orphanDumpLines, 0);
}

TEST(LogWalker, TraceClocksAndSignsOfLostLines)
{
    std::string log = Text("APP", 1, "INF", "before any start") + Start("APP", 1) +
                      Text("APP", 1, "INF", "a", 0, 250) + Text("APP", 1, "INF", "b", 0, 1000) +
                      Start("APP", 1) + Text("APP", 1, "INF", "c", 0, -1) + Stop("APP", 1) +
                      Text("APP", 2, "INF", "other trace", 0, 7);
    Walked walked;
    Walk(log, &walked);
    ASSERT_EQ(walked.traces.size(), 2u);
    const Trace &t = walked.traces[0];
    // Seven text lines of trace 1: the one before any start, two starts, a, b, c and the stop. So
    // times[1] is the first start, times[2] and [3] are a and b, and times[5] is c.
    EXPECT_EQ(t.textLines, 7u);
    EXPECT_EQ(t.starts, 2u);
    EXPECT_EQ(t.stops, 1u);
    EXPECT_EQ(t.restarts, 1u);
    // The line logged before the first start is the one counted outside.
    EXPECT_EQ(t.linesOutside, 1u);
    EXPECT_EQ(t.negativeElapsed, 1u);
    EXPECT_FALSE(t.open);
    EXPECT_TRUE(t.timesKnown);
    // 12-11-2026 12:05:02, then +250 and +1000 ms; the second start resets
    // the clock, and -1 is a tick difference of 2^32 - 1 ms.
    int64_t start = walked.recorder.times[1];
    EXPECT_EQ(FormatDateTime(start), "12-11-2026 12:05:02.000");
    EXPECT_EQ(walked.recorder.times[2] - start, 250);
    EXPECT_EQ(walked.recorder.times[3] - start, 1250);
    EXPECT_EQ(walked.recorder.times[5] - start, 4294967295LL);
    // Trace 2 has a line with a time but never a start, so its clock has no base.
    EXPECT_FALSE(walked.traces[1].timesKnown);
    EXPECT_FALSE(walked.traces[1].everStarted);
}

TEST(LogWalker, ManyUnclosedSocketsStayBounded)
{
    std::string log;
    for (int i = 0; i < 3000; i++)
        log += Text("APP", 1, "INF", "socket(2, 1, 6) returned " + std::to_string(i));
    // With a limit of 1000, the walker ends the oldest open conversations while walking. At most
    // 1000 of the 3000 unclosed sockets are left for Finish.
    LogWalker walker(WalkLimits{1000});
    Recorder recorder;
    walker.AddListener(&recorder);
    walker.WalkBytes("test.log", log);
    EXPECT_GE(recorder.ended.size(), 2000u);  // the oldest were ended on the way
    walker.Finish();
    EXPECT_EQ(recorder.ended.size(), 3000u);
}

TEST(SocketCounts, AgreeWithAMap)
{
    // Many processes, numbers used again and again, numbers of any size;
    // enough of them that the tables grow several times.
    SocketCounts counts;
    // The map is the reference. Next must return how many times the pair (scope, socket) has been
    // given so far, starting at 1.
    std::map<std::pair<uint64_t, int64_t>, uint32_t> expected;
    uint32_t seed = 5;
    for (int i = 0; i < 200000; i++) {
        // A linear congruential step on 32 bits. From seed 5 the first value is 5 * 1103515245 +
        // 12345 mod 2^32 = 1222621274.
        seed = seed * 1103515245 + 12345;
        // The top four bits of seed go above bit 33. Below them is either bit 32 alone (odd seed)
        // or seed >> 20. For 1222621274 (even): 4 << 33 | 1165 = 34359739533.
        uint64_t scope = (uint64_t)(seed >> 28) << 33 | (seed & 1 ? 1ull << 32 : seed >> 20);
        // When (seed >> 8) % 3 is zero, the socket is a multiple of 4 below 20000, so pairs repeat
        // often. Otherwise it is a large number that can be negative. For 1222621274, (seed >> 8)
        // % 3 is 2, giving 76413829 - 134217728 = -57803899.
        int64_t socket = (seed >> 8) % 3 == 0 ? (int64_t)(seed % 5000) * 4
                                               : (int64_t)(seed >> 4) - (1 << 27);
        uint32_t count = ++expected[std::make_pair(scope, socket)];
        ASSERT_EQ(counts.Next(scope, socket), count) << i;
    }
}

}  // namespace
}  // namespace tracelog
