#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "vcd_reader.h"

namespace {
// Two runs on the same paths: each file is one run's, whole.
TEST(RecordsShared, by_two_runs_at_once_are_each_one_runs)
{
    const ScratchFolder folder;
    const std::string& directory = folder.path;
    RunOptions options;
    options.waveform = true;
    options.tracePath = directory + "/trace";
    options.waveformPath = directory + "/waves.vcd";
    const std::string first = randomBits(3000, 21);
    const std::string second = randomBits(10, 22);

    StartedRun longer = startSendbits({"3", "4", first}, options);
    awaitFirstCall(longer);  // it holds the trace from here
    // Held while the other runs whole, however long that one takes to start.
    EXPECT_TRUE(holdRun(longer)) << "the longer run ended before the shorter began";
    RunOptions alongside = options;
    alongside.readTrace = false;
    const ProgramRun shorter = runSendbits({"3", "4", second}, alongside);
    releaseRun(longer);
    const ProgramRun run = finishSendbits(longer);

    EXPECT_EQ(shorter.exitStatus, 0);
    EXPECT_EQ(shorter.standardError,
        "gpio_sim: cannot write the trace " + options.tracePath + ": another run is writing it\n");
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(callsOf(run), frameCalls("3", "4", first));
    // The run that ends last puts its waveform in place.
    EXPECT_EQ(decodeBits(readVcd(run.waveform), "pin3", "pin4"), first);
    EXPECT_EQ(folder.listing(), (std::vector<std::string>{"trace", "waves.vcd"})) << "files left in " << directory;
}

TEST(RecordsShared, a_second_shorter_run_leaves_only_its_own_trace)
{
    const ScratchFolder folder;
    RunOptions options;
    options.tracePath = folder.path + "/trace";
    runSendbits({"3", "4", randomBits(1000, 23)}, options);
    const ProgramRun second = runSendbits({"3", "4", "10"}, options);
    EXPECT_EQ(second.trace.size(), framedCalls(2));
    EXPECT_EQ(callsOf(second), frameCalls("3", "4", "10"));
}

// A waveform is renamed into place only while no other run writes the file
// there: here a trace begun after the waveform's run started.
TEST(RecordsShared, a_waveform_is_never_renamed_over_a_trace_another_run_writes)
{
    const ScratchFolder folder;
    const std::string path = folder.path + "/shared";
    RunOptions waveformRun;
    waveformRun.waveform = true;
    waveformRun.waveformPath = path;
    StartedRun first = startSendbits({"3", "4", randomBits(20000, 24)}, waveformRun);
    awaitFirstCall(first);
    // Each held in turn, so that neither's frame can end too soon, however
    // long the other takes to start: the first while the second begins its
    // trace, the second while the first ends.
    EXPECT_TRUE(holdRun(first)) << "the first run ended before the second began";

    RunOptions traceRun;
    traceRun.tracePath = path;
    const std::string bits = randomBits(40000, 25);
    StartedRun second = startSendbits({"5", "6", bits}, traceRun);
    awaitFirstCall(second);
    ASSERT_EQ(waitpid(first.child, nullptr, WNOHANG), 0) << "the first run ended before the second began its trace";
    EXPECT_TRUE(holdRun(second)) << "the second run ended before the first";
    releaseRun(first);
    const ProgramRun waveformEnd = finishSendbits(first);
    releaseRun(second);
    const ProgramRun traceEnd = finishSendbits(second);

    EXPECT_EQ(
        waveformEnd.standardError, "gpio_sim: cannot write the waveform " + path + ": another run is writing it\n");
    EXPECT_EQ(traceEnd.standardError, "");
    EXPECT_EQ(callsOf(traceEnd), frameCalls("5", "6", bits));
    EXPECT_EQ(folder.listing(), std::vector<std::string>{"shared"}) << "files left in " << folder.path;
}
}  // namespace
