// An input read in large pieces (a file, or standard input for "-"), and
// standard output switched to bytes, so that every build prints the same.
// The platform's differences stay in input_file.cpp.
#ifndef TRACELOG_READER_INPUT_FILE_H
#define TRACELOG_READER_INPUT_FILE_H

#include <stddef.h>
#include <stdio.h>

#include <string>

namespace tracelog {

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile();

    // False and *error when the input can't be opened.
    bool Open(const std::string &path, std::string *error);
    // Up to size bytes; fewer only at the end of the input, or on an error
    // (then *error is set).
    size_t Read(char *buffer, size_t size, std::string *error);

private:
    FILE *file_ = nullptr;
    bool standardInput_ = false;
};

// Standard output takes bytes as they are (no CR added before LF).
void UseBinaryStandardStreams();

}  // namespace tracelog

#endif
