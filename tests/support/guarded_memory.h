// Caller buffers that end exactly where a no-access page begins, with a
// page of canary bytes in front: one byte read or written past the end
// touches the guard, one written before the start spoils the canary.
//
// A touch of a guard page crashes the program (the fault report names the
// test) unless CountGuardTouches() was called: then each touch is counted,
// the page opened so that the code under test carries on, and the test
// reports the overrun itself.
#ifndef TRACELOG_TEST_GUARDED_MEMORY_H
#define TRACELOG_TEST_GUARDED_MEMORY_H

#include <windows.h>

#include <string>

// size bytes that end where a PAGE_NOACCESS page begins.
class GuardedBlock
{
  public:
    explicit GuardedBlock(size_t size);
    ~GuardedBlock();
    GuardedBlock(const GuardedBlock &) = delete;
    GuardedBlock &operator=(const GuardedBlock &) = delete;

    bool Ready() const { return data_ != nullptr; }
    char *data() const { return data_; }
    size_t size() const { return size_; }

    // Copies bytes (at most size() of them) so that the last one lies right
    // before the guard, and returns where the first one went.
    const char *AtGuard(const std::string &bytes);

    // True when nothing in front of the block changed.
    bool CanaryIntact() const;

  private:
    size_t size_;
    char *base_ = nullptr;
    char *guard_ = nullptr;
    char *data_ = nullptr;
};

// A zero-terminated text whose terminator is the last byte before the guard.
class GuardedText : public GuardedBlock
{
  public:
    explicit GuardedText(const std::string &text);
    const char *c_str() const { return data(); }
};

// Raw bytes (no terminator) that end at the guard.
class GuardedBytes : public GuardedBlock
{
  public:
    explicit GuardedBytes(const std::string &bytes);
};

// From now on a touch of a live block's guard is counted instead of
// crashing the program.
void CountGuardTouches();
LONG GuardTouches();
// What the last touch was, e.g. "read 1 byte(s) past the end of a caller buffer".
std::string LastGuardTouch();
void ResetGuardTouches();

#endif
