/*
 * Gathers the timeline data line by line during the walk. Density keeps a fixed array of time
 * slices; when a time lands past the last slice, it merges neighbouring pairs and doubles the
 * width until the time fits. TimelineListener::OnLine records the wall-clock span and adds each
 * call to its program's density. While bars are still drawn, it also keeps spread-out tick times
 * and capped marks per conversation in building_. OnConversationEnd turns that state into a
 * finished bar, or, once MAX_BARS exist, drops all bars and building state for the rest of the
 * walk.
 */
#include "timeline.h"

#include "follow_text.h"

namespace tracelog {

void Density::Add(int64_t ms, uint64_t calls, uint64_t warnings, uint64_t errors, uint64_t opened)
{
    if (!started_) {
        started_ = true;
        origin_ = ms;
        slices_.assign(DENSITY_SLICES, Slice());
    }
    // Times before the origin fall into the first slice. For example, with origin 1000 and width
    // 4, ms 1013 goes to slice (1013 - 1000) / 4 = 3.
    int64_t index = ms < origin_ ? 0 : (ms - origin_) / width_;
    while (index >= (int64_t)DENSITY_SLICES) {
        // Twice as wide: each slice takes in its right neighbour.
        for (size_t i = 0; i < DENSITY_SLICES / 2; i++) {
            Slice &to = slices_[i];
            const Slice &a = slices_[2 * i], &b = slices_[2 * i + 1];
            Slice merged;
            merged.calls = a.calls + b.calls;
            merged.warnings = a.warnings + b.warnings;
            merged.errors = a.errors + b.errors;
            merged.opened = a.opened + b.opened;
            to = merged;
        }
        for (size_t i = DENSITY_SLICES / 2; i < DENSITY_SLICES; i++)
            slices_[i] = Slice();
        width_ *= 2;
        // After a doubling, slice i covers what slices 2i and 2i+1 covered, so the origin stays
        // fixed and the loop repeats until the index is below DENSITY_SLICES.
        index = (ms - origin_) / width_;
    }
    Slice &slice = slices_[(size_t)index];
    slice.calls += calls;
    slice.warnings += warnings;
    slice.errors += errors;
    slice.opened += opened;
}

void TimelineListener::OnLine(const WalkLine &walk)
{
    const LogLine &line = walk.line;
    if (line.view.shape != LineShape::Text || !walk.trace)
        return;
    if (walk.trace->startWallMs >= 0) {
        if (!wallSeen_ || walk.timeMs < firstMs_)
            firstMs_ = walk.timeMs;
        if (!wallSeen_ || walk.timeMs > lastMs_)
            lastMs_ = walk.timeMs;
        wallSeen_ = true;
    }
    if (line.callParse != CallParse::Call)
        return;
    const TextFields &text = line.view.text;
    bool warning = text.level == Level::Wrn, error = text.level == Level::Err;
    bool opened = CallOpensSocket(line.call);
    // Traces with and without a wall-clock start are counted in separate maps, since their times
    // are not on one scale.
    auto &density = walk.trace->startWallMs >= 0 ? densityWall_ : densityRelative_;
    density[walk.trace->program].Add(walk.timeMs, 1, warning, error, opened);

    Conversation *c = walk.conversation;
    if (!c || aggregated_)
        return;
    Building &bar = building_[c->id];
    // Past the limit every other tick goes, and from then on every other call
    // adds one: the ticks stay spread over the bar.
    size_t stride = 1;
    // For example, at 400 calls the stride grows from 1 to 2 to 4 (400 / 2 still reaches 200), so
    // only every fourth call adds a tick. Halving the ticks below keeps the earlier ones evenly
    // spaced to match.
    while (bar.calls / stride >= MAX_TICKS_PER_BAR)
        stride *= 2;
    if (bar.calls % stride == 0) {
        if (bar.ticks.size() >= MAX_TICKS_PER_BAR) {
            size_t kept = 0;
            for (size_t i = 0; i < bar.ticks.size(); i += 2)
                bar.ticks[kept++] = bar.ticks[i];
            bar.ticks.resize(kept);
        }
        bar.ticks.push_back(walk.timeMs);
    }
    bar.calls++;
    if ((warning || error) && bar.marks.size() < MAX_MARKS_PER_BAR) {
        bar.marks.push_back(
            {walk.timeMs, warning, text.code, line.number, std::string(TextFromLevel(line.view))});
    }
}

void TimelineListener::OnConversationEnd(const Conversation &c)
{
    sockets_++;
    if (aggregated_)
        return;
    // The check comes before adding, so MAX_BARS bars are built and the next conversation switches
    // to aggregated mode. sockets_ still counts every conversation.
    if (bars_.size() >= MAX_BARS) {
        // Too many to draw: from here on only the densities.
        aggregated_ = true;
        bars_.clear();
        bars_.shrink_to_fit();
        building_.clear();
        return;
    }
    TimelineBar bar;
    bar.id = c.id;
    bar.name = ConversationName(c);
    bar.program = c.program;
    bar.key = c.key;
    bar.timesKnown = c.timesKnown;
    bar.startMs = c.firstMs;
    bar.endMs = c.lastMs;
    bar.closed = c.closed;
    bar.transport = c.transport == Transport::Udp ? "udp" : c.transport == Transport::Tcp ? "tcp" : "?";
    bar.description = DescribeConversation(c) + "; " + ConversationTotals(c);
    bar.bytes = c.bytesSent + c.bytesReceived;
    bar.calls = c.calls;
    auto found = building_.find(c.id);
    if (found != building_.end()) {
        bar.ticks = std::move(found->second.ticks);
        bar.marks = std::move(found->second.marks);
        building_.erase(found);
    }
    bars_.push_back(std::move(bar));
}

}  // namespace tracelog
