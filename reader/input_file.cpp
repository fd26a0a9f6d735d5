/*
 * Reads an input file, or standard input for "-", which is never closed; on Windows, standard
 * input and output are set to binary.
 */
#include "input_file.h"

#include <errno.h>
#include <string.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace tracelog {

void UseBinaryStandardStreams()
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

InputFile::~InputFile()
{
    if (file_ && !standardInput_)
        fclose(file_);
}

bool InputFile::Open(const std::string &path, std::string *error)
{
    standardInput_ = path == "-";
    file_ = standardInput_ ? stdin : fopen(path.c_str(), "rb");
    if (!file_) {
        *error = strerror(errno);
        return false;
    }
    return true;
}

size_t InputFile::Read(char *buffer, size_t size, std::string *error)
{
    size_t got = fread(buffer, 1, size, file_);
    // A short read without a stream error is the end of input and leaves *error untouched.
    if (got < size && ferror(file_))
        *error = strerror(errno);
    return got;
}

}  // namespace tracelog
