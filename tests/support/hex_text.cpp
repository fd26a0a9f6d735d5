/*
 * Formats numbers and bytes as log lines show them, so tests can build expected lines. Hex prints
 * pointers and flags, KeyText prints keys and offsets, and DumpLine builds one dump row from those
 * pieces.
 */
#include "hex_text.h"

#include <cstdint>
#include <cstdio>

std::string Hex(unsigned long long value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llx", value);
    return text;
}

std::string Hex(const void *pointer)
{
    return Hex((unsigned long long)(uintptr_t)pointer);
}

std::string KeyText(unsigned long value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%04lX", value);
    return text;
}

std::string DumpLine(const std::string &programName, unsigned long offset, const std::string &bytes)
{
    std::string hex;
    std::string text;
    for (size_t i = 0; i < 16; i++) {
        if (i >= bytes.size()) {
            hex += "   ";
            continue;
        }
        unsigned char byte = (unsigned char)bytes[i];
        char digits[4];
        // Each byte takes three columns, and the eighth uses ':' instead of a space, so 16 bytes
        // fill 48 columns; slots past the end are three spaces.
        std::snprintf(digits, sizeof(digits), "%02X%c", byte, i == 7 ? ':' : ' ');
        hex += digits;
        text += byte >= 0x20 && byte <= 0x7E ? (char)byte : '.';
    }
    // The indent is the program name length plus one, so for "demo" the offset starts after 5
    // spaces, where text lines start their key.
    return std::string(programName.size() + 1, ' ') + KeyText(offset) + "  " + hex + " " + text;
}
