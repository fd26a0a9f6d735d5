#include "line_pipeline.h"

#include <string.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "input_file.h"

namespace tracelog {

namespace {

// Large enough that a batch's own costs vanish beside its lines', small
// enough that its lines are still in the cache when they are checked.
const size_t BATCH_BYTES = 64 << 10;
// A batch read ahead holds at most this many lines; one of shorter lines
// is read as it is checked, a line at a time, so that memory stays
// bounded whatever the input holds.
const size_t BATCH_LINES = 4096;
// One batch checked, one read, one cut, one waiting.
const size_t BATCHES = 4;

// The second thread pays when both threads get a core of their own; when
// the machine is busy they share one, and reading a batch ahead then only
// adds the cost of handing its lines from one thread to the other. So the
// caller's thread measures, a window of batches at a time, the CPU time
// the process used beside the time that went by: when the two threads did
// not run at once in two windows in a row, it reads alone for a while, and
// then tries the second thread again (after twice as long each time the
// second thread did not pay, up to a limit).
const size_t WINDOW_BATCHES = 64;
const double RAN_AT_ONCE = 1.15;  // CPU seconds a second
const unsigned ALONE_WINDOWS = 4, MOST_ALONE_WINDOWS = 64;

// The last LF in [from, end), or nullptr.
const char *LastLineFeed(const char *from, const char *end)
{
    while (end > from) {
        if (*--end == '\n')
            return end;
    }
    return nullptr;
}

// CPU seconds of the whole process and seconds of the clock; false where
// the process's CPU time is not at hand (then both threads always read).
bool MeasureTimes(double *cpu, double *wall)
{
#if defined(CLOCK_PROCESS_CPUTIME_ID) && !defined(_WIN32)
    timespec used, now;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0 ||
        clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return false;
    *cpu = (double)used.tv_sec + used.tv_nsec / 1e9;
    *wall = (double)now.tv_sec + now.tv_nsec / 1e9;
    return true;
#else
    (void)cpu;
    (void)wall;
    return false;
#endif
}

}  // namespace

// The bytes of one read: the line that a line from the read before
// continues ends here (`first`, from the splitter, which kept that line's
// start), then whole lines, each ending in LF, for a splitter of their own
// (`middle`), then at the end of the input the last line if it had no LF
// (`last`). The start of a line that goes on in the next read stays with
// the splitter.
struct LinePipeline::Batch {
    // Cut, read (by any thread), checked (in order, by one thread at a
    // time), handed over (in order, by the caller's thread).
    enum class State { Free, Cut, Reading, Read, Checking, Checked, HandingOver };
    State state = State::Free;
    std::unique_ptr<char[]> bytes{new char[BATCH_BYTES]};
    std::string_view middle;
    SplitLine first, last;
    bool hasFirst = false, hasLast = false;
    std::string carried;  // the bytes of first and last, when the splitter kept them
    bool dense = false;   // more lines than a read ahead may hold
    // When read ahead: each line as cut, as read, and its check.
    std::unique_ptr<SplitLine[]> splits{new SplitLine[BATCH_LINES + 2]};
    std::unique_ptr<LogLine[]> lines{new LogLine[BATCH_LINES + 2]};
    std::unique_ptr<LineCheck[]> checks{new LineCheck[BATCH_LINES + 2]};
    size_t count = 0;
};

// The work shared by the threads while one input is read: the batches are
// cut in order by one thread at a time, read by any, checked in order by
// one thread at a time (the checker's state goes from batch to batch), and
// handed over in order by the caller's thread, so that the walk of one
// batch and the check of the next may go on at once.
struct LinePipeline::Run {
    std::mutex mutex;
    std::condition_variable changed;
    const Source *source;
    uint64_t nextCut = 0;      // the batch to cut next
    uint64_t nextChecked = 0;  // the batch to check next
    uint64_t nextHanded = 0;   // the batch to hand over next
    bool cutting = false;
    bool checking = false;
    bool allCut = false;
    bool stop = false;
    // The caller's thread reads alone (the helper waits).
    bool alone = false;
    bool measured = false;     // the times are at hand
    uint64_t windowStart = 0;  // the first batch of the window measured
    double windowCpu = 0, windowWall = 0;
    unsigned windows = 0;       // measured so far
    unsigned notAtOnce = 0;     // windows in a row in which the threads took turns
    unsigned windowsAlone = 0;  // since it began to read alone
    unsigned aloneFor = ALONE_WINDOWS;
    unsigned triedAt = 0;       // the window in which it last tried the second thread again

    // Wakes the other thread: the helper, only when it may work.
    void Changed(bool byHelper)
    {
        if (byHelper || !alone || stop)
            changed.notify_all();
    }
};

LinePipeline::LinePipeline() : batches_(BATCHES)
{
    for (Batch &batch : batches_)
        batch.carried.reserve(2 * (MAX_LINE_LENGTH + 1));  // never moved once lines point in
    helpers_ = std::thread::hardware_concurrency() >= 2 ? 1 : 0;
}

LinePipeline::~LinePipeline() = default;

bool LinePipeline::ReadFile(const std::string &path, LineReceiver &receiver, std::string *error)
{
    InputFile input;
    if (!input.Open(path, error))
        return false;
    std::string readError;
    Source source = [&](char *buffer, size_t size) { return input.Read(buffer, size, &readError); };
    ReadAll(source, receiver);
    if (!readError.empty()) {
        *error = readError;
        return false;
    }
    return true;
}

void LinePipeline::ReadBytes(std::string_view bytes, LineReceiver &receiver)
{
    size_t at = 0;
    Source source = [&](char *buffer, size_t size) {
        size_t count = bytes.size() - at < size ? bytes.size() - at : size;
        memcpy(buffer, bytes.data() + at, count);
        at += count;
        return count;
    };
    ReadAll(source, receiver);
}

// Reads the next batch and cuts it where its whole lines begin and end.
void LinePipeline::Fill(Batch &batch, const Source &source)
{
    char *bytes = batch.bytes.get();
    size_t size = 0;
    if (!sourceEnded_) {
        size = source(bytes, BATCH_BYTES);
        sourceEnded_ = size < BATCH_BYTES;
    }
    batch.hasFirst = batch.hasLast = false;
    batch.dense = false;
    batch.carried.clear();
    // A line the splitter hands over lies in its own buffer, gone at its
    // next read: the batch keeps a copy, with a line break after it.
    auto keep = [&](const SplitLine &split, SplitLine *line, bool *has) {
        size_t at = batch.carried.size();
        batch.carried.append(split.bytes.data(), split.bytes.size());
        batch.carried.push_back('\n');
        *line = split;
        line->bytes = std::string_view(batch.carried.data() + at, split.bytes.size());
        *has = true;
    };
    const char *end = bytes + size;
    const char *lastLf = LastLineFeed(bytes, end);
    const char *middle = bytes;
    if (lastLf && splitter_.Carrying()) {
        // The rest of the line the last read ended in.
        const char *lf = (const char *)memchr(bytes, '\n', size);
        splitter_.Feed(bytes, (size_t)(lf + 1 - bytes), [&](const SplitLine &split) {
            keep(split, &batch.first, &batch.hasFirst);
        });
        middle = lf + 1;
    }
    const char *middleEnd = lastLf ? lastLf + 1 : middle;
    batch.middle = std::string_view(middle, (size_t)(middleEnd - middle));
    // What follows the last LF starts a line that the next read ends: it
    // holds no LF, so the splitter only keeps it.
    splitter_.Feed(middleEnd, (size_t)(end - middleEnd), [](const SplitLine &) {});
    if (sourceEnded_) {
        splitter_.Finish(
            [&](const SplitLine &split) { keep(split, &batch.last, &batch.hasLast); });
        inputEnded_ = true;
    }
}

// Reads a batch's lines ahead of checking, as if no line came before it;
// a batch of more lines than it may hold is left to be read as it is
// checked.
void LinePipeline::Parse(Batch &batch)
{
    size_t count = 0;
    std::string_view hint;
    auto read = [&](const SplitLine &split) {
        batch.splits[count] = split;
        LogLine &line = batch.lines[count];
        ReadLogLine(split, count + 1, &line, hint);
        if (line.view.shape == LineShape::Text)
            hint = line.view.text.program;
        count++;
    };
    if (batch.hasFirst)
        read(batch.first);
    LineSplitter splitter;
    size_t took = splitter.Feed(batch.middle.data(), batch.middle.size(), read, BATCH_LINES);
    if (took < batch.middle.size()) {
        batch.dense = true;
        return;
    }
    if (batch.hasLast)
        read(batch.last);
    batch.count = count;
}

// A batch that was read ahead: its lines up to the first text line are
// read again with the program before them, until the program a line was
// read with is the true one; then each is checked.
void LinePipeline::Check(Batch &batch)
{
    size_t count = batch.count;
    std::string_view readWith;
    size_t i = 0;
    for (; i < count && readWith != hint_; i++) {
        LogLine &line = batch.lines[i];
        if (line.view.shape == LineShape::Text)
            readWith = line.view.text.program;  // the next line was read with it
        std::string_view bytes = batch.splits[i].bytes;
        if (!bytes.empty() && bytes[0] != ' ')  // only a text line can read differently
            ReadLogLine(batch.splits[i], line.number, &line, hint_);
        if (line.view.shape == LineShape::Text)
            hint_.assign(line.view.text.program);
        line.number = ++lineNumber_;
        batch.checks[i] = checker_.Feed(line);
    }
    std::string_view hint;
    for (; i < count; i++) {
        LogLine &line = batch.lines[i];
        if (line.view.shape == LineShape::Text)
            hint = line.view.text.program;
        line.number = ++lineNumber_;
        batch.checks[i] = checker_.Feed(line);
    }
    if (!hint.empty())
        hint_.assign(hint);
}

void LinePipeline::HandOver(const Batch &batch, LineReceiver &receiver)
{
    for (size_t i = 0; i < batch.count; i++)
        receiver.Take(batch.lines[i], batch.checks[i]);
}

// A batch that nobody read ahead: each line read, checked and handed over
// in turn.
void LinePipeline::ParseAndCheck(Batch &batch, LineReceiver &receiver)
{
    std::string_view hint = hint_;
    bool text = false;
    auto take = [&](const SplitLine &split) {
        ReadLogLine(split, ++lineNumber_, &line_, hint);
        if (line_.view.shape == LineShape::Text) {
            hint = line_.view.text.program;
            text = true;
        }
        receiver.Take(line_, checker_.Feed(line_));
    };
    if (batch.hasFirst)
        take(batch.first);
    LineSplitter splitter;
    splitter.Feed(batch.middle.data(), batch.middle.size(), take);
    if (batch.hasLast)
        take(batch.last);
    if (text)
        hint_.assign(hint);
}

void LinePipeline::ReadAll(const Source &source, LineReceiver &receiver)
{
    Run run;
    run.source = &source;
    lineNumber_ = 0;
    sourceEnded_ = false;
    inputEnded_ = false;
    std::thread helper;
    if (helpers_ > 0)
        helper = std::thread([this, &run] { Work(run); });
    run.measured = MeasureTimes(&run.windowCpu, &run.windowWall);
    std::unique_lock<std::mutex> lock(run.mutex);
    for (;;) {
        Batch &next = batches_[run.nextHanded % BATCHES];
        if (run.nextHanded < run.nextCut && next.state == Batch::State::Checked) {
            next.state = Batch::State::HandingOver;
            lock.unlock();
            HandOver(next, receiver);
            lock.lock();
            next.state = Batch::State::Free;
            run.nextHanded++;
            Measure(run);
            run.Changed(false);
            continue;
        }
        // A batch nobody read: each line read, checked and handed over in turn.
        if (run.nextHanded < run.nextCut && next.state == Batch::State::Cut &&
            run.nextChecked == run.nextHanded && !run.checking) {
            next.state = Batch::State::HandingOver;
            run.checking = true;
            lock.unlock();
            ParseAndCheck(next, receiver);
            lock.lock();
            run.checking = false;
            next.state = Batch::State::Free;
            run.nextChecked++;
            run.nextHanded++;
            Measure(run);
            run.Changed(false);
            continue;
        }
        if (run.allCut && run.nextHanded == run.nextCut)
            break;
        if (!Help(run, lock, false))
            run.changed.wait(lock);
    }
    run.stop = true;
    run.Changed(false);
    lock.unlock();
    if (helper.joinable())
        helper.join();
}

// At the end of each window of batches handed over: read alone from now
// on if the two threads did not run at once, or try them together again.
void LinePipeline::Measure(Run &run)
{
    double cpu, wall;
    if (!run.measured || run.nextHanded - run.windowStart < WINDOW_BATCHES ||
        !MeasureTimes(&cpu, &wall))
        return;
    bool atOnce = cpu - run.windowCpu >= RAN_AT_ONCE * (wall - run.windowWall);
    if (run.alone) {
        if (++run.windowsAlone >= run.aloneFor) {
            run.alone = false;
            run.triedAt = run.windows;
        }
    } else if (run.windows > 0) {  // the first window holds the second thread's start
        run.notAtOnce = atOnce ? 0 : run.notAtOnce + 1;
        if (run.notAtOnce >= 2) {
            bool justTried = run.triedAt != 0 && run.windows - run.triedAt <= 2;
            run.aloneFor = justTried ? std::min(2 * run.aloneFor, MOST_ALONE_WINDOWS) : ALONE_WINDOWS;
            run.alone = true;
            run.windowsAlone = 0;
            run.notAtOnce = 0;
        }
    }
    run.windows++;
    run.windowStart = run.nextHanded;
    run.windowCpu = cpu;
    run.windowWall = wall;
}

void LinePipeline::Work(Run &run)
{
    std::unique_lock<std::mutex> lock(run.mutex);
    while (!run.stop) {
        if (!Help(run, lock, true))
            run.changed.wait(lock);
    }
}

// Work besides handing over, taken with the lock held: checking the next
// batch once it is read; else cutting the next batch or reading ahead the
// oldest one that is cut (the helper reads before it cuts, the caller's
// thread cuts first, and leaves the batch it hands over next to read as it
// hands it over). False when there is nothing to do.
bool LinePipeline::Help(Run &run, std::unique_lock<std::mutex> &lock, bool helper)
{
    if (helper && run.alone)
        return false;
    Batch &toCheck = batches_[run.nextChecked % BATCHES];
    if (!run.checking && run.nextChecked < run.nextCut && toCheck.state == Batch::State::Read) {
        run.checking = true;
        toCheck.state = Batch::State::Checking;
        lock.unlock();
        Check(toCheck);
        lock.lock();
        run.checking = false;
        toCheck.state = Batch::State::Checked;
        run.nextChecked++;
        run.Changed(helper);
        return true;
    }
    for (int turn = 0; turn < 2; turn++) {
        if ((turn == 0) == helper) {
            uint64_t first = run.nextHanded + (helper ? 0 : 1);
            for (uint64_t sequence = first; sequence < run.nextCut; sequence++) {
                Batch &batch = batches_[sequence % BATCHES];
                if (batch.state != Batch::State::Cut || batch.dense)
                    continue;
                batch.state = Batch::State::Reading;
                lock.unlock();
                Parse(batch);
                lock.lock();
                batch.state = batch.dense ? Batch::State::Cut : Batch::State::Read;
                run.Changed(helper);
                return true;
            }
            continue;
        }
        Batch &free = batches_[run.nextCut % BATCHES];
        if (run.cutting || run.allCut || free.state != Batch::State::Free)
            continue;
        run.cutting = true;
        lock.unlock();
        Fill(free, *run.source);
        lock.lock();
        run.cutting = false;
        free.state = Batch::State::Cut;
        run.nextCut++;
        run.allCut = inputEnded_;
        run.Changed(helper);
        return true;
    }
    return false;
}

}  // namespace tracelog
