/*
 * Runs sendbits with one simulator environment variable set at a time and checks its exit status
 * and what it printed or traced.
 */
#include <string>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {
TEST(StandIn, an_unwritable_trace_is_reported_once_and_the_run_goes_on)
{
    RunOptions options;
    // With tracing off, finishSendbits neither reads nor parses a trace, so the missing file is
    // not counted as a failure of the run.
    options.trace = false;
    options.environment = {{"GPIO_SIM_TRACE", "/nonexistent/trace"}};
    const ProgramRun run = runSendbits({"3", "4", "1011"}, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "gpio_sim: cannot open the trace /nonexistent/trace: No such file or directory\n");
}

TEST(StandIn, setup_fails_only_when_asked_with_1)
{
    RunOptions options;
    options.environment = {{"GPIO_SIM_SETUP_FAIL", "0"}};
    const ProgramRun run = runSendbits({"3", "4", ""}, options);
    EXPECT_EQ(run.exitStatus, 0);
    ASSERT_FALSE(run.trace.empty());
    EXPECT_EQ(run.trace.front().call, "wiringPiSetup 0");
}
}  // namespace
