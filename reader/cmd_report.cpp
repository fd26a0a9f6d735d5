// tracelog report: one self-contained HTML page with the timeline of every
// socket, the summary's tables, the warnings and errors, and the
// conversations as text; all from one walk over the logs.
#include <stdio.h>

#include <algorithm>
#include <unordered_map>

#include "command_line.h"
#include "commands.h"
#include "error_lines.h"
#include "follow_text.h"
#include "report_page.h"
#include "summary.h"
#include "timeline.h"

namespace tracelog {

namespace {

// Caps the error rows the page keeps; the listener's warning and error totals are still passed on
// in full.
const size_t MAX_ERROR_ROWS = 1000;
// Caps conversations ever collected, live and finished counted together.
const size_t MAX_CONVERSATIONS = 200;
// Bytes of follow text kept per conversation before its lines are dropped and it is marked cut.
const size_t CONVERSATION_TEXT_BUDGET = 64 * 1024;

// The follow view of the first sockets that moved bytes, each up to its
// budget.
class ConversationListener : public WalkListener {
public:
    // Only dump lines that belong to a conversation carry bytes to follow. Because
    // OnConversationEnd moves an entry from live_ to finished_, their summed size never shrinks,
    // so once 200 is reached every later conversation is refused for the rest of the walk.
    void OnLine(const WalkLine &walk) override
    {
        if (walk.line.view.shape != LineShape::Dump || !walk.conversation)
            return;
        uint64_t id = walk.conversation->id;
        auto found = live_.find(id);
        if (found == live_.end()) {
            if (finished_.size() + live_.size() >= MAX_CONVERSATIONS)
                return;
            found = live_.emplace(id, Collecting()).first;
        }
        Collecting &c = found->second;
        // The budget is checked before appending, so the text can end past 64 KiB by whatever the
        // last Add appended.
        if (c.text.size() >= CONVERSATION_TEXT_BUDGET) {
            c.cut = true;
            return;
        }
        const DumpFields &dump = walk.line.view.dump;
        c.follow.Add(walk.check.dumpCall, walk.sent,
                     std::string_view((const char *)dump.bytes, dump.count), &c.text);
    }

    // A conversation that was never collected is counted as left out only if it moved bytes;
    // silent ones are not.
    void OnConversationEnd(const Conversation &conversation) override
    {
        auto found = live_.find(conversation.id);
        if (found == live_.end()) {
            if (conversation.bytesSent + conversation.bytesReceived > 0)
                leftOut_++;
            return;
        }
        Collecting &c = found->second;
        // Flushes what the follow view still holds before the text is moved out.
        c.follow.Flush(&c.text);
        finished_.push_back({conversation.id, DescribeConversation(conversation), std::move(c.text),
                             ConversationTotals(conversation), c.cut});
        live_.erase(found);
    }

    // Returned mutable so RunReport can sort it in place.
    std::vector<ConversationText> &Finished() { return finished_; }
    uint64_t LeftOut() const { return leftOut_; }

private:
    struct Collecting {
        FollowText follow;
        std::string text;
        bool cut = false;
    };
    std::unordered_map<uint64_t, Collecting> live_;
    std::vector<ConversationText> finished_;
    uint64_t leftOut_ = 0;
};

}  // namespace

// Opens the output before walking, so a bad -o path fails fast; then four listeners share a single
// pass over the logs and their results become one page.
int RunReport(int argc, char **argv)
{
    CommandLine command("report",
                        "One self-contained HTML page: a timeline of every socket, the summary's "
                        "tables, the warnings and errors, and the conversations.");
    command.AddOutput("the page");
    int status;
    if (!command.Parse(argc, argv, &status))
        return status;

    OutputFile out;
    if (!command.OpenOutput(&out, &status))
        return status;
    SummaryListener summary;
    TimelineListener timeline;
    std::vector<ErrorLine> errors;
    ErrorLineListener errorLines(0, [&](const ErrorLine &error) {
        if (errors.size() < MAX_ERROR_ROWS)
            errors.push_back(error);
    });
    ConversationListener conversations;
    // WalkLogs has already named the unreadable log on standard error.
    if (!WalkLogs(command.Logs(), {&summary, &timeline, &errorLines, &conversations}))
        return EXIT_TROUBLE;
    // Conversations finish in the order they end; sorting by id gives the page a stable order.
    std::sort(conversations.Finished().begin(), conversations.Finished().end(),
              [](const ConversationText &a, const ConversationText &b) { return a.id < b.id; });

    ReportInput input{&summary.Result(), &timeline, &errors,
                      errorLines.Warnings() + errorLines.Errors(), &conversations.Finished(),
                      conversations.LeftOut()};
    std::string page = ReportPage(input);
    bool written = fwrite(page.data(), 1, page.size(), out.file) == page.size();
    // Both the write and the close are checked, so data lost when the file is flushed at close is
    // reported too.
    if (!out.Close() || !written) {
        fprintf(stderr, "tracelog report: %s: write failed\n", out.path.c_str());
        return EXIT_TROUBLE;
    }
    return EXIT_CLEAN;
}

}  // namespace tracelog
