// Log text for the reader's tests, laid out as the DLL lays it out: text
// lines, and dump lines for any bytes.
#ifndef TRACELOG_TEST_READER_FIXTURES_H
#define TRACELOG_TEST_READER_FIXTURES_H

#include <stdio.h>

#include <string>

namespace tracelog {
namespace fixtures {

// "NAME KEY ELAPSED LVL: message[ [code]]" with CR LF.
inline std::string Text(const std::string &program, unsigned key, const std::string &level,
                        const std::string &message, int code = 0, long elapsed = 0)
{
    char head[64];
    // The key is written in at least four upper-case hex digits and elapsed in at least four
    // decimals. Text("APP", 1, "INF", "x") gives "APP 0001 0000 INF: x" and CR LF.
    snprintf(head, sizeof(head), " %04X %04ld ", key, elapsed);
    std::string line = program + head + level + ": " + message;
    // Levels other than INF carry the code in brackets, as in "ERR: ... [-7]".
    if (level != "INF")
        line += " [" + std::to_string(code) + "]";
    return line + "\r\n";
}

// Dump lines for bytes, the first at block offset `offset`.
inline std::string DumpLines(const std::string &program, const std::string &bytes,
                             size_t offset = 0)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string text;
    for (size_t start = 0; start < bytes.size(); start += 16) {
        // The indent is the program name's width plus one, so the offset sits in the key's column.
        std::string line(program.size() + 1, ' ');
        char field[16];
        // The offset counts from the start of the block: with offset 4096, the second line shows
        // 1010.
        snprintf(field, sizeof(field), "%04X  ", (unsigned)(offset + start));
        line += field;
        std::string chars;
        for (size_t i = 0; i < 16; i++) {
            if (start + i < bytes.size()) {
                unsigned char c = (unsigned char)bytes[start + i];
                line += HEX[c >> 4];
                line += HEX[c & 15];
                // A colon after the eighth byte splits the hex into two halves of eight.
                line += i == 7 ? ':' : ' ';
                // Printable ASCII is shown as itself and every other byte as a dot.
                chars += (c >= 0x20 && c <= 0x7E) ? (char)c : '.';
            } else {
                // A short last line is padded with three spaces per missing byte, so its character
                // column lines up with full lines.
                line += "   ";
            }
        }
        text += line + " " + chars + "\r\n";
    }
    return text;
}

inline std::string Start(const std::string &program, unsigned key, bool process = false,
                         const std::string &time = "12-11-2026 12:05:02")
{
    char id[16];
    // The id is padded to four hex digits, as 0x0024 for key 0x24.
    snprintf(id, sizeof(id), "0x%04X", key);
    return Text(program, key, "INF",
                std::string("started ") + (process ? "process " : "thread ") + id + " trace on " +
                    time + " Windows x86-6.1.7601 [9.5.9530.3421]");
}

inline std::string Stop(const std::string &program, unsigned key, bool process = false)
{
    char id[16];
    snprintf(id, sizeof(id), "0x%04X", key);
    return Text(program, key, "INF",
                std::string("stopped ") + (process ? "process " : "thread ") + id +
                    " trace on 12-11-2026 12:05:09");
}

// A send or recv line with its dump.
inline std::string Data(const std::string &program, unsigned key, const std::string &call,
                        int socket, const std::string &bytes, long elapsed = 0)
{
    // The pointer is fixed, and the asked and returned lengths both equal the byte count, so the
    // dump always fits its call.
    std::string message = call + "(" + std::to_string(socket) + ", 0x42f201, " +
                          std::to_string(bytes.size()) + ", 0) returned " +
                          std::to_string(bytes.size());
    return Text(program, key, "INF", message, 0, elapsed) + DumpLines(program, bytes);
}

}  // namespace fixtures
}  // namespace tracelog

#endif
