// JSON as one line of text. Log text is 8-bit ANSI, not UTF-8: bytes that
// are not valid UTF-8 become U+FFFD instead of stopping the output.
#ifndef TRACELOG_READER_JSON_TEXT_H
#define TRACELOG_READER_JSON_TEXT_H

#include <string>

#include <nlohmann/json.hpp>

namespace tracelog {

inline std::string JsonText(const nlohmann::json &value, int indent = -1)
{
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tracelog

#endif
