/*
 * Allocates blocks whose last byte sits right before a PAGE_NOACCESS page, with canary bytes
 * filling the pages in front. Each live block registers its guard page in g_guardPages.
 * CountGuardTouches installs a vectored handler once; it matches a faulting address against that
 * list, counts and describes the touch, opens the page and resumes the code. The destructor
 * removes the page from the list before freeing the memory.
 */
#include "guarded_memory.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

const size_t PAGE = 4096;
const unsigned char CANARY = 0xA5;

// The no-access pages behind the live blocks.
std::vector<char *> g_guardPages;
volatile LONG g_guardTouches;
std::string g_lastTouch;

LONG CALLBACK CountGuardTouch(EXCEPTION_POINTERS *exception)
{
    const EXCEPTION_RECORD *record = exception->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    // ExceptionInformation[0] is nonzero for a write and ExceptionInformation[1] is the faulting
    // address.
    char *address = (char *)record->ExceptionInformation[1];
    for (char *page : g_guardPages) {
        if (address >= page && address < page + PAGE) {
            InterlockedIncrement(&g_guardTouches);
            char text[96];
            std::snprintf(text, sizeof(text), "%s %u byte(s) past the end of a caller buffer",
                          record->ExceptionInformation[0] ? "wrote" : "read",
                          (unsigned int)(address - page + 1));
            g_lastTouch = text;
            DWORD old = 0;
            // The page is opened so the faulting instruction succeeds when retried; later touches
            // of the same page no longer fault and are not counted.
            VirtualProtect(page, PAGE, PAGE_READWRITE, &old);
            return EXCEPTION_CONTINUE_EXECUTION;
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

GuardedBlock::GuardedBlock(size_t size) : size_(size)
{
    // Rounds up to whole pages and adds two: size 10 gives 1 + 2 = 3 pages, the last of them the
    // guard, so at least one full page of canary lies in front of the data.
    size_t pages = (size + PAGE - 1) / PAGE + 2;
    base_ = (char *)VirtualAlloc(nullptr, pages * PAGE, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!base_)
        return;
    guard_ = base_ + (pages - 1) * PAGE;
    DWORD old = 0;
    // If the guard cannot be set, the memory is released and the block stays not Ready.
    if (!VirtualProtect(guard_, PAGE, PAGE_NOACCESS, &old)) {
        VirtualFree(base_, 0, MEM_RELEASE);
        base_ = nullptr;
        return;
    }
    g_guardPages.push_back(guard_);
    // The data ends exactly at the guard, so its start is generally unaligned; size 0 gives data_
    // == guard_.
    data_ = guard_ - size;
    // The data area is filled with canary bytes as well; derived constructors overwrite it, and
    // CanaryIntact checks only base_ up to data_.
    std::memset(base_, CANARY, (size_t)(guard_ - base_));
}

GuardedBlock::~GuardedBlock()
{
    if (!base_)
        return;
    for (size_t i = 0; i < g_guardPages.size(); i++) {
        if (g_guardPages[i] == guard_) {
            g_guardPages.erase(g_guardPages.begin() + (long)i);
            break;
        }
    }
    VirtualFree(base_, 0, MEM_RELEASE);
}

const char *GuardedBlock::AtGuard(const std::string &bytes)
{
    if (bytes.size() > size_)
        return nullptr;
    // Returns null when the bytes exceed the block; shorter input sits at the block's end, not at
    // data_.
    char *at = guard_ - bytes.size();
    std::memcpy(at, bytes.data(), bytes.size());
    return at;
}

bool GuardedBlock::CanaryIntact() const
{
    for (const char *p = base_; p < data_; p++) {
        if ((unsigned char)*p != CANARY)
            return false;
    }
    return true;
}

GuardedText::GuardedText(const std::string &text) : GuardedBlock(text.size() + 1)
{
    if (Ready())
        std::memcpy(data(), text.c_str(), text.size() + 1);
}

GuardedBytes::GuardedBytes(const std::string &bytes) : GuardedBlock(bytes.size())
{
    if (Ready())
        std::memcpy(data(), bytes.data(), bytes.size());
}

void CountGuardTouches()
{
    // A function-local static registers the handler only once and places it first in the handler
    // chain.
    static PVOID handler = AddVectoredExceptionHandler(1, CountGuardTouch);
    (void)handler;
}

LONG GuardTouches()
{
    return g_guardTouches;
}

std::string LastGuardTouch()
{
    return g_lastTouch;
}

void ResetGuardTouches()
{
    g_guardTouches = 0;
    g_lastTouch.clear();
}
