#include "line_pipeline.h"

#include <string.h>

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
// A batch of very short lines ends early, so that memory stays bounded
// whatever the input holds.
const size_t BATCH_LINES = 4096;
// One batch checked, one read, one cut, one waiting.
const size_t BATCHES = 4;

}  // namespace

struct LinePipeline::Batch {
    enum class State { Free, Cut, Reading, Read };
    State state = State::Free;
    std::unique_ptr<char[]> bytes{new char[BATCH_BYTES]};
    size_t size = 0;
    // Lines the splitter kept across two reads: the first and the last.
    std::string carried;
    std::unique_ptr<SplitLine[]> splits{new SplitLine[BATCH_LINES + 2]};
    size_t count = 0;  // lines
    uint64_t firstNumber = 0;
    std::unique_ptr<LogLine[]> lines{new LogLine[BATCH_LINES + 2]};  // when read ahead
};

// The work shared by the threads while one input is read: the batches are
// cut in order by one thread at a time, read by any, checked in order by
// the caller's thread.
struct LinePipeline::Run {
    std::mutex mutex;
    std::condition_variable changed;
    const Source *source;
    uint64_t nextCut = 0;      // the batch to cut next
    uint64_t nextChecked = 0;  // the batch to check next
    bool cutting = false;
    bool allCut = false;
    bool stop = false;
};

LinePipeline::LinePipeline() : batches_(BATCHES)
{
    for (Batch &batch : batches_)
        batch.carried.reserve(2 * (MAX_LINE_LENGTH + 1));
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

// Cuts the next batch from the input: the lines of up to BATCH_BYTES bytes.
void LinePipeline::Fill(Batch &batch, const Source &source)
{
    batch.size = pending_.size();
    memcpy(batch.bytes.get(), pending_.data(), pending_.size());
    pending_.clear();
    size_t room = BATCH_BYTES - batch.size;
    if (room > 0 && !sourceEnded_) {
        size_t got = source(batch.bytes.get() + batch.size, room);
        sourceEnded_ = got < room;
        batch.size += got;
    }
    batch.count = 0;
    batch.carried.clear();
    batch.firstNumber = lineNumber_ + 1;
    const char *bytes = batch.bytes.get();
    auto keep = [&](const SplitLine &split) {
        // Field by field: a copy in larger pieces than the splitter wrote
        // them in would wait for its stores.
        SplitLine &line = batch.splits[batch.count++];
        const char *from = split.bytes.data();
        size_t size = split.bytes.size();
        if (from < bytes || from > bytes + batch.size) {
            // The splitter's own copy, gone at its next read.
            size_t at = batch.carried.size();
            batch.carried.append(from, size);
            from = batch.carried.data() + at;
        }
        line.bytes = std::string_view(from, size);
        line.ending = split.ending;
        line.length = split.length;
        line.strayCarriageReturn = split.strayCarriageReturn;
    };
    size_t used = splitter_.Feed(bytes, batch.size, keep, BATCH_LINES);
    if (used < batch.size) {
        pending_.assign(bytes + used, batch.size - used);
    } else if (sourceEnded_) {
        splitter_.Finish(keep);
        inputEnded_ = true;
    }
    lineNumber_ += batch.count;
}

// Reads the batch's lines as if no line came before it.
void LinePipeline::Parse(Batch &batch)
{
    std::string_view hint;
    for (size_t i = 0; i < batch.count; i++) {
        LogLine &line = batch.lines[i];
        ReadLogLine(batch.splits[i], batch.firstNumber + i, &line, hint);
        if (line.view.shape == LineShape::Text)
            hint = line.view.text.program;
    }
}

// A batch that was read ahead: its lines up to the first text line are
// read again with the program before them, until the program a line was
// read with is the true one.
void LinePipeline::Check(Batch &batch, LineReceiver &receiver)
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
        receiver.Take(line, checker_.Feed(line));
    }
    std::string_view hint;
    for (; i < count; i++) {
        const LogLine &line = batch.lines[i];
        if (line.view.shape == LineShape::Text)
            hint = line.view.text.program;
        receiver.Take(line, checker_.Feed(line));
    }
    if (!hint.empty())
        hint_.assign(hint);
}

// A batch that nobody read ahead: each line read, checked and handed over
// in turn.
void LinePipeline::ParseAndCheck(Batch &batch, LineReceiver &receiver)
{
    std::string_view hint = hint_;
    bool text = false;
    for (size_t i = 0; i < batch.count; i++) {
        ReadLogLine(batch.splits[i], batch.firstNumber + i, &line_, hint);
        if (line_.view.shape == LineShape::Text) {
            hint = line_.view.text.program;
            text = true;
        }
        receiver.Take(line_, checker_.Feed(line_));
    }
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
    std::unique_lock<std::mutex> lock(run.mutex);
    for (;;) {
        Batch &next = batches_[run.nextChecked % BATCHES];
        bool ready = run.nextChecked < run.nextCut &&
                     (next.state == Batch::State::Read || next.state == Batch::State::Cut);
        if (ready) {
            bool readAhead = next.state == Batch::State::Read;
            next.state = Batch::State::Reading;
            lock.unlock();
            if (readAhead)
                Check(next, receiver);
            else
                ParseAndCheck(next, receiver);
            lock.lock();
            next.state = Batch::State::Free;
            run.nextChecked++;
            run.changed.notify_all();
            continue;
        }
        if (run.allCut && run.nextChecked == run.nextCut)
            break;
        if (!Help(run, lock, false))
            run.changed.wait(lock);
    }
    run.stop = true;
    run.changed.notify_all();
    lock.unlock();
    if (helper.joinable())
        helper.join();
}

void LinePipeline::Work(Run &run)
{
    std::unique_lock<std::mutex> lock(run.mutex);
    while (!run.stop) {
        if (!Help(run, lock, true))
            run.changed.wait(lock);
    }
}

// Work besides checking, taken with the lock held: cutting the next batch,
// or reading ahead the oldest batch that is cut and not the next to check
// (the checking thread reads that one itself as it checks it). The helper
// reads ahead before it cuts; the checking thread cuts first. False when
// there is nothing to do.
bool LinePipeline::Help(Run &run, std::unique_lock<std::mutex> &lock, bool helper)
{
    for (int turn = 0; turn < 2; turn++) {
        if ((turn == 0) == helper) {
            for (uint64_t sequence = run.nextChecked + 1; sequence < run.nextCut; sequence++) {
                Batch &batch = batches_[sequence % BATCHES];
                if (batch.state != Batch::State::Cut)
                    continue;
                batch.state = Batch::State::Reading;
                lock.unlock();
                Parse(batch);
                lock.lock();
                batch.state = Batch::State::Read;
                run.changed.notify_all();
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
        run.changed.notify_all();
        return true;
    }
    return false;
}

}  // namespace tracelog
