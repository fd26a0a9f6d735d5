/*
 * Reports each text line of a trace whose level is not Inf to the callback, with its Winsock
 * code's name and meaning. When context is nonzero, it also passes up to that many earlier lines
 * of the same trace, which are kept in a deque per Trace pointer.
 */
#include "error_lines.h"

#include "winsock_errors.h"

namespace tracelog {

ErrorLineListener::ErrorLineListener(size_t context, std::function<void(const ErrorLine &)> found)
    : context_(context), found_(std::move(found))
{
}

void ErrorLineListener::OnLine(const WalkLine &walk)
{
    const LineView &view = walk.line.view;
    // Lines without a trace are neither reported nor kept as context.
    if (view.shape != LineShape::Text || !walk.trace)
        return;
    if (view.text.level != Level::Inf) {
        ErrorLine error;
        error.file.assign(walk.file);
        error.line = walk.line.number;
        error.program.assign(view.text.program);
        error.key = view.text.key;
        error.warning = view.text.level == Level::Wrn;
        error.code = view.text.code;
        const WinsockError *known = FindWinsockError(error.code);
        error.name = known ? known->name : "";
        error.meaning = known ? known->meaning : "";
        error.text.assign(view.raw);
        error.timeMs = walk.timeMs;
        error.timeKnown = walk.trace->startWallMs >= 0;
        error.conversation = walk.conversation ? walk.conversation->id : 0;
        if (context_) {
            auto found = recent_.find(walk.trace);
            if (found != recent_.end())
                error.context.assign(found->second.begin(), found->second.end());
        }
        (error.warning ? warnings_ : errors_)++;
        found_(error);
    }
    // The line is added only after it is reported, so its own context never holds it; with context
    // 3 the deque keeps the three latest lines of that trace.
    if (context_) {
        auto &recent = recent_[walk.trace];
        recent.emplace_back(walk.line.number, std::string(view.raw));
        if (recent.size() > context_)
            recent.pop_front();
    }
}

}  // namespace tracelog
