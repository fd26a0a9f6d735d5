// The walk's reading of its inputs: LogLineStream's work (cut the bytes
// into lines, read each line, check it against the one before), done in
// batches of a few hundred lines so that a second thread can read and
// check the lines of one batch while those of another are walked (on a
// busy machine, where the two threads would only take turns, the caller's
// thread reads alone). Reading a line needs nothing from the lines before
// it but the program of the last text line (a speed-up whose result may,
// in rare logs, differ): a batch read ahead is read as if no line came
// before it, and its lines up to its first text line are read again with
// the true program before they are checked. Lines, checks and their order
// are exactly LogLineStream's.
#ifndef TRACELOG_READER_LINE_PIPELINE_H
#define TRACELOG_READER_LINE_PIPELINE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log_checker.h"

namespace tracelog {

// What the lines are handed to, in order, each with its check; the views
// in a line last until the call returns.
class LineReceiver {
public:
    virtual ~LineReceiver() = default;
    virtual void Take(const LogLine &line, const LineCheck &check) = 0;
};

class LinePipeline {
public:
    LinePipeline();
    ~LinePipeline();
    LinePipeline(const LinePipeline &) = delete;
    LinePipeline &operator=(const LinePipeline &) = delete;

    // Reads one input to its end ("-" is standard input). False and *error
    // when it can't be opened or read; the lines read before are handed
    // over all the same. Line numbers start at 1 in each input; dumps stay
    // open from one input to the next.
    bool ReadFile(const std::string &path, LineReceiver &receiver, std::string *error);
    // Bytes in memory, as one input.
    void ReadBytes(std::string_view bytes, LineReceiver &receiver);

    // The end of all input: dumps still short of their call's result.
    std::vector<ShortDump> Finish() { return checker_.Finish(); }

private:
    struct Batch;
    struct Run;
    using Source = std::function<size_t(char *, size_t)>;

    void ReadAll(const Source &source, LineReceiver &receiver);
    void Fill(Batch &batch, const Source &source);
    void Parse(Batch &batch);
    void Check(Batch &batch);
    void HandOver(const Batch &batch, LineReceiver &receiver);
    void ParseAndCheck(Batch &batch, LineReceiver &receiver);
    void Work(Run &run);
    void Measure(Run &run);
    bool Help(Run &run, std::unique_lock<std::mutex> &lock, bool helper);

    std::vector<Batch> batches_;
    LineSplitter splitter_;
    LogChecker checker_;
    std::string hint_;       // the program of the last text line checked
    LogLine line_;           // the line being read and checked
    uint64_t lineNumber_ = 0;  // of the last line checked, in this input
    bool sourceEnded_ = false;  // everything read
    bool inputEnded_ = false;   // and every line cut
    unsigned helpers_;  // threads besides the caller's
};

}  // namespace tracelog

#endif
