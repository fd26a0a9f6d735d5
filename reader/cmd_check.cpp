// tracelog check: every line held against the log's layout; each bad line
// with its number and what is wrong with it.
#include <map>

#include <nlohmann/json.hpp>

#include "command_line.h"
#include "commands.h"
#include "json_text.h"

namespace tracelog {

namespace {

// Bad lines are quoted up to this many bytes, and "..." marks a cut.
const size_t QUOTE_LENGTH = 120;

struct CheckProblem {
    std::string file;
    uint64_t line;
    std::string reason;
    std::string text;
};

// Counts every line and reports each finding; counts_ is a std::map, so the summary lists reasons
// in sorted order.
class CheckListener : public WalkListener {
public:
    CheckListener(bool json, uint64_t maxShown) : json_(json), maxShown_(maxShown) {}

    void OnLine(const WalkLine &walk) override
    {
        lines_++;
        if (walk.check.finding == Finding::None)
            return;
        // A BadLine finding is described by its specific fault, any other finding by the finding
        // itself.
        std::string reason = walk.check.finding == Finding::BadLine
                                 ? DescribeLineFault(walk.check.fault)
                                 : DescribeFinding(walk.check.finding);
        std::string_view raw = walk.line.view.raw;
        std::string text = Printable(raw.substr(0, QUOTE_LENGTH));
        if (raw.size() > QUOTE_LENGTH)
            text += "...";
        Report({std::string(walk.file), walk.line.number, reason, text});
    }

    // A dump cut short is reported at its call's line, with the byte counts in place of a quote.
    void OnShortDump(std::string_view file, const ShortDump &cut) override
    {
        Report({std::string(file), cut.callLine, DescribeFinding(Finding::DumpCutShort),
                std::to_string(cut.received) + " of " + std::to_string(cut.expected) +
                    " bytes"});
    }

    void Start()
    {
        if (json_)
            Print("{\"problems\":[");
    }

    // The tail object is printed from its second character, so its fields continue the object that
    // Start opened, after the closed problems array.
    void End()
    {
        if (json_) {
            nlohmann::json counts = nlohmann::json::object();
            for (auto &entry : counts_)
                counts[entry.first] = entry.second;
            nlohmann::json tail = {{"lines", lines_},
                                   {"problem_count", problems_},
                                   {"shown", shown_},
                                   {"counts", counts},
                                   {"clean", problems_ == 0}};
            std::string text = JsonText(tail);
            Print("],");
            Print(std::string_view(text).substr(1));
            Print("\n");
            return;
        }
        // Only text output mentions the problems that --max held back.
        if (shown_ < problems_)
            Print("... " + std::to_string(problems_ - shown_) + " more (--max 0 shows all)\n");
        std::string text = std::to_string(lines_) + " lines, " + std::to_string(problems_) +
                           (problems_ == 1 ? " problem" : " problems");
        Print(text + (problems_ ? ":\n" : "\n"));
        for (auto &entry : counts_)
            Print("  " + std::to_string(entry.second) + "  " + entry.first + "\n");
    }

    bool Clean() const { return problems_ == 0; }

private:
    // Every problem is counted, so the totals stay complete even past the limit; with --max 2 and
    // 5 problems, 2 are printed and "... 3 more" follows.
    void Report(const CheckProblem &problem)
    {
        problems_++;
        counts_[problem.reason]++;
        // maxShown_ 0 means no limit.
        if (maxShown_ != 0 && shown_ >= maxShown_)
            return;
        if (json_) {
            nlohmann::json item = {{"file", problem.file},
                                   {"line", problem.line},
                                   {"problem", problem.reason},
                                   {"text", problem.text}};
            // Each item after the first gets a leading comma, which keeps the array valid JSON.
            Print(shown_ ? ",\n" : "\n");
            Print(JsonText(item));
        } else {
            Print(problem.file + ":" + std::to_string(problem.line) + ": " + problem.reason +
                  ": " + problem.text + "\n");
        }
        shown_++;
    }

    bool json_;
    uint64_t maxShown_;
    uint64_t lines_ = 0, problems_ = 0, shown_ = 0;
    std::map<std::string, uint64_t> counts_;
};

}  // namespace

int RunCheck(int argc, char **argv)
{
    CommandLine command("check", "Checks every line of the logs against the log's layout.");
    command.AddFlag("json", "print the result as JSON");
    command.AddNumber("max", "show at most N problems (0: all)", 1000);
    int status;
    if (!command.Parse(argc, argv, &status))
        return status;
    CheckListener listener(command.Flag("json"), command.Number("max"));
    listener.Start();
    WalkLimits limits;
    limits.linesOnly = true;  // the layout alone: no trace or socket state
    if (!WalkLogs(command.Logs(), {&listener}, limits))
        return EXIT_TROUBLE;
    listener.End();
    // Any problem, shown or not, gives EXIT_PROBLEMS.
    return listener.Clean() ? EXIT_CLEAN : EXIT_PROBLEMS;
}

}  // namespace tracelog
