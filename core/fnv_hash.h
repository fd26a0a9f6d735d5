// FNV-1a, the hash that spreads file identities over the shared lock words.
// Every build of the library in a session must agree on it.
#ifndef KESTRELNODE9_FNV_HASH_H
#define KESTRELNODE9_FNV_HASH_H

#include <stddef.h>
#include <stdint.h>

#include "ascii_case.h"

const uint32_t HASH_START = 2166136261u;

inline uint32_t HashBytes(uint32_t hash, const void *bytes, size_t length)
{
    const unsigned char *next = (const unsigned char *)bytes;
    for (size_t i = 0; i < length; i++)
        hash = (hash ^ next[i]) * 16777619u;
    return hash;
}

// A path with case and separator spelling folded: C:/Logs/a.log and
// c:\logs\A.LOG hash alike.
inline uint32_t HashPathText(const char *path)
{
    uint32_t hash = HASH_START;
    for (; *path; path++) {
        char c = *path == '/' ? '\\' : AsciiUpper(*path);
        hash = HashBytes(hash, &c, 1);
    }
    return hash;
}

#endif
