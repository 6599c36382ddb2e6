#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "vcd_reader.h"

namespace {
// The program asks for each phase and the closing pause (tests/); the
// stand-in's waits must last them out on the clock of its own trace. Lower
// bounds only: a loaded machine stretches waits, never shortens them, and
// the benchmark bounds them from above.
TEST(StandIn, waits_last_every_phase_of_24_us_and_the_closing_5_ms)
{
    const std::string bits = randomBits(3000, 2026);
    const ProgramRun run = runSendbits({"3", "4", bits});
    ASSERT_EQ(run.trace.size(), framedCalls(bits.size()));

    std::size_t phases = 0;
    for (std::size_t line = 1; line < run.trace.size(); ++line) {
        const std::int64_t sinceWrite = run.trace[line].at - run.trace[line - 1].at;
        ASSERT_GE(sinceWrite, 0) << "line " << line;
        if (run.trace[line].call == "delayMicroseconds 24") {
            ASSERT_GE(sinceWrite, 24'000) << "line " << line;
            ++phases;
        }
    }
    EXPECT_EQ(phases, 3 * bits.size());
    EXPECT_GE(run.trace.back().at - run.trace[run.trace.size() - 2].at, 5'000'000);
    const std::int64_t frame = run.trace.back().at - run.trace[7].at;
    EXPECT_GE(frame, static_cast<std::int64_t>(bits.size()) * 72'000 + 5'000'000);
}
TEST(StandIn, an_unwritable_trace_is_reported_once_and_the_run_goes_on)
{
    RunOptions options;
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

// A record at /dev/stdout or /dev/stderr where that output is a file:
// written at the file's end, as the program's own output is, never over it,
// and into that output's file, not the other's.
struct OwnOutputCase {
    std::string name;
    std::vector<std::string> arguments;
    bool waveform;  // else the trace
    int flags;  // how the shell opened the file
    bool standardError = false;  // else standard output is the file
};

void PrintTo(const OwnOutputCase& with, std::ostream* out)
{
    *out << with.name;
}

class OwnOutput : public testing::TestWithParam<OwnOutputCase> {};

TEST_P(OwnOutput, is_written_at_its_end_and_never_truncated)
{
    const OwnOutputCase& with = GetParam();
    const ScratchFolder folder;
    const std::string path = folder.path + "/log";
    const std::string before = "precious\n";
    std::ofstream(path) << before;
    const int output = open(path.c_str(), O_WRONLY | O_CLOEXEC | with.flags);
    ASSERT_GE(output, 0);
    if ((with.flags & O_APPEND) == 0) {
        lseek(output, 0, SEEK_END);
    }
    RunOptions options;
    (with.standardError ? options.standardErrorDescriptor : options.standardOutputDescriptor) = output;
    options.readTrace = false;
    options.trace = !with.waveform;
    options.waveform = with.waveform;
    options.tracePath = options.waveformPath = with.standardError ? "/dev/stderr" : "/dev/stdout";
    const ProgramRun run = runSendbits(with.arguments, options);
    close(output);

    if (with.standardError) {
        EXPECT_EQ(run.standardOutput, with.arguments.size() == 3 ? "" : "CHECK ARGUMENTS");
    } else {
        EXPECT_EQ(run.standardError, "");
    }
    std::string text = readFile(path);
    ASSERT_EQ(text.rfind(before, 0), 0U) << text;
    text.erase(0, before.size());
    if (with.arguments.size() != 3 && !with.standardError) {
        // The program's own words, whole, wherever the stand-in's lines fell.
        const std::size_t words = text.find("CHECK ARGUMENTS");
        ASSERT_NE(words, std::string::npos) << text;
        text.erase(words, std::string("CHECK ARGUMENTS").size());
    }
    if (with.waveform) {
        EXPECT_EQ(decodeBits(readVcd(text), "pin3", "pin4"), with.arguments[2]);
        return;
    }
    const std::vector<TraceLine> trace = parseTrace(text);
    std::vector<std::string> calls(trace.size());
    std::transform(trace.begin(), trace.end(), calls.begin(), [](const TraceLine& line) { return line.call; });
    EXPECT_EQ(calls,
        with.arguments.size() == 3 ? frameCalls("3", "4", with.arguments[2])
                                   : std::vector<std::string>{"wiringPiSetup 0"});
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, OwnOutput,
    testing::Values(OwnOutputCase{"trace_appended", {"3", "4", "1011"}, false, O_APPEND},
        OwnOutputCase{"trace_after_the_programs_words", {"3", "4"}, false, 0},
        OwnOutputCase{"waveform_appended", {"3", "4", "1011"}, true, O_APPEND},
        OwnOutputCase{"trace_appended_to_standard_error", {"3", "4", "1011"}, false, O_APPEND, true},
        OwnOutputCase{"waveform_appended_to_standard_error", {"3", "4", "1011"}, true, O_APPEND, true},
        OwnOutputCase{"trace_on_standard_error_beside_the_programs_words", {"3", "4"}, false, O_APPEND, true}),
    [](const testing::TestParamInfo<OwnOutputCase>& info) { return info.param.name; });
}  // namespace
