// The report as one self-contained HTML page: inline CSS and SVG, no script,
// nothing fetched. A timeline of every socket per trace (or, for very many
// sockets, the density of calls and failures per program), then the
// summary's tables, the warnings and errors, and the conversations as text.
#ifndef TRACELOG_READER_REPORT_PAGE_H
#define TRACELOG_READER_REPORT_PAGE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "error_lines.h"
#include "summary.h"
#include "timeline.h"

namespace tracelog {

struct ConversationText {
    uint64_t id;
    std::string title;   // "socket 140#1 (TRACE_DEMO 011C, tcp, ...)"
    std::string text;    // the follow view
    std::string totals;  // "140#1: 43 bytes sent, 51 received, closed at line 57"
    bool cut;            // the text stops at its budget
};

struct ReportInput {
    const SummaryResult *summary;
    const TimelineListener *timeline;
    const std::vector<ErrorLine> *errors;
    uint64_t errorCount;  // all of them, listed or not
    const std::vector<ConversationText> *conversations;
    uint64_t conversationsLeftOut;
};

std::string ReportPage(const ReportInput &input);

// Text for an HTML page: the markup characters escaped, bytes outside
// printable ASCII (but LF) as \xNN.
std::string Html(const std::string &text);

}  // namespace tracelog

#endif
