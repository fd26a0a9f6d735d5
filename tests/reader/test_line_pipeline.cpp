// The walk reads its inputs in batches, some read ahead by a second thread
// as if no line came before them: every line must still come out as the
// one-line-at-a-time stream gives it (shape, program, fields, check), in
// order, across batches and inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_pipeline.h"
#include "reader_fixtures.h"

namespace tracelog {
namespace {

using namespace fixtures;

struct Seen {
    uint64_t number;
    LineShape shape;
    LineFault fault;
    std::string program;
    uint32_t key;
    std::string message;
    CallParse callParse;
    Finding finding;
    uint64_t dumpCall;

    bool operator==(const Seen &other) const
    {
        return number == other.number && shape == other.shape && fault == other.fault &&
               program == other.program && key == other.key && message == other.message &&
               callParse == other.callParse && finding == other.finding &&
               dumpCall == other.dumpCall;
    }
};

std::ostream &operator<<(std::ostream &out, const Seen &seen)
{
    return out << "line " << seen.number << " shape " << (int)seen.shape << " fault "
               << (int)seen.fault << " program '" << seen.program << "' key " << seen.key
               << " message '" << seen.message << "' finding " << (int)seen.finding;
}

Seen See(const LogLine &line, const LineCheck &check)
{
    Seen seen{line.number, line.view.shape, line.view.fault, "", 0, "",
              line.callParse, check.finding, check.dumpCall};
    if (line.view.shape == LineShape::Text) {
        seen.program = std::string(line.view.text.program);
        seen.key = line.view.text.key;
        seen.message = std::string(line.view.text.message);
    }
    return seen;
}

std::vector<Seen> ByStream(const std::vector<std::string> &inputs)
{
    std::vector<Seen> seen;
    LogLineStream stream;
    auto each = [&](const LogLine &line, const LineCheck &check) {
        seen.push_back(See(line, check));
    };
    for (const std::string &input : inputs) {
        stream.Feed(input.data(), input.size(), each);
        stream.EndInput(each);
    }
    for (const ShortDump &cut : stream.Finish())
        seen.push_back({cut.callLine, LineShape::Bad, LineFault::None, "", 0, "", CallParse::NotACall,
                        Finding::DumpCutShort, 0});
    return seen;
}

std::vector<Seen> ByPipeline(const std::vector<std::string> &inputs)
{
    struct Collect : LineReceiver {
        std::vector<Seen> seen;
        void Take(const LogLine &line, const LineCheck &check) override
        {
            seen.push_back(See(line, check));
        }
    } collect;
    LinePipeline pipeline;
    for (const std::string &input : inputs)
        pipeline.ReadBytes(input, collect);
    for (const ShortDump &cut : pipeline.Finish())
        collect.seen.push_back({cut.callLine, LineShape::Bad, LineFault::None, "", 0, "",
                                CallParse::NotACall, Finding::DumpCutShort, 0});
    return collect.seen;
}

void ExpectSame(const std::vector<std::string> &inputs)
{
    std::vector<Seen> stream = ByStream(inputs);
    std::vector<Seen> pipeline = ByPipeline(inputs);
    ASSERT_EQ(stream.size(), pipeline.size());
    for (size_t i = 0; i < stream.size(); i++)
        ASSERT_EQ(stream[i], pipeline[i]) << "line " << i;
}

TEST(LinePipeline, ProgramsThatHoldALineHead)
{
    // "A 0001 0000 WRN: B" can only be a program (its WRN has no code), and
    // a line of it with a WRN of its own reads as that program only after a
    // line of the same program: otherwise as program "A". Runs of such
    // lines start anywhere in a batch, so that each batch's first lines
    // read differently until the true program is known.
    const std::string tricky = "A 0001 0000 WRN: B";
    std::string log;
    uint32_t seed = 7;
    while (log.size() < (1u << 20)) {
        seed = seed * 1103515245 + 12345;
        log += Text(tricky, 2, "INF", "socket(2, 1, 6) returned 7");
        for (uint32_t run = (seed >> 16) % 60; run > 0; run--)
            log += Text(tricky, 2, "WRN", "recv(7, 0x1, 3, 0) returned -1", 10035);
        if (seed & 1)
            log += Data("A", 1, "send", 7, "abc");
        if (seed & 2)
            log += "foreign text\r\n";
    }
    ExpectSame({log});
    ExpectSame({log.substr(0, log.size() / 2), log.substr(log.size() / 2)});
}

TEST(LinePipeline, DemoLikeLogsWithDamage)
{
    // Long lines, lines of no end, dumps broken across batches and inputs.
    std::string log;
    for (int i = 0; i < 4000; i++) {
        log += Start("TRACE DEMO", 0x100 + i % 7);
        log += Data("TRACE DEMO", 0x100 + i % 7, i % 2 ? "send" : "recv", 100 + i % 5,
                    std::string(1 + i % 40, (char)('a' + i % 26)));
        if (i % 97 == 0)
            log += std::string(5000 + i, 'x') + "\r\n";
        if (i % 89 == 0)
            log += "lone line feed\n";
        if (i % 83 == 0)
            log += std::string(300000, 'y') + "\r\n";  // longer than a batch
        log += Stop("TRACE DEMO", 0x100 + i % 7);
    }
    ExpectSame({log});
    ExpectSame({log.substr(0, 100000), log.substr(100000, 70000), log.substr(170000)});
    ExpectSame({std::string(3 << 20, '\n'), "", log.substr(0, 5000) + "torn"});
}

}  // namespace
}  // namespace tracelog
