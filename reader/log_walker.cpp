/*
 * Walks the log lines the pipeline hands over and builds per-trace clocks and per-socket
 * conversations, then passes each line to the listeners with that state. Each input starts with
 * Begin, and the pipeline calls Take for every line. Line sends text lines to OnText, which
 * advances the trace's clock and, for call lines, calls OnCall, which finds or opens the socket's
 * conversation in live_. Dump lines borrow the trace, conversation and time of their data call
 * through lastData_ or openDumps_. A conversation ends on closesocket, on reuse of its number, on
 * trimming, or in Finish, which comes after the last input.
 */
#include "log_walker.h"

#include <stdio.h>

#include "byte_scan.h"

#include <algorithm>


namespace tracelog {

namespace {

// Sockets belong to a process. A process trace's key is the process; the
// threads of one program share their sockets in thread traces.
uint64_t SocketScope(uint32_t programId, const Trace &trace)
{
    // The program id sits above bit 32, so scopes of different programs never overlap. Bit 32
    // separates the one scope that all thread traces of a program share from any process trace's
    // scope, which holds its 32-bit key in the low bits. Example: program 3 gives 3<<33; a thread
    // trace adds 1<<32, and a process trace with key 500 adds 500.
    uint64_t scope = (uint64_t)programId << 33;
    return trace.processTrace ? scope | trace.key : scope | (1ull << 32);
}

// One map key per program and trace key: the program id in the high 32 bits, the trace key in the
// low 32.
uint64_t TraceKey(uint32_t programId, uint32_t key)
{
    return ((uint64_t)programId << 32) | key;
}

void NoteKey(Conversation *conversation, uint32_t key)
{
    std::vector<uint32_t> &keys = conversation->keys;
    // Keeps at most 16 distinct keys, in order of first use; the cap keeps the linear search
    // short, and keys past it are dropped without being counted.
    if (keys.size() < 16 && std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(key);
}

}  // namespace

std::string FormatTime(int64_t ms, bool wallClock)
{
    char text[48];
    // The wall clock shows only the time of day. ms % 86400000 keeps the sign of ms, so a negative
    // remainder is moved into the day: ms = -1 gives 86399999, printed "23:59:59.999".
    if (wallClock) {
        int64_t day = ms % 86400000;
        if (day < 0)
            day += 86400000;
        snprintf(text, sizeof(text), "%02d:%02d:%02d.%03d", (int)(day / 3600000),
                 (int)(day / 60000 % 60), (int)(day / 1000 % 60), (int)(day % 1000));
    } else {
        // Relative times print whole seconds and then milliseconds, so 61250 gives "+61.250".
        snprintf(text, sizeof(text), "+%lld.%03d", (long long)(ms / 1000), (int)(ms % 1000));
    }
    return text;
}

std::string FormatDateTime(int64_t ms)
{
    // Civil date from days since 1970-01-01.
    int64_t days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
    // Days are shifted so that each computed year starts on 1 March and any leap day comes last.
    // era uses floor division, so dayOfEra stays non-negative before 1970. The day count above
    // floors too: ms = -1 gives (-1 - 86399999) / 86400000 = -1, the day before 1970-01-01.
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    int day = (int)(dayOfYear - (153 * mp + 2) / 5 + 1);
    // mp counts months from March: mp 0 to 9 map to months 3 to 12, and mp 10 and 11 map to months
    // 1 and 2 of the following civil year, hence the year + 1 for month <= 2.
    int month = (int)(mp < 10 ? mp + 3 : mp - 9);
    int64_t year = yearOfEra + era * 400 + (month <= 2);
    char text[64];
    // Printed month first, then day, then at least four year digits, followed by the time of day
    // from FormatTime.
    snprintf(text, sizeof(text), "%02d-%02d-%04lld %s", month, day, (long long)year,
             FormatTime(ms, true).c_str());
    return text;
}

LogWalker::LogWalker(WalkLimits limits) : limits_(limits) {}

LogWalker::~LogWalker() = default;

void LogWalker::AddListener(WalkListener *listener)
{
    listeners_.push_back(listener);
}

void LogWalker::Begin(std::string_view name)
{
    // Each name sits behind its own pointer, so its bytes stay in place as files_ grows. file_,
    // every WalkLine's file and each Trace's firstFile and lastFile point at them for the whole
    // walk.
    files_.emplace_back(new std::string(name));
    file_ = *files_.back();
}

bool LogWalker::WalkFile(const std::string &path, std::string *error)
{
    // "-" is shown under a readable name, while the pipeline still gets the path as given.
    Begin(path == "-" ? std::string_view("(standard input)") : std::string_view(path));
    return pipeline_.ReadFile(path, *this, error);
}

void LogWalker::WalkBytes(std::string_view name, std::string_view bytes)
{
    Begin(name);
    pipeline_.ReadBytes(bytes, *this);
}

void LogWalker::Take(const LogLine &line, const LineCheck &check)
{
    // The pipeline's callback, once for each line of the current input.
    Line(line, check);
}

void LogWalker::Finish()
{
    // Short dumps found at the end are reported under file_, the name of the last input begun.
    for (const ShortDump &cut : pipeline_.Finish()) {
        for (WalkListener *listener : listeners_)
            listener->OnShortDump(file_, cut);
    }
    // Pending dumps are dropped, and the cached conversation pointers are cleared before live_
    // empties, because the conversations they point at can be freed once remaining goes out of
    // scope.
    openDumps_.clear();
    lastData_ = PendingDump();
    for (CachedSocket &cached : socketCache_)
        cached.conversation = nullptr;
    // In order of their ids, so that every listener sees the same order.
    std::vector<std::shared_ptr<Conversation>> remaining;
    remaining.reserve(live_.size());
    for (auto &entry : live_)
        remaining.push_back(entry.second);
    // Emptied before any end is told, so the walker holds no live conversation when OnFinish runs.
    live_.clear();
    std::sort(remaining.begin(), remaining.end(),
              [](const std::shared_ptr<Conversation> &a, const std::shared_ptr<Conversation> &b) {
                  return a->id < b->id;
              });
    for (auto &conversation : remaining) {
        for (WalkListener *listener : listeners_)
            listener->OnConversationEnd(*conversation);
    }
    // OnFinish comes last, after every conversation end.
    for (WalkListener *listener : listeners_)
        listener->OnFinish();
}

uint32_t LogWalker::ProgramId(std::string_view program)
{
    // Fast path: consecutive lines mostly name the same program, so its bytes are compared with
    // the last program's before building a string and hashing it. UINT32_MAX means no program has
    // been seen yet.
    if (lastProgramId_ != UINT32_MAX && programs_[lastProgramId_].size() == program.size() &&
        SameBytes(programs_[lastProgramId_].data(), program.data(), program.size()))
        return lastProgramId_;
    std::string name(program);
    auto found = programIds_.find(name);
    if (found == programIds_.end()) {
        // Ids are indices into programs_, handed out in order of first appearance, so
        // programs_[id] is the program's name.
        found = programIds_.emplace(name, (uint32_t)programs_.size()).first;
        programs_.push_back(name);
    }
    lastProgramId_ = found->second;
    return lastProgramId_;
}

Trace *LogWalker::FindTrace(std::string_view program, uint32_t key)
{
    // A direct-mapped cache of 64 slots, chosen from the key and the program's length. A hit needs
    // the same key and the same program bytes; a miss simply overwrites the slot. Its pointers
    // stay valid because each Trace lives in its own unique_ptr in traces_, and nothing is ever
    // erased from traces_.
    Trace *&cached = traceCache_[(key ^ key >> 7 ^ program.size() << 3) % TRACE_CACHE];
    if (cached && cached->key == key && cached->program.size() == program.size() &&
        SameBytes(cached->program.data(), program.data(), program.size()))
        return cached;
    uint32_t programId = ProgramId(program);
    std::unique_ptr<Trace> &slot = traces_[TraceKey(programId, key)];
    if (!slot) {
        slot.reset(new Trace());
        // index is the trace's place in traceOrder_, which Traces() returns in order of first
        // appearance.
        slot->index = (uint32_t)traceOrder_.size();
        slot->programId = programId;
        slot->program.assign(program);
        slot->key = key;
        traceOrder_.push_back(slot.get());
    }
    cached = slot.get();
    return cached;
}

void LogWalker::Tell(const WalkLine &walk)
{
    for (WalkListener *listener : listeners_)
        listener->OnLine(walk);
}

void LogWalker::Line(const LogLine &line, const LineCheck &check)
{
    WalkLine walk(file_, line, check);
    // linesOnly attaches no trace, conversation, dump or time, and changes no state.
    if (limits_.linesOnly) {
        Tell(walk);
        return;
    }
    if (line.view.shape == LineShape::Text) {
        OnText(line, &walk);
        return;
    }
    if (line.view.shape == LineShape::Dump) {
        // The dump of the data call just read, or a later piece of a dump
        // that other lines interrupted.
        PendingDump *pending = nullptr;
        // dumpCall is the log line number of the call a dump line belongs to, or 0 when there is
        // none. It equals lastDataLine_ only while no other line has come between the call and
        // this dump.
        bool current = check.dumpCall != 0 && check.dumpCall == lastDataLine_;
        if (current) {
            pending = &lastData_;
        } else if (check.dumpCall != 0) {
            auto found = openDumps_.find(check.dumpCall);
            if (found != openDumps_.end())
                pending = &found->second;
        }
        // A dump line of an unknown call, or one whose pending dump was dropped, is still told,
        // with no trace or conversation.
        if (pending) {
            walk.trace = pending->trace;
            walk.conversation = pending->conversation.get();
            walk.sent = pending->sent;
            walk.timeMs = pending->timeMs;
            walk.trace->dumpLines++;
        }
        Tell(walk);
        // A current dump that doesn't end stays open, so the next other line sets it aside. An
        // entry in openDumps_ is erased only after Tell, because walk.conversation points at a
        // conversation that its shared_ptr may alone keep alive.
        if (current)
            lastDumpOpen_ = !check.dumpEnds;
        else if (pending && check.dumpEnds)
            openDumps_.erase(check.dumpCall);
        return;
    }
    // Any other kind of line interrupts the current dump.
    SetAsideLastDump();
    Tell(walk);
}

// Another line comes between a dump and its next piece: the dump waits in
// openDumps_ for a piece that continues it.
void LogWalker::SetAsideLastDump()
{
    // Only an open dump is kept, under its call's log line number. lastDataLine_ is reset either
    // way, so a later dump line must be found in openDumps_.
    if (lastDataLine_ != 0 && lastDumpOpen_) {
        // Past 256 open dumps, all of them are dropped at once; their later pieces are then told
        // with no trace or conversation.
        if (openDumps_.size() >= 256)
            openDumps_.clear();  // only a hostile log leaves so many open
        openDumps_[lastDataLine_] = lastData_;
    }
    lastDataLine_ = 0;
    lastDumpOpen_ = false;
}

void LogWalker::OnText(const LogLine &line, WalkLine *walk)
{
    const TextFields &text = line.view.text;
    Trace *trace = FindTrace(text.program, text.key);
    walk->trace = trace;
    // A text line ends the current dump's run before anything else; a data call on this line may
    // then start a new one in OnCall.
    SetAsideLastDump();

    // A started or stopped line counts as a mark only when the mark's id equals the line's key.
    walk->isMark = ParseTraceMark(text.message, &walk->mark) && walk->mark.id == text.key;
    // The elapsed column is an unsigned tick difference printed signed.
    uint32_t elapsed = (uint32_t)text.elapsed;
    // Example: an elapsed value printed as -1 adds 4294967295 ms to the clock and is counted in
    // negativeElapsed.
    if (text.elapsed < 0)
        trace->negativeElapsed++;
    // A started line restarts the clock at 0 and takes the wall clock from the mark, and it counts
    // as a restart if the trace was still open. Every other line, stopped lines included, adds its
    // elapsed time.
    if (walk->isMark && walk->mark.started) {
        if (trace->open)
            trace->restarts++;
        trace->open = true;
        trace->everStarted = true;
        trace->starts++;
        trace->processTrace = walk->mark.processTrace;
        trace->startWallMs = walk->mark.wallSeconds * 1000;
        trace->clockMs = 0;
        trace->platform.assign(walk->mark.platform);
        trace->version.assign(walk->mark.version);
    } else {
        trace->clockMs += elapsed;
        if (!trace->open)
            trace->linesOutside++;
    }
    bool known = trace->startWallMs >= 0;
    // With a started line the time is wall clock: startWallMs 1000000 and clockMs 250 give
    // 1000250. Without one, it is the ms counted from the trace's first line.
    walk->timeMs = known ? trace->startWallMs + trace->clockMs : trace->clockMs;
    // The trace's first text line fixes where its time and line range begin.
    if (trace->textLines == 0) {
        trace->firstLine = line.number;
        trace->firstFile = files_.back().get();
        trace->firstMs = walk->timeMs;
        trace->timesKnown = known;
    } else if (known && !trace->timesKnown) {
        // Times before the first started line were relative: restart the
        // range at the first wall-clock time.
        trace->firstMs = walk->timeMs;
        trace->timesKnown = true;
    }
    trace->lastLine = line.number;
    trace->lastFile = files_.back().get();
    trace->lastMs = walk->timeMs;
    trace->textLines++;
    trace->levels[(int)text.level]++;
    // A stop closes the trace only after its own line was counted, so the stopped line is never
    // counted as outside.
    if (walk->isMark && !walk->mark.started) {
        trace->open = false;
        trace->stops++;
    }

    // Only lines the pipeline parsed as a call touch sockets.
    if (line.callParse == CallParse::Call)
        OnCall(line, trace, walk);
    Tell(*walk);
    // A closesocket ends its conversation after its own line was told.
    if (closing_) {
        // closing_ kept the conversation alive while its line was told; moving it out leaves
        // closing_ empty for the next line.
        std::shared_ptr<Conversation> closed = std::move(closing_);
        for (WalkListener *listener : listeners_)
            listener->OnConversationEnd(*closed);
    }
}

Conversation *LogWalker::OpenConversation(uint64_t scope, int64_t socket, Trace *trace,
                                         uint64_t lineNumber)
{
    // A number reused in the same scope ends the old conversation first, so listeners see its end
    // before the new one appears.
    EndConversation(scope, socket);
    // opened_ keeps the new conversation alive until the next open, even if trimming below ends it
    // at once, so the returned pointer stays valid while its line is told.
    opened_ = std::make_shared<Conversation>();
    Conversation *conversation = opened_.get();
    conversation->id = nextConversation_++;
    conversation->program = trace->program;
    conversation->key = trace->key;
    conversation->socket = socket;
    // generations_ counts the uses of this number in this scope; the first use is 1.
    conversation->generation = generations_.Next(scope, socket);
    conversation->firstLine = lineNumber;
    live_[SocketKey{scope, socket}] = opened_;
    socketCache_[SocketSlot(scope, socket)] = {scope, socket, conversation};
    // Trimming runs only when this new entry takes live_ past the limit.
    if (live_.size() > limits_.liveConversations)
        TrimConversations();
    return conversation;
}

size_t LogWalker::SocketSlot(uint64_t scope, int64_t socket)
{
    // Mixes socket and scope with a multiply, keeps the high half and picks one of 256 slots.
    // Different sockets may share a slot, so each entry stores its own scope and socket.
    uint64_t mixed = ((uint64_t)socket ^ scope ^ scope >> 33) * 0x9E3779B97F4A7C15ull;
    return (size_t)(mixed >> 32) % SOCKET_CACHE;
}

void LogWalker::ForgetCachedSocket(uint64_t scope, int64_t socket)
{
    CachedSocket &cached = socketCache_[SocketSlot(scope, socket)];
    // Clears the slot only if it holds this socket, since another socket may have taken it since.
    if (cached.scope == scope && cached.socket == socket)
        cached.conversation = nullptr;
}

void LogWalker::EndConversation(uint64_t scope, int64_t socket)
{
    auto found = live_.find(SocketKey{scope, socket});
    if (found == live_.end())
        return;
    // Moved out before erasing, so the conversation outlives its map entry while the listeners
    // read it.
    std::shared_ptr<Conversation> conversation = std::move(found->second);
    live_.erase(found);
    ForgetCachedSocket(scope, socket);
    for (WalkListener *listener : listeners_)
        listener->OnConversationEnd(*conversation);
}

// Too many sockets that never close: the older half is ended as it stands.
void LogWalker::TrimConversations()
{
    // Each live conversation, paired with the log line number of its latest call.
    std::vector<std::pair<uint64_t, SocketKey>> ages;
    ages.reserve(live_.size());
    for (auto &entry : live_)
        ages.push_back({entry.second->lastLine, entry.first});
    // nth_element moves the entries with the smallest latest line number to the front half.
    // Example: with 65537 live, the 32768 least recently used are ended.
    std::nth_element(ages.begin(), ages.begin() + (ptrdiff_t)ages.size() / 2, ages.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    ages.resize(ages.size() / 2);
    // Ended in id order so that every listener sees the same order. live_[...] only reads entries
    // that exist, because none is ended before the sort.
    std::sort(ages.begin(), ages.end(), [this](const auto &a, const auto &b) {
        return live_[a.second]->id < live_[b.second]->id;
    });
    for (auto &age : ages)
        EndConversation(age.second.scope, age.second.socket);
}

Conversation *LogWalker::LiveConversation(uint64_t scope, int64_t socket, Trace *trace,
                                         uint64_t lineNumber)
{
    CachedSocket &cached = socketCache_[SocketSlot(scope, socket)];
    // A cache hit needs scope and socket to match and a conversation still set.
    if (cached.conversation && cached.scope == scope && cached.socket == socket)
        return cached.conversation;
    auto found = live_.find(SocketKey{scope, socket});
    // A socket seen without its opening call, such as one opened before the log began, gets a
    // conversation here, with openedBy left as Count.
    if (found == live_.end())
        return OpenConversation(scope, socket, trace, lineNumber);
    // The slot is refilled so the next call on this socket skips the hash lookup.
    cached = {scope, socket, found->second.get()};
    return cached.conversation;
}

void LogWalker::Touch(Conversation *c, const Trace *trace, const WalkLine &walk, bool failed)
{
    NoteKey(c, trace->key);
    // The first call fixes the start time and whether it is wall clock, which depends on whether
    // the trace has had a started line.
    if (c->calls == 0) {
        c->firstMs = walk.timeMs;
        c->timesKnown = trace->startWallMs >= 0;
    }
    c->calls++;
    c->lastMs = walk.timeMs;
    c->lastLine = walk.line.number;
    if (failed)
        c->failures++;
}

void LogWalker::OnCall(const LogLine &line, Trace *trace, WalkLine *walk)
{
    const CallView &call = line.call;
    bool failed = CallFailed(call);
    // Thread traces of one program share a scope; each process trace has its own.
    uint64_t scope = SocketScope(trace->programId, *trace);

    Conversation *conversation = nullptr;
    // An accept line is first charged to the listening socket in values[0]. A failed accept stops
    // here, so that line belongs to the listener alone.
    if (call.call == Call::Accept || call.call == Call::WSAAccept) {
        // The listener took the call; a new socket comes out of it.
        conversation = LiveConversation(scope, call.values[0], trace, line.number);
        Touch(conversation, trace, *walk, failed);
        if (failed) {
            walk->conversation = conversation;
            return;
        }
    }
    // A call that opens a socket starts a fresh conversation under its result, ending any earlier
    // one with that number. A successful accept is touched twice: once on the listener above and
    // once on the new socket below.
    if (CallOpensSocket(call)) {
        conversation = OpenConversation(scope, call.result, trace, line.number);
        conversation->openedBy = call.call;
        conversation->openLine = line.number;
        conversation->openText.assign(TextFromLevel(line.view));
        if (call.call == Call::Socket) {
            // type 1 maps to Tcp and type 2 to Udp; any other type stays Unknown until a later
            // call decides.
            conversation->family = (int)call.values[0];
            conversation->type = (int)call.values[1];
            conversation->protocol = (int)call.values[2];
            conversation->transport = conversation->type == 2   ? Transport::Udp
                                      : conversation->type == 1 ? Transport::Tcp
                                                                : Transport::Unknown;
        } else {
            // Any other opening call records values[0] as its listener and is taken as TCP.
            conversation->listener = call.values[0];
            conversation->transport = Transport::Tcp;
        }
    } else if (CallHasSocket(call.call)) {
        conversation = LiveConversation(scope, CallSocket(call), trace, line.number);
    }
    if (!conversation)
        return;

    Conversation *c = conversation;
    walk->conversation = c;
    Touch(c, trace, *walk, failed);
    int64_t socket = c->socket;

    switch (call.call) {
    case Call::Bind:
        // A bind keeps its address only when it succeeded, whereas a connect keeps its address
        // even on failure and flags the failure.
        if (!failed)
            c->boundTo.assign(CallAddressText(call));
        break;
    case Call::Connect:
        c->connectedTo.assign(CallAddressText(call));
        c->connectFailed = failed;
        if (c->transport == Transport::Unknown)
            c->transport = Transport::Tcp;
        break;
    case Call::Listen:
        c->listening = !failed;
        break;
    case Call::Send:
    case Call::SendTo:
    case Call::Recv:
    case Call::RecvFrom: {
        bool sends = CallSends(call.call);
        // sendto and recvfrom mark the socket UDP outright; send and recv only fill an Unknown
        // transport with TCP.
        if (call.call == Call::SendTo || call.call == Call::RecvFrom)
            c->transport = Transport::Udp;
        else if (c->transport == Transport::Unknown)
            c->transport = Transport::Tcp;
        // Only a successful call that moved bytes counts them and becomes the data call that
        // following dump lines attach to. The previous data call was already set aside when this
        // text line began, and the new dump counts as closed until a dump line leaves it open.
        if (!failed && call.result > 0) {
            (sends ? c->bytesSent : c->bytesReceived) += (uint64_t)call.result;
            (sends ? c->sends : c->receives)++;
            lastData_ = PendingDump{c->shared_from_this(), trace, sends, walk->timeMs};
            lastDataLine_ = line.number;
            lastDumpOpen_ = false;
        }
        break;
    }
    case Call::Shutdown:
        // values[1] of 1 or 2 sets shutdownSend; any other value leaves it as it is.
        if (!failed && (call.values[1] == 1 || call.values[1] == 2))
            c->shutdownSend = true;
        break;
    case Call::CloseSocket:
        // A closed conversation leaves live_ and the cache now, but its end is told by OnText
        // after this line, from closing_.
        if (!failed) {
            c->closed = true;
            c->closeLine = line.number;
            auto found = live_.find(SocketKey{scope, socket});
            if (found != live_.end()) {
                closing_ = std::move(found->second);
                live_.erase(found);
                ForgetCachedSocket(scope, socket);
            } else {
                closing_ = c->shared_from_this();
            }
        }
        break;
    default:
        break;
    }
}

std::string ConversationName(const Conversation &conversation)
{
    return std::to_string(conversation.socket) + "#" + std::to_string(conversation.generation);
}

}  // namespace tracelog
