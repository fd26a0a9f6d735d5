// Numbers and bytes written the way the log writes them, for building the
// lines a test expects.
#ifndef TRACELOG_TEST_HEX_TEXT_H
#define TRACELOG_TEST_HEX_TEXT_H

#include <string>

// "0x" and the value in lower-case hexadecimal, as call lines print
// pointers and flags.
std::string Hex(unsigned long long value);
std::string Hex(const void *pointer);

// A key (thread or process id) or an offset as the log prints it: at least
// four upper-case hexadecimal digits.
std::string KeyText(unsigned long value);

// The dump line of up to 16 bytes at offset, under lines of programName.
std::string DumpLine(const std::string &programName, unsigned long offset,
                     const std::string &bytes);

#endif
