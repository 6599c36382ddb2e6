/*
 * Runs the bit-sending program against the simulated board and checks the waveform it leaves,
 * mainly by decoding the recorded pin levels back into the bits that were sent. Where a trace is
 * kept as well, its times and call count are held against the waveform. The later tests turn to
 * the files themselves: an unwritable path, replacement of an earlier waveform, and the mode of
 * new files. Each test starts its own run and shares no state with the others.
 */
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "program_run.h"
#include "vcd_reader.h"

namespace {
RunOptions withWaveform(bool trace = true)
{
    RunOptions options;
    options.waveform = true;
    options.trace = trace;
    return options;
}

// The first two are pin numbers as the program takes them on its command line; the wires are the
// names the waveform must give those pins.
struct PinPair {
    std::string data;
    std::string clock;
    std::string dataWire;
    std::string clockWire;
    std::size_t digits;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of PinPair;
// without it a failing case would be shown as raw bytes.
void PrintTo(const PinPair& pins, std::ostream* out)
{
    *out << pins.data << ' ' << pins.clock << ", " << pins.digits << " digits";
}

class WaveformOfFrame : public testing::TestWithParam<PinPair> {};

TEST_P(WaveformOfFrame, decodes_back_to_its_bits_with_one_wire_per_pin)
{
    const PinPair& pins = GetParam();
    const std::string bits = randomBits(pins.digits, static_cast<unsigned>(pins.digits));
    const ProgramRun run = runSendbits({pins.data, pins.clock, bits}, withWaveform());
    ASSERT_EQ(run.exitStatus, 0);

    const Waveform waveform = readVcd(run.waveform);
    EXPECT_EQ(waveform.timescale, "1 ns");
    EXPECT_EQ(waveform.scopes, std::vector<std::string>{"module gpio"});
    // The data wire comes first even for pairs such as 31 and 30 or 12 and 0, so the order does
    // not follow the pin numbers.
    EXPECT_EQ(waveform.wires, (std::vector<std::string>{pins.dataWire, pins.clockWire}));
    // Making a pin an output gives it no level, so both wires stay unknown until their first
    // write.
    EXPECT_EQ(waveform.initial.at(pins.dataWire), 'x');
    EXPECT_EQ(waveform.initial.at(pins.clockWire), 'x');
    EXPECT_EQ(decodeBits(waveform, pins.dataWire, pins.clockWire), bits);
}

INSTANTIATE_TEST_SUITE_P(PinPairs, WaveformOfFrame,
    testing::Values(PinPair{"3", "4", "pin3", "pin4", 1}, PinPair{"3", "4", "pin3", "pin4", 8},
        PinPair{"0", "1", "pin0", "pin1", 1000}, PinPair{"31", "30", "pin31", "pin30", 37},
        PinPair{"12", "0", "pin12", "pin0", 64}, PinPair{"17", "2", "pin17", "pin2", 200}));

TEST(Waveform, the_same_pin_for_data_and_clock_is_one_wire)
{
    const ProgramRun run = runSendbits({"7", "7", "0110"}, withWaveform());
    const Waveform waveform = readVcd(run.waveform);
    EXPECT_EQ(waveform.wires, std::vector<std::string>{"pin7"});
    // The opening low gives 0, then each of the four digits adds just 10: for a 0 the level write
    // changes nothing, for a 1 the clock's rise changes nothing.
    std::string levels(waveform.changes.size(), ' ');
    std::transform(waveform.changes.begin(), waveform.changes.end(), levels.begin(),
        [](const ValueChange& change) { return change.value; });
    // Per digit: level, 1, 0; a write of the level already shown is no change.
    EXPECT_EQ(levels, "010101010");
}

TEST(Waveform, a_pin_made_an_output_but_never_written_stays_unknown)
{
    const ProgramRun run = runSendbits({"3", "4", ""}, withWaveform());
    const Waveform waveform = readVcd(run.waveform);
    ASSERT_EQ(waveform.wires, (std::vector<std::string>{"pin3", "pin4"}));
    // With no digits the clock's opening low is the only write. The assertion also guards the
    // index below.
    ASSERT_EQ(waveform.changes.size(), 1U);
    EXPECT_EQ(waveform.changes[0].wire, "pin4");
    EXPECT_EQ(waveform.changes[0].value, '0');
    EXPECT_EQ(waveform.initial.at("pin3"), 'x');
}

TEST(Waveform, any_non_zero_value_is_high)
{
    // The literal is split because a hex escape takes in all the hex digits that follow, so the
    // last 1 would become part of \x01. Of the seven characters only the first, 0, decodes as low.
    const ProgramRun run = runSendbits({"3", "4",
                                           "0 A\x80\xff\x01"
                                           "1"},
        withWaveform());
    EXPECT_EQ(decodeBits(readVcd(run.waveform), "pin3", "pin4"), "0111111");
}

TEST(Waveform, shares_the_trace_clock_and_ends_with_the_closing_pause)
{
    const ProgramRun run = runSendbits({"3", "4", randomBits(50, 1)}, withWaveform());
    const Waveform waveform = readVcd(run.waveform);
    std::set<std::int64_t> writes;
    for (const TraceLine& line : run.trace) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (line.call.rfind("digitalWrite ", 0) == 0) {
            writes.insert(line.at);
        }
    }
    // Checked in this direction only, since a write that repeats the level shown has a trace line
    // but no change.
    for (const ValueChange& change : waveform.changes) {
        EXPECT_EQ(writes.count(change.at), 1U) << "change at " << change.at;
    }
    ASSERT_FALSE(run.trace.empty());
    EXPECT_EQ(waveform.end, run.trace.back().at);
    // Times are in nanoseconds, so the last change lies at least 5 ms before the end.
    EXPECT_GE(waveform.end - waveform.changes.back().at, 5'000'000);
}

TEST(Waveform, is_written_without_a_trace_too)
{
    const std::string bits = randomBits(100, 2);
    const ProgramRun run = runSendbits({"3", "4", bits}, withWaveform(false));
    EXPECT_TRUE(run.trace.empty());
    EXPECT_EQ(decodeBits(readVcd(run.waveform), "pin3", "pin4"), bits);
}

TEST(Waveform, of_a_run_that_touched_no_pin_is_still_valid)
{
    const ProgramRun run = runSendbits({}, withWaveform());
    const Waveform waveform = readVcd(run.waveform);
    EXPECT_TRUE(waveform.wires.empty());
    EXPECT_TRUE(waveform.changes.empty());
}

// The longest argument Linux passes: 131071 bytes and the NUL.
TEST(Waveform, of_the_longest_frame_is_complete)
{
    // One byte more and Linux would refuse to start the program at all.
    const std::string bits = randomBits(131071, 3);
    const ProgramRun run = runSendbits({"3", "4", bits}, withWaveform());
    ASSERT_EQ(run.exitStatus, 0);
    EXPECT_EQ(decodeBits(readVcd(run.waveform), "pin3", "pin4"), bits);
    EXPECT_EQ(run.trace.size(), framedCalls(bits.size()));
}

TEST(Waveform, an_unwritable_file_is_reported_once_and_the_run_goes_on)
{
    RunOptions options;
    options.environment = {{"GPIO_SIM_VCD", "/nonexistent/waves.vcd"}};
    const ProgramRun run = runSendbits({"3", "4", "10"}, options);
    EXPECT_EQ(run.exitStatus, 0);
    // The whole of standard error is compared, so a second report of the same failure would not
    // pass.
    EXPECT_EQ(
        run.standardError, "gpio_sim: cannot open the waveform /nonexistent/waves.vcd: No such file or directory\n");
    EXPECT_EQ(run.trace.size(), framedCalls(2));
}
// Made beside the old file and renamed over it: another name for the old
// file still holds the old waveform.
TEST(Waveform, replaces_the_last_file_rather_than_writing_into_it)
{
    RunOptions options = withWaveform();
    const ScratchFolder folder;
    options.waveformPath = folder.path + "/waves.vcd";
    const std::string link = folder.path + "/kept.vcd";
    const std::string bits = randomBits(30, 4);
    runSendbits({"3", "4", "1"}, options);
    const std::string old = readFile(options.waveformPath);
    // The leading colons are needed because the local string hides the function. A hard link names
    // the same file, so writing into it in place would alter kept.vcd too.
    ASSERT_EQ(::link(options.waveformPath.c_str(), link.c_str()), 0);
    const ProgramRun run = runSendbits({"3", "4", bits}, options);
    EXPECT_EQ(decodeBits(readVcd(run.waveform), "pin3", "pin4"), bits);
    EXPECT_EQ(readFile(link), old);
    EXPECT_EQ(folder.listing(), (std::vector<std::string>{"kept.vcd", "waves.vcd"})) << "files left in " << folder.path;
}
// Made new, beside the path and renamed there, the waveform still gets the
// mode any new file of the user's would, as the trace does.
TEST(Records, new_files_take_their_mode_from_the_umask)
{
    for (const mode_t mask : {022, 077, 002}) {
        // A fresh folder for each mask, as a file that already exists would keep its earlier mode.
        const ScratchFolder folder;
        RunOptions options = withWaveform();
        options.tracePath = folder.path + "/trace";
        options.waveformPath = folder.path + "/waves.vcd";
        // The umask belongs to the whole process and is inherited by the program it starts. It is
        // put back before any check that could leave the test early.
        const mode_t before = umask(mask);
        const ProgramRun run = runSendbits({"3", "4", "10"}, options);
        umask(before);
        EXPECT_EQ(run.exitStatus, 0);
        for (const std::string& path : {options.tracePath, options.waveformPath}) {
            struct stat status {};
            ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
            // Masking with 0777 drops the file type bits. Umask 022 must give 0644, 077 gives 0600
            // and 002 gives 0664.
            EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << path << " under umask 0" << std::oct << mask;
        }
    }
}
}  // namespace
