// The reading of a run's record on the Pi 3 and Pi 4, on records laid out
// as the guest's init writes them.
#include "record_phases.h"

#include <cstdio>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {
std::string record(const std::string& trace, const std::string& lost = "0")
{
    return "# sendbits-board state before\n# tracer: nop\n#\n"
           "            init-1       [001] .....     1.000000: tracing_mark_write: sendbits-board run 3 begin\n"
        + trace + "            init-1       [001] .....     1.900000: tracing_mark_write: sendbits-board run 3 end\n"
        + "# sendbits-board lost cpu0 overrun: 0 commit overrun: 0 dropped events: " + lost
        + " \n# sendbits-board state after\n";
}

// Two ioctls of the frame's process, a line-config ioctl after them, and
// between them the ioctl returns of a task whose name looks like a context.
const std::string cdevTrace
    = "   sendbits-cdev-115     [000] .....     1.100000: sys_ioctl -> 0x0\n"
      "   sendbits-cdev-115     [000] .....     1.100010: sys_ioctl(fd: 4, cmd: c010b40f, arg: fffff9ffb388)\n"
      "     a-115 [0] x-77      [002] .....     1.100012: sys_ioctl -> 0x0\n"
      "   sendbits-cdev-115     [000] .....     1.100021: sys_ioctl -> 0x0\n"
      "   sendbits-cdev-115     [000] .....     1.100046: sys_ioctl(fd: 4, cmd: c010b40f, arg: fffff9ffb388)\n"
      "   sendbits-cdev-115     [000] .....     1.100058: sys_ioctl -> 0x0\n"
      "   sendbits-cdev-115     [000] .....     1.105100: sys_ioctl(fd: 4, cmd: c110b40d, arg: fffff9ffadf8)\n"
      "   sendbits-cdev-115     [000] .....     1.105110: sys_ioctl -> 0x0\n"
      "   sendbits-cdev-115     [000] .....     1.105200: sched_process_exit: comm=sendbits-cdev pid=115 prio=120\n";
}  // namespace

TEST(RecordPhases, pairs_each_level_ioctl_with_its_own_tasks_return)
{
    const RecordedLevels levels = recordedLevels(record(cdevTrace), true);
    ASSERT_EQ(levels.fault, "");
    ASSERT_EQ(levels.calls.size(), 2U);
    EXPECT_EQ(levels.calls[0].called, 1100010);
    EXPECT_EQ(levels.calls[0].returned, 1100021);
    EXPECT_EQ(levels.calls[1].called, 1100046);
    EXPECT_EQ(levels.calls[1].returned, 1100058);
    EXPECT_EQ(levels.quietUntil, 1105100);
}

TEST(RecordPhases, times_the_last_process_with_digital_writes_up_to_its_exit)
{
    const std::string trace
        = "        sendbits-140     [003] .....     1.200000: digital_write: (0xffffb44684e4) pin=0 value=1\n"
          "        sendbits-142     [003] .....     1.261019: digital_write: (0xffffb44684e4) pin=1 value=0\n"
          "        sendbits-142     [003] .....     1.261046: digital_write: (0xffffb44684e4) pin=0 value=-47\n"
          "        sendbits-142     [003] .....     1.266200: sched_process_exit: comm=sendbits pid=142 prio=120\n";
    const RecordedLevels levels = recordedLevels(record(trace), false);
    ASSERT_EQ(levels.fault, "");
    ASSERT_EQ(levels.calls.size(), 2U);
    EXPECT_EQ(levels.calls[1].called, 1261046);
    EXPECT_EQ(levels.calls[1].pin, 0);
    EXPECT_EQ(levels.calls[1].value, -47);
    EXPECT_EQ(levels.quietUntil, 1266200);
}

TEST(RecordPhases, refuses_a_record_that_lost_events_or_is_cut_short)
{
    EXPECT_NE(recordedLevels(record(cdevTrace, "3"), true).fault, "");
    const std::string whole = record(cdevTrace);
    EXPECT_NE(recordedLevels(whole.substr(0, whole.find("# sendbits-board lost")), true).fault, "");
    const std::size_t end = whole.find("            init-1       [001] .....     1.900000");
    EXPECT_NE(recordedLevels(whole.substr(0, end) + whole.substr(whole.find('\n', end) + 1), true).fault, "");
    // A level ioctl whose return is missing.
    std::string unreturned = whole;
    const std::size_t line = unreturned.find("   sendbits-cdev-115     [000] .....     1.100058");
    unreturned.erase(line, unreturned.find('\n', line) + 1 - line);
    EXPECT_EQ(recordedLevels(unreturned, true).fault,
        "an ioctl entered before the last returned: "
        "sys_ioctl(fd: 4, cmd: c110b40d, arg: fffff9ffadf8)");
}

namespace {
// The frame's process making count level ioctls, each 10 us in the
// kernel and phase us from one's return to the next one's entry, then its
// line-config ioctl 5 ms after the last.
std::string evenPhases(int count, int phase)
{
    const auto event = [](long long microseconds, const char* what) {
        char line[160];
        std::snprintf(line, sizeof line, "   sendbits-cdev-115     [000] .....     %lld.%06lld: %s\n",
            microseconds / 1'000'000, microseconds % 1'000'000, what);
        return std::string(line);
    };
    std::string trace;
    long long at = 1'100'000;
    for (int call = 0; call < count; ++call) {
        trace += event(at, "sys_ioctl(fd: 4, cmd: c010b40f, arg: fffff9ffb388)") + event(at + 10, "sys_ioctl -> 0x0");
        at += 10 + phase;
    }
    return trace + event(at - phase + 5000, "sys_ioctl(fd: 4, cmd: c110b40d, arg: fffff9ffadf8)");
}

struct EvenPhases {
    const char* board;
    const char* timing;  // the board table's
    int phase;
    bool within;
};

void PrintTo(const EvenPhases& row, std::ostream* out)
{
    *out << row.board << "_" << row.phase << "_us";
}

class CdevPhases : public testing::TestWithParam<EvenPhases> {};

// A frame of 40 ioctls whose every phase is that long, on the Pi 3 and
// Pi 4's bounds for the character device: a wait of 23 us is short of them.
TEST_P(CdevPhases, are_judged_by_the_boards_bounds)
{
    const EvenPhases& row = GetParam();
    const RecordedLevels levels = recordedLevels(record(evenPhases(40, row.phase)), true);
    ASSERT_EQ(levels.fault, "");
    ASSERT_EQ(levels.calls.size(), 40U);
    const std::vector<std::string> faults = phaseFaults(levels.calls, levels.quietUntil, phaseBounds(row.timing, true));
    EXPECT_EQ(faults.empty(), row.within) << (faults.empty() ? "" : faults.front());
}

INSTANTIATE_TEST_SUITE_P(Boards, CdevPhases,
    testing::Values(EvenPhases{"pi3", "record", 23, false}, EvenPhases{"pi4", "record", 23, false},
        EvenPhases{"pi3", "record", 24, false}, EvenPhases{"pi3", "record", 25, true},
        EvenPhases{"pi4", "record", 26, true}),
    [](const testing::TestParamInfo<EvenPhases>& info) {
        return std::string(info.param.board) + "_" + std::to_string(info.param.phase) + "_us";
    });
}  // namespace
