// Helpers shared by the trace core test programs: a fixture that gives
// every test its own scratch folder and checks that no trace outlives it.
#ifndef TRACELOG_TEST_CORE_SUPPORT_H
#define TRACELOG_TEST_CORE_SUPPORT_H

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "hex_text.h"
#include "log_grammar.h"
#include "log_reader.h"
#include "trace_dll.h"

// Runs body on a new thread and waits for it.
void RunOnThread(const std::function<void()> &body);

bool FileExists(const std::string &path);

// Every test gets a fresh scratch folder and a log path in it; afterwards no
// trace may be left alive, whatever the test did.
class TraceFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string dir;
    std::string path;  // dir + "\trace.log"
};

#endif
