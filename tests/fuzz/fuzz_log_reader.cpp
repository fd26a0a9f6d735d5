// The log reader's parser and checker on any bytes, handed over in chunks
// whose sizes come from the input: every view lies inside its line, dump
// lines hold 1 to 16 bytes, and the findings don't depend on where the
// chunks end.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "log_checker.h"

namespace {

using namespace tracelog;

// What one checked line yields; these fields must come out the same however the input is split
// into chunks.
struct Seen {
    uint64_t line;
    Finding finding;
    LineFault fault;
    uint64_t dumpCall;
};

bool Inside(std::string_view part, std::string_view whole)
{
    // An empty view counts as inside any line, since where its data points is not looked at.
    return part.empty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Feeds the bytes in chunks of the given size, the last one shorter: 10 bytes in chunks of 4 go in
// as 4, 4 and 2. Dumps that Finish reports as cut short are added after all line findings.
std::vector<Seen> Check(const uint8_t *data, size_t size, size_t chunk)
{
    std::vector<Seen> seen;
    LogLineStream stream;
    auto each = [&](const LogLine &line, const LineCheck &check) {
        const LineView &view = line.view;
        // Each view must lie within its line's bytes and limits, whatever shape the line takes.
        FUZZ_CHECK(view.raw.size() <= MAX_LINE_LENGTH && view.raw.size() <= line.length);
        if (view.shape == LineShape::Text) {
            FUZZ_CHECK(Inside(view.text.program, view.raw) && !view.text.program.empty());
            FUZZ_CHECK(Inside(view.text.message, view.raw));
            FUZZ_CHECK(view.text.program.size() <= MAX_PROGRAM_LENGTH);
        } else if (view.shape == LineShape::Dump) {
            FUZZ_CHECK(view.dump.count >= 1 && view.dump.count <= DUMP_BYTES_PER_LINE);
            FUZZ_CHECK(view.dump.offset % DUMP_BYTES_PER_LINE == 0);
        } else {
            FUZZ_CHECK(view.fault != LineFault::None);
        }
        if (line.callParse == CallParse::Call) {
            FUZZ_CHECK(line.call.valueCount <= MAX_CALL_VALUES);
            for (uint32_t i = 0; i < line.call.textCount; i++)
                FUZZ_CHECK(Inside(line.call.texts[i], view.text.message));
        }
        seen.push_back({line.number, check.finding, check.fault, check.dumpCall});
    };
    for (size_t at = 0; at < size; at += chunk)
        stream.Feed((const char *)data + at, size - at < chunk ? size - at : chunk, each);
    stream.EndInput(each);
    for (const ShortDump &cut : stream.Finish())
        seen.push_back({cut.callLine, Finding::DumpCutShort, LineFault::None, 0});
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks a chunk size from 1 to 97 and the rest is the log: a first byte of 200
    // gives 200 % 97 + 1 = 7.
    size_t chunk = 1 + data[0] % 97;
    ExactCopy log(data + 1, size - 1);
    // One chunk holding all the log; an empty log still gets a nonzero chunk.
    std::vector<Seen> whole = Check(log.data, log.size, log.size ? log.size : 1);
    std::vector<Seen> pieces = Check(log.data, log.size, chunk);
    // Both runs must give the same findings in the same order.
    FUZZ_CHECK(whole.size() == pieces.size());
    for (size_t i = 0; i < whole.size(); i++) {
        FUZZ_CHECK(whole[i].line == pieces[i].line && whole[i].finding == pieces[i].finding &&
                   whole[i].fault == pieces[i].fault && whole[i].dumpCall == pieces[i].dumpCall);
    }
    return 0;
}
