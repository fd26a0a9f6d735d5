// Cuts a stream of bytes, handed over in chunks of any size, into lines at
// each LF, saying how each line really ended (CR LF, a lone LF, or the end of
// the input). A line split across two chunks is kept in a buffer of at most
// MAX_LINE_LENGTH bytes; a longer line is delivered cut at that length, with
// its true length, so memory stays bounded whatever the input holds.
#ifndef TRACELOG_READER_LINE_SPLITTER_H
#define TRACELOG_READER_LINE_SPLITTER_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <string_view>

#include "byte_scan.h"
#include "log_line.h"

namespace tracelog {

// The longest line the writer makes is a call line of under 1024 characters
// plus its head; dump lines are shorter. Anything past this is not its work.
const size_t MAX_LINE_LENGTH = 4096;

struct SplitLine {
    std::string_view bytes;  // without CR LF (or LF), at most MAX_LINE_LENGTH
    LineEnding ending;
    uint64_t length;         // the line's true length, without its ending
    bool strayCarriageReturn;  // a CR among the bytes

    // The byte after the bytes is the line's CR or LF (or a NUL) and may be
    // read: a line that ended and was not cut. Whoever copies a split line
    // copies that byte too.
    bool LineBreakAfter() const { return ending != LineEnding::Missing && length == bytes.size(); }
};

class LineSplitter {
public:
    // Calls deliver(const SplitLine &) for every line the chunk completes,
    // stopping after maxLines lines. Returns how many bytes it took: all
    // of them, or those up to the end of the last line delivered.
    template <typename Deliver>
    size_t Feed(const char *data, size_t size, Deliver &&deliver, size_t maxLines = SIZE_MAX);

    // The last line, when the input did not end in LF.
    template <typename Deliver>
    void Finish(Deliver &&deliver);

    // Whether it holds the start of a line that the next chunk goes on with.
    bool Carrying() const { return carryLength_ > 0; }

private:
    void Keep(const char *data, size_t size);
    template <typename Deliver>
    void DeliverLine(std::string_view kept, uint64_t length, char last, bool lineFeed,
                     Deliver &&deliver);

    std::string carry_;       // the start of a line that the next chunk ends
    uint64_t carryLength_ = 0;  // its true length (carry_ stops growing at the limit)
    char carryLast_ = 0;        // its last byte, kept or not
};

template <typename Deliver>
void LineSplitter::DeliverLine(std::string_view kept, uint64_t length, char last, bool lineFeed,
                               Deliver &&deliver)
{
    SplitLine split;
    split.ending = LineEnding::Missing;
    if (lineFeed) {
        split.ending = LineEnding::LoneLf;
        if (length > 0 && last == '\r') {
            split.ending = LineEnding::CrLf;
            length--;
        }
    }
    if (kept.size() > length)
        kept = kept.substr(0, (size_t)length);
    if (kept.size() > MAX_LINE_LENGTH)
        kept = kept.substr(0, MAX_LINE_LENGTH);
    split.bytes = kept;
    split.length = length;
    split.strayCarriageReturn = memchr(kept.data(), '\r', kept.size()) != nullptr;
    deliver(split);
}

template <typename Deliver>
size_t LineSplitter::Feed(const char *data, size_t size, Deliver &&deliver, size_t maxLines)
{
    const char *end = data + size;
    const char *at = data;
    size_t lines = 0;
    if (carryLength_ > 0 && maxLines > 0) {
        const char *lf = (const char *)memchr(at, '\n', size);
        if (!lf) {
            Keep(at, size);
            return size;
        }
        Keep(at, (size_t)(lf - at));
        DeliverLine(carry_, carryLength_, carryLast_, true, deliver);
        carry_.clear();
        carryLength_ = 0;
        at = lf + 1;
        lines++;
    }
    while (at < end && lines < maxLines) {
        lines++;
        // Most lines hold no CR before their CR LF (or their lone LF): the
        // first break found ends them.
        const char *lineBreak = FindLineBreak(at, end);
        size_t length = (size_t)(lineBreak - at);
        bool lineFeed = lineBreak < end && *lineBreak == '\n';
        bool crLf = !lineFeed && end - lineBreak >= 2 && lineBreak[1] == '\n';
        if (lineFeed || crLf) {
            SplitLine split;
            split.bytes = std::string_view(at, length < MAX_LINE_LENGTH ? length : MAX_LINE_LENGTH);
            split.ending = crLf ? LineEnding::CrLf : LineEnding::LoneLf;
            split.length = length;
            split.strayCarriageReturn = false;
            deliver(split);
            at = lineBreak + (crLf ? 2 : 1);
            continue;
        }
        const char *lf = (const char *)memchr(lineBreak, '\n', (size_t)(end - lineBreak));
        if (!lf) {
            Keep(at, (size_t)(end - at));
            return size;
        }
        length = (size_t)(lf - at);
        DeliverLine(std::string_view(at, length), length, length ? lf[-1] : 0, true, deliver);
        at = lf + 1;
    }
    return (size_t)(at - data);
}

template <typename Deliver>
void LineSplitter::Finish(Deliver &&deliver)
{
    if (carryLength_ > 0)
        DeliverLine(carry_, carryLength_, carryLast_, false, deliver);
    carry_.clear();
    carryLength_ = 0;
}

inline void LineSplitter::Keep(const char *data, size_t size)
{
    size_t room = MAX_LINE_LENGTH + 1 > carry_.size() ? MAX_LINE_LENGTH + 1 - carry_.size() : 0;
    carry_.append(data, size < room ? size : room);
    carryLength_ += size;
    if (size > 0)
        carryLast_ = data[size - 1];
}

}  // namespace tracelog

#endif
