// Reading an input in large chunks (a file, or standard input for "-"), and
// standard output switched to bytes, so that every build prints the same.
// The platform's differences stay in input_file.cpp.
#ifndef TRACELOG_READER_INPUT_FILE_H
#define TRACELOG_READER_INPUT_FILE_H

#include <stddef.h>

#include <functional>
#include <string>

namespace tracelog {

// Calls consume for each chunk read; false and *error when the input can't
// be opened or read.
bool ReadInput(const std::string &path, const std::function<void(const char *, size_t)> &consume,
               std::string *error);

// Standard output takes bytes as they are (no CR added before LF).
void UseBinaryStandardStreams();

}  // namespace tracelog

#endif
