// A text worked out once and kept for the life of the library: the host's
// program name, the library's version, the documents folder. The first
// caller to work it out keeps it; callers meanwhile work it out themselves.
#ifndef KESTRELNODE9_CACHED_TEXT_H
#define KESTRELNODE9_CACHED_TEXT_H

#include <windows.h>

#include "text_format.h"

struct CACHED_TEXT {
    volatile LONG state; // 0: not kept yet, 1: being kept, 2: kept
    char text[MAX_PATH + 1];
};

// Copies the kept text into out; false when there is none yet.
inline bool ReadCachedText(const CACHED_TEXT *cache, char *out, size_t room)
{
    if (cache->state != 2)
        return false;
    CopyText(out, room, cache->text);
    return true;
}

inline void KeepCachedText(CACHED_TEXT *cache, const char *text)
{
    if (InterlockedCompareExchange(&cache->state, 1, 0) != 0)
        return;
    CopyText(cache->text, sizeof(cache->text), text);
    InterlockedExchange(&cache->state, 2);
}

#endif
