// Pieces of the summary that every printer shows the same way, and the
// summary as JSON (the JSON library stays out of this header: it is heavy
// to compile).
#ifndef TRACELOG_READER_SUMMARY_PRINT_H
#define TRACELOG_READER_SUMMARY_PRINT_H

#include <string>

#include "summary.h"

namespace tracelog {

// "no stop, 2 restarts": the signs of lost lines of a trace, or "-".
std::string TraceGapsText(const TraceRow &trace);
// "socket(2, 1, 6)", "accept on 132", or "-" for a socket opened before
// the log.
std::string SocketOpenedText(const SocketRow &socket);
// "bound [127.0.0.1]:0, listening" or "to [127.0.0.1]:80 (failed)".
std::string SocketAddressText(const SocketRow &socket);

// The summary as JSON text, one level per line.
std::string SummaryJsonText(const SummaryResult &result);

}  // namespace tracelog

#endif
