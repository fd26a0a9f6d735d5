#include "input_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <memory>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace tracelog {

namespace {

// Large enough that the per-chunk costs vanish, small enough to stay in the
// cache's neighbourhood.
const size_t CHUNK_SIZE = 1 << 20;

}  // namespace

void UseBinaryStandardStreams()
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

bool ReadInput(const std::string &path, const std::function<void(const char *, size_t)> &consume,
               std::string *error)
{
    bool standardInput = path == "-";
    FILE *file = standardInput ? stdin : fopen(path.c_str(), "rb");
    if (!file) {
        *error = strerror(errno);
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[CHUNK_SIZE]);
    bool ok = true;
    for (;;) {
        size_t got = fread(buffer.get(), 1, CHUNK_SIZE, file);
        if (got > 0)
            consume(buffer.get(), got);
        if (got < CHUNK_SIZE) {
            if (ferror(file)) {
                *error = strerror(errno);
                ok = false;
            }
            break;
        }
    }
    if (!standardInput)
        fclose(file);
    return ok;
}

}  // namespace tracelog
