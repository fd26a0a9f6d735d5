// tracelog follow: the bytes of one socket's conversation, rebuilt from the
// dumps in order, as text with direction marks, as hex, or as the raw bytes
// of one direction. Without --socket it lists the conversations.
#include <stdio.h>

#include <set>
#include <unordered_map>

#include "command_line.h"
#include "commands.h"
#include "follow_filter.h"
#include "follow_text.h"
#include "summary.h"
#include "summary_print.h"

namespace tracelog {

namespace {

enum class Format { Text, Hex, Raw };

// Prints the dumps of matching conversations as their lines arrive. Conversations can interleave,
// so shown_ holds the one printed last and started_ holds those whose header is already out.
class FollowListener : public WalkListener {
public:
    FollowListener(const FollowFilter &filter, Format format, int direction)
        : filter_(filter), format_(format), direction_(direction)
    {
    }

    void OnLine(const WalkLine &walk) override
    {
        // Only dump lines that belong to a conversation carry bytes to follow.
        if (walk.line.view.shape != LineShape::Dump || !walk.conversation)
            return;
        const Conversation &c = *walk.conversation;
        // direction_ 1 keeps only sent dumps, 0 only received ones, and -1 keeps both.
        if (!filter_.Matches(c) || (direction_ >= 0 && walk.sent != (direction_ == 1)))
            return;
        // Raw output keeps to the first matching conversation that had a dump, since raw bytes
        // from two sockets could not be told apart.
        if (format_ == Format::Raw) {
            if (rawConversation_ == 0)
                rawConversation_ = c.id;
            if (c.id != rawConversation_)
                return;
        }
        // Before another conversation's bytes, whatever text_ still holds from the previous one is
        // printed, and the new one gets its header once.
        if (c.id != shown_) {
            FlushText();
            shown_ = c.id;
            if (format_ != Format::Raw && started_.insert(c.id).second)
                Print("== " + DescribeConversation(c) + "\n");
        }
        const DumpFields &dump = walk.line.view.dump;
        std::string_view bytes((const char *)dump.bytes, dump.count);
        switch (format_) {
        case Format::Raw:
            Print(bytes);
            break;
        case Format::Hex: {
            std::pair<uint64_t, uint64_t> &offsets = offsets_[c.id];
            PrintHex(walk.sent, walk.sent ? offsets.first : offsets.second, bytes);
            break;
        }
        case Format::Text: {
            std::string lines;
            text_.Add(walk.check.dumpCall, walk.sent, bytes, &lines);
            Print(lines);
            break;
        }
        }
        std::pair<uint64_t, uint64_t> &offsets = offsets_[c.id];
        (walk.sent ? offsets.first : offsets.second) += dump.count;
    }

    // Every matching conversation is recorded, raw or not; in other formats one that showed no
    // dump still gets its header before its totals.
    void OnConversationEnd(const Conversation &c) override
    {
        if (!filter_.Matches(c))
            return;
        matched_.push_back(ConversationName(c));
        if (format_ == Format::Raw)
            return;
        // text_ only holds bytes of the conversation shown last, so only that one needs flushing
        // here.
        if (c.id == shown_)
            FlushText();
        if (started_.insert(c.id).second)
            Print("== " + DescribeConversation(c) + "\n");
        Print("== " + ConversationTotals(c) + "\n");
    }

    void OnFinish() override { FlushText(); }

    const std::vector<std::string> &Matched() const { return matched_; }
    uint64_t RawConversation() const { return rawConversation_; }

private:
    // One line per dump line: the offset in that direction's bytes.
    void PrintHex(bool sent, uint64_t offset, std::string_view bytes)
    {
        // One line per dump line: direction mark, 8-digit hex offset, the bytes in hex, then the
        // same bytes as text.
        char line[128];
        int at = snprintf(line, sizeof(line), "%s%08llX  ", DirectionMark(sent),
                          (unsigned long long)offset);
        for (size_t i = 0; i < DUMP_BYTES_PER_LINE; i++) {
            if (i < bytes.size())
                at += snprintf(line + at, sizeof(line) - (size_t)at, "%02X ",
                               (unsigned char)bytes[i]);
            else
                at += snprintf(line + at, sizeof(line) - (size_t)at, "   ");
        }
        std::string text(line, (size_t)at);
        text += ' ';
        for (unsigned char c : bytes)
            text += (c >= 0x20 && c <= 0x7E) ? (char)c : '.';
        Print(text + "\n");
    }

    void FlushText()
    {
        std::string last;
        text_.Flush(&last);
        Print(last);
    }

    FollowFilter filter_;
    Format format_;
    int direction_;  // -1 both, 1 sent, 0 received
    uint64_t shown_ = 0;
    std::set<uint64_t> started_;
    uint64_t rawConversation_ = 0;
    std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> offsets_;  // sent, received
    FollowText text_;
    std::vector<std::string> matched_;
};

// Without --socket: one line per conversation, as each ends.
class ListListener : public WalkListener {
public:
    void OnConversationEnd(const Conversation &c) override
    {
        SocketRow row = MakeSocketRow(c);
        char head[96];
        snprintf(head, sizeof(head), "%-10s %-12s %-4s %-3s %10llu %10llu  ", row.name.c_str(),
                 (c.program.substr(0, 12)).c_str(), KeyText(c.key).c_str(), row.transport.c_str(),
                 (unsigned long long)c.bytesSent, (unsigned long long)c.bytesReceived);
        std::string address = SocketAddressText(row);
        // An address of "-" means none is known and is left out.
        Print(head + SocketOpenedText(row) + (address == "-" ? "" : ", " + address) + "\n");
    }
};

}  // namespace

int RunFollow(int argc, char **argv)
{
    CommandLine command("follow",
                        "The bytes of one socket's conversation, rebuilt from the dumps. Without "
                        "--socket, lists the conversations.");
    command.AddText("s,socket", "the socket: S, or S#N for the Nth socket numbered S");
    command.AddText("k,key", "only the socket as the trace with this key (hex) used it");
    command.AddText("f,format", "text, hex or raw", "text");
    command.AddText("d,direction", "sent or received (raw needs one)");
    int status;
    if (!command.Parse(argc, argv, &status))
        return status;
    if (!command.Has("socket")) {
        Print("SOCKET     PROGRAM      KEY  PRO       SENT   RECEIVED  OPENED BY, ADDRESS\n");
        ListListener list;
        return WalkLogs(command.Logs(), {&list}) ? EXIT_CLEAN : EXIT_TROUBLE;
    }
    FollowFilter filter;
    std::string problem;
    if (!ParseFollowFilter(command.Text("socket"), command.Text("key"), &filter, &problem))
        return command.UsageError(problem);
    std::string formatName = command.Text("format");
    Format format = formatName == "hex" ? Format::Hex : formatName == "raw" ? Format::Raw : Format::Text;
    // An unknown name is refused here, so the Text fallback above never serves a bad name.
    if (formatName != "text" && formatName != "hex" && formatName != "raw")
        return command.UsageError("--format is text, hex or raw");
    int direction = -1;
    if (command.Has("direction")) {
        std::string name = command.Text("direction");
        if (name != "sent" && name != "received")
            return command.UsageError("--direction is sent or received");
        direction = name == "sent" ? 1 : 0;
    }
    // Without a direction, raw output would run both directions' bytes together in one stream.
    if (format == Format::Raw && direction < 0)
        return command.UsageError("raw output needs --direction sent or received");

    FollowListener listener(filter, format, direction);
    if (!WalkLogs(command.Logs(), {&listener}))
        return EXIT_TROUBLE;
    const std::vector<std::string> &matched = listener.Matched();
    // No conversation matched the filter, so nothing was printed and the status is EXIT_PROBLEMS.
    if (matched.empty()) {
        fprintf(stderr, "tracelog follow: no socket %s in the log\n",
                command.Text("socket").c_str());
        return EXIT_PROBLEMS;
    }
    // A warning only; the bytes already printed are those of the conversation the listener locked
    // onto.
    if (format == Format::Raw && matched.size() > 1) {
        fprintf(stderr,
                "tracelog follow: %llu sockets match; the bytes are those of the first that "
                "moved any (choose one with --socket S#N or --key K)\n",
                (unsigned long long)matched.size());
    }
    return EXIT_CLEAN;
}

}  // namespace tracelog
