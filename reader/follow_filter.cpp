/*
 * Turns the --socket and --key arguments into a FollowFilter, setting *problem on text that
 * doesn't fit either form.
 */
#include "follow_filter.h"

#include <stdlib.h>

namespace tracelog {

namespace {

bool ReadNumber(const std::string &text, int base, long long limit, long long *value)
{
    if (text.empty() || text.size() > 20)
        return false;
    char *end = nullptr;
    long long result = strtoll(text.c_str(), &end, base);
    // strtoll reads "-0" as 0, so the sign test on the first character catches what result < 0
    // cannot; *end must reach the end of the text, so "12x" fails.
    if (*end != '\0' || result < 0 || result > limit || text[0] == '-' || text[0] == '+')
        return false;
    *value = result;
    return true;
}

}  // namespace

bool ParseFollowFilter(const std::string &socketText, const std::string &keyText,
                       FollowFilter *filter, std::string *problem)
{
    size_t hash = socketText.find('#');
    long long socket = 0, generation = 0, key = 0;
    // For "140#2" the socket is 140 and the generation 2; "140#0" fails, since generation 0 means
    // every socket of the number.
    if (!ReadNumber(socketText.substr(0, hash), 10, INT64_MAX, &socket) ||
        (hash != std::string::npos &&
         (!ReadNumber(socketText.substr(hash + 1), 10, UINT32_MAX, &generation) ||
          generation == 0))) {
        *problem = "--socket is a socket number, or S#N for the Nth socket numbered S";
        return false;
    }
    filter->socket = socket;
    filter->generation = (uint32_t)generation;
    if (!keyText.empty()) {
        // Read in base 16: "010C" gives 268.
        if (!ReadNumber(keyText, 16, UINT32_MAX, &key)) {
            *problem = "--key is a trace key in hex, as the log shows it";
            return false;
        }
        filter->hasKey = true;
        filter->key = (uint32_t)key;
    }
    return true;
}

}  // namespace tracelog
