// One pass over one or more logs: every line is split, classified and
// checked once, and the walker keeps the state that gives it meaning (each
// trace's clock, each socket's conversation) and hands each line with that
// state to its listeners. Memory grows with the traces and the live
// sockets, never with the file.
#ifndef TRACELOG_READER_LOG_WALKER_H
#define TRACELOG_READER_LOG_WALKER_H

#include <stdint.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "line_pipeline.h"
#include "log_checker.h"
#include "socket_counts.h"

namespace tracelog {

// One trace: a program and its key (a thread id, or the process id for a
// process trace). Its elapsed column counts from its own previous line.
struct Trace {
    uint32_t index;  // 0-based, in order of first appearance
    uint32_t programId;
    std::string program;
    uint32_t key;
    bool processTrace = false;  // from its started line
    bool open = false;          // started and not yet stopped
    bool everStarted = false;
    int64_t startWallMs = -1;  // wall clock of the latest started line
    int64_t clockMs = 0;       // ms since the latest started line (or the first line)
    int64_t firstMs = 0, lastMs = 0;  // line times, see LineTime
    bool timesKnown = false;          // times count from a started line
    uint64_t firstLine = 0, lastLine = 0;
    const std::string *firstFile = nullptr, *lastFile = nullptr;  // the walker's names
    uint64_t textLines = 0, dumpLines = 0;
    uint64_t levels[3] = {0, 0, 0};
    uint64_t starts = 0, stops = 0;
    // Signs of lost lines: a start while the trace was open (its stop is
    // missing), lines outside a started trace, negative elapsed times.
    uint64_t restarts = 0, linesOutside = 0, negativeElapsed = 0;
    std::string platform, version;
};

enum class Transport : uint8_t { Unknown, Tcp, Udp };

// The life of one socket number in its process, from the call that opened
// it (or its first appearance) to its closesocket, its reuse or the log's
// end.
struct Conversation : std::enable_shared_from_this<Conversation> {
    uint64_t id;  // 1-based, in order of appearance
    std::string program;
    uint32_t key;  // the trace that opened it (or first used it)
    int64_t socket;
    uint32_t generation;  // 1 for the first use of this number in its process
    Call openedBy = Call::Count;  // Count: opened before the log
    uint64_t openLine = 0;
    std::string openText;  // the opening call's line from the level on
    int64_t listener = -1;  // accept and WSAAccept: the listening socket
    int family = 0, type = 0, protocol = 0;
    Transport transport = Transport::Unknown;
    std::string boundTo, connectedTo;  // address texts of bind and connect
    bool connectFailed = false;
    bool listening = false;
    uint64_t calls = 0, failures = 0;
    uint64_t sends = 0, receives = 0;
    uint64_t bytesSent = 0, bytesReceived = 0;
    bool shutdownSend = false;
    bool closed = false;
    uint64_t closeLine = 0;
    int64_t firstMs = 0, lastMs = 0;
    bool timesKnown = false;
    uint64_t firstLine = 0, lastLine = 0;
    std::vector<uint32_t> keys;  // every key that used it (a few at most)
};

// "140#2": the second socket numbered 140 in its process.
std::string ConversationName(const Conversation &conversation);

// Every line, with the walker's view of it. The file's name stays in place
// for the whole walk, one copy per input: a listener may tell inputs apart
// by where its bytes are.
struct WalkLine {
    WalkLine(std::string_view file, const LogLine &line, const LineCheck &check)
        : file(file), line(line), check(check)
    {
    }

    std::string_view file;
    const LogLine &line;
    const LineCheck &check;
    Trace *trace = nullptr;                // text lines, and dump lines of a known call
    Conversation *conversation = nullptr;  // lines of a call on a socket, and its dump lines
    bool isMark = false;                   // a started or stopped line
    TraceMark mark;                        // when isMark
    int64_t timeMs = 0;  // the trace's time (wall clock when known); a dump line has its call's
    bool sent = false;   // dump lines of a send or sendto
};

class WalkListener {
public:
    virtual ~WalkListener() = default;
    virtual void OnLine(const WalkLine &) {}
    // A dump that ended short, found at the end of the walk (the line
    // number is the call's).
    virtual void OnShortDump(std::string_view, const ShortDump &) {}
    // Closed, replaced by a new socket of the same number, or still open at
    // the end of the walk.
    virtual void OnConversationEnd(const Conversation &) {}
    virtual void OnFinish() {}
};

// Options of the walk that change what is kept.
struct WalkLimits {
    size_t liveConversations = 1u << 16;  // past this, the oldest half is ended
    // Each line with its check alone: no trace, no socket, no conversation
    // ends, for listeners that read nothing else.
    bool linesOnly = false;
};

class LogWalker : private LineReceiver {
public:
    explicit LogWalker(WalkLimits limits = WalkLimits());
    ~LogWalker();

    void AddListener(WalkListener *listener);

    // Walks one input. Returns false (and sets *error) when it can't be read.
    bool WalkFile(const std::string &path, std::string *error);
    // Walks bytes already in memory, as a file named name.
    void WalkBytes(std::string_view name, std::string_view bytes);
    // Ends the live conversations and tells the listeners the walk is over.
    void Finish();

    const std::vector<Trace *> &Traces() const { return traceOrder_; }
    uint64_t Conversations() const { return nextConversation_ - 1; }

private:
    struct PendingDump {
        std::shared_ptr<Conversation> conversation;
        Trace *trace;
        bool sent;
        int64_t timeMs;  // the call's
    };

    void Begin(std::string_view name);
    void Take(const LogLine &line, const LineCheck &check) override;
    void Line(const LogLine &line, const LineCheck &check);
    Trace *FindTrace(std::string_view program, uint32_t key);
    uint32_t ProgramId(std::string_view program);
    void OnText(const LogLine &line, WalkLine *walk);
    void OnCall(const LogLine &line, Trace *trace, WalkLine *walk);
    Conversation *OpenConversation(uint64_t scope, int64_t socket, Trace *trace,
                                   uint64_t lineNumber);
    Conversation *LiveConversation(uint64_t scope, int64_t socket, Trace *trace,
                                   uint64_t lineNumber);
    static size_t SocketSlot(uint64_t scope, int64_t socket);
    void ForgetCachedSocket(uint64_t scope, int64_t socket);
    void Touch(Conversation *c, const Trace *trace, const WalkLine &walk, bool failed);
    void EndConversation(uint64_t scope, int64_t socket);
    void TrimConversations();
    void Tell(const WalkLine &walk);

    WalkLimits limits_;
    std::vector<WalkListener *> listeners_;
    LinePipeline pipeline_;
    std::vector<std::unique_ptr<std::string>> files_;  // every input's name, kept in place
    std::string_view file_;                            // the current input's

    std::vector<std::string> programs_;
    std::unordered_map<std::string, uint32_t> programIds_;
    uint32_t lastProgramId_ = UINT32_MAX;
    std::unordered_map<uint64_t, std::unique_ptr<Trace>> traces_;
    std::vector<Trace *> traceOrder_;
    // Recently used traces by key: the lines at hand come from a few.
    static const size_t TRACE_CACHE = 64;
    Trace *traceCache_[TRACE_CACHE] = {};

    // Live conversations by process scope and socket number; generations
    // count every use of a number in its scope.
    struct SocketKey {
        uint64_t scope;
        int64_t socket;
        bool operator==(const SocketKey &other) const
        {
            return scope == other.scope && socket == other.socket;
        }
    };
    struct SocketKeyHash {
        size_t operator()(const SocketKey &key) const
        {
            return (size_t)(key.scope * 0x9E3779B97F4A7C15ull ^ (uint64_t)key.socket);
        }
    };
    std::unordered_map<SocketKey, std::shared_ptr<Conversation>, SocketKeyHash> live_;
    SocketCounts generations_;
    uint64_t nextConversation_ = 1;
    // Recently used entries of live_, by socket number; an entry is always
    // what live_ holds for its key.
    struct CachedSocket {
        uint64_t scope;
        int64_t socket;
        Conversation *conversation;
    };
    static const size_t SOCKET_CACHE = 256;
    CachedSocket socketCache_[SOCKET_CACHE] = {};
    // The conversation last opened (kept while its line is told, even if
    // too many live ones ended it at once), and one a line closes.
    std::shared_ptr<Conversation> opened_, closing_;

    // The data call just read and its dump, while nothing else came between;
    // dumps left open by other lines wait in openDumps_.
    PendingDump lastData_;
    uint64_t lastDataLine_ = 0;
    bool lastDumpOpen_ = false;
    void SetAsideLastDump();
    std::unordered_map<uint64_t, PendingDump> openDumps_;
};

// A time in ms as "HH:MM:SS.mmm" (wall clock) or "+S.mmm" (relative).
std::string FormatTime(int64_t ms, bool wallClock);
// "12-11-2026 12:05:02.125"
std::string FormatDateTime(int64_t ms);

}  // namespace tracelog

#endif
