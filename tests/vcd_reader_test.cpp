// The tests' own reader of VCD files, which every waveform check trusts:
// strict where a writer's fault would hide a frame's fault.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "vcd_reader.h"

namespace {
// Every case but the cut header starts from this complete header, which declares pin3 as ! and
// pin4 as ", so each test appends only timestamps and values.
const std::string header = "$timescale 1 ns $end $scope module pins $end $var wire 1 ! pin3 $end "
                           "$var wire 1 \" pin4 $end $upscope $end $enddefinitions $end ";

TEST(VcdReader, reads_the_changes_of_each_wire_in_time)
{
    const Waveform waveform = readVcd(header + "#0 $dumpvars 0! 0\" $end #10 1! #20 1\" #30 0\"");
    // The two values dumped at #0 are starting levels and don't count as changes.
    ASSERT_EQ(waveform.changes.size(), 3U);
    EXPECT_EQ(waveform.changes[0].at, 10);
    EXPECT_EQ(waveform.changes[2].at, 30);
    EXPECT_EQ(waveform.end, 30);
    // pin4 rises once, at 20, when pin3 has been 1 since 10; its fall at 30 samples nothing.
    EXPECT_EQ(decodeBits(waveform, "pin3", "pin4"), "1");
}

TEST(VcdReader, refuses_a_time_that_repeats_or_goes_back)
{
    // Times must strictly increase, so an equal one fails too.
    EXPECT_THROW(readVcd(header + "#0 $dumpvars 0! 0\" $end #10 1! #10 1\""), std::runtime_error);
    EXPECT_THROW(readVcd(header + "#0 $dumpvars 0! 0\" $end #10 1! #9 1\""), std::runtime_error);
}

TEST(VcdReader, refuses_an_unknown_wire_a_change_before_any_time_and_a_cut_header)
{
    // No wire was declared with the identifier #.
    EXPECT_THROW(readVcd(header + "#0 1#"), std::runtime_error);
    EXPECT_THROW(readVcd(header + "1!"), std::runtime_error);
    EXPECT_THROW(readVcd("$timescale 1 ns $end $scope module pins $end"), std::runtime_error);
}
}  // namespace
