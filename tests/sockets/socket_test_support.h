// Shared pieces of the socket tracer tests: a fixture that owns one trace
// with the fake socket layer's handlers installed, and pointers the tables
// only print.
#ifndef TRACELOG_TEST_SOCKET_TEST_SUPPORT_H
#define TRACELOG_TEST_SOCKET_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_socket_layer.h"
#include "hex_text.h"
#include "log_reader.h"
#include "trace_dll.h"

// A pointer that is only ever printed, never read.
inline const void *FakePointer(UINT_PTR value)
{
    return reinterpret_cast<const void *>(value);
}

inline const int *FakeIntPointer(UINT_PTR value)
{
    return reinterpret_cast<const int *>(value);
}

// Each test gets a fresh log, the fake handlers installed, and leaves no
// trace and no handler behind.
class SocketTraceTest : public ::testing::Test
{
  protected:
    std::string path;
    bool started = false;

    void SetUp() override;
    void TearDown() override;

    // Starts a trace for this thread (or the process) into path.
    void StartTrace(DWORD flags = 0);
    void StopTrace();

    size_t LineCount() const { return ReadLogLines(path).size(); }
    // The lines written since the log held `from` lines.
    std::vector<std::string> LinesSince(size_t from) const;
};

#endif
