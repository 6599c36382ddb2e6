// The simulated chip's converter, on small records in the guest's form: it
// must turn the kernel's events of a run into the run's changes, and refuse
// every record that is not whole or that lost an event, saying why.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "program_under_test.h"
#include "test_support.h"
#include "vcd_reader.h"

namespace {
constexpr int base = 392;

// One listing of the chip, as the guest takes it before and after a run: a heading, the chip's row
// and a row for each line. The default of -1 matches no line and leaves all 54 as unused inputs at
// level 0.
std::string chipState(const char* when, int used = -1)
{
    std::string text = std::string("# sendbits-board state ") + when + "\nchip pinctrl-rp1 base 392 lines 54\n";
    for (int line = 0; line < 54; ++line) {
        text += "line " + std::to_string(line) + " direction " + (line == used ? "1" : "0") + " level 0 used "
            + (line == used ? "1" : "0") + "\n";
    }
    return text;
}

// A line of the kernel's trace, as a task of this name set it off, laid
// out as the kernel lays it out.
std::string traceLine(const std::string& task, const std::string& seconds, const std::string& event)
{
    char context[64];
    // The name is set right-aligned in 16 columns; the process id 201 and CPU 2 are the same
    // throughout. With a name of up to 16 characters and a time of up to 12 the context takes 51,
    // within the 64 of the buffer.
    std::snprintf(context, sizeof context, "%16s-%-7d [%03d] ..... %12s: ", task.c_str(), 201, 2, seconds.c_str());
    return context + event + "\n";
}

std::string gpio(const std::string& seconds, const std::string& event, int line, const std::string& rest)
{
    return traceLine("sendbits-cdev", seconds, event + ": " + std::to_string(base + line) + " " + rest);
}

// The loss counts of one CPU, all zero. Tests look this text up in a record to replace it, remove
// it or insert ahead of it, so record must include it unchanged.
const std::string lost = "# sendbits-board lost cpu0 overrun: 0 commit overrun: 0 dropped events: 0 \n";

// Lines 17 (data) and 18 (clock): read, made outputs low, then the digit 1
// clocked in.
std::string frameEvents()
{
    // Several microseconds hold two events or more, which tests how the converter keeps their
    // order. Data goes to 1 at 130 and the clock rises at 160 and falls at 190; the last set, at
    // 220, changes no level but is still an event.
    return gpio("1.000100", "gpio_value", 17, "get 0") + gpio("1.000100", "gpio_value", 18, "get 0")
        + gpio("1.000110", "gpio_value", 17, "set 0") + gpio("1.000110", "gpio_direction", 17, "out (0)")
        + gpio("1.000111", "gpio_value", 18, "set 0") + gpio("1.000111", "gpio_direction", 18, "out (0)")
        + gpio("1.000120", "gpio_value", 18, "set 0") + gpio("1.000130", "gpio_value", 17, "set 1")
        + gpio("1.000160", "gpio_value", 18, "set 1") + gpio("1.000190", "gpio_value", 18, "set 0")
        + gpio("1.000220", "gpio_value", 18, "set 0");
}

// The run's number is fixed at 1, the same that convert passes to the converter and puts in the
// record's name.
std::string mark(const std::string& seconds, const std::string& what)
{
    return traceLine("sh", seconds, "tracing_mark_write: sendbits-board run 1 " + what);
}

// The order is the one the converter asks for: the state before, the trace between its two marks,
// the loss counts, the state after. The begin mark at 1.000000 is the zero of the waveform's
// times.
std::string record(const std::string& events)
{
    return chipState("before") + "# tracer: nop\n#\n" + mark("1.000000", "begin") + events + mark("1.006000", "end")
        + lost + chipState("after");
}

// Carries the scratch folder along with the status and the error, so a test can read what the
// converter wrote after convert has returned. scratch must stay ahead of folder, which is
// initialised from it.
struct Converted {
    int status = -1;
    ScratchFolder scratch;
    std::string folder = scratch.path;
    std::string error;
};

// Lays the text down as run-1.record, runs the converter on the folder for run 1, and keeps the
// exit status and error text. A refusal is returned like a success, for the test to judge.
Converted convert(const std::string& text)
{
    Converted converted;
    std::ofstream(converted.folder + "/run-1.record") << text;
    std::vector<std::string> command = launcher();
    command.insert(command.end(), {EVENTS_CONVERTER, converted.folder, "1"});
    converted.status = runCommand(command, "/dev/null", converted.folder + "/error");
    converted.error = readFile(converted.folder + "/error");
    return converted;
}

TEST(EventsConverter, turns_a_runs_events_into_its_changes)
{
    const Converted converted = convert(record(frameEvents()));
    ASSERT_EQ(converted.status, 0) << converted.error;
    // Times are in whole microseconds of the guest's clock and lines have the base taken off.
    // Reads are kept as well as writes, and so is a set that leaves the level as it was.
    EXPECT_EQ(readFile(converted.folder + "/run-1.writes"),
        "1000100 get 17 0\n1000100 get 18 0\n1000110 set 17 0\n1000110 out 17\n1000111 set 18 0\n1000111 out 18\n"
        "1000120 set 18 0\n1000130 set 17 1\n1000160 set 18 1\n1000190 set 18 0\n1000220 set 18 0\n");
    // Of the chip's 54 lines just 17 and 18 appear, in the state before the run and again after
    // it.
    EXPECT_EQ(readFile(converted.folder + "/run-1.state"),
        "begin 1000000\nend 1006000\nline 17 direction 0 level 0\nline 18 direction 0 level 0\n"
        "after 17 direction 0 level 0 used 0\nafter 18 direction 0 level 0 used 0\n");
    const Waveform waveform = readVcd(readFile(converted.folder + "/run-1.vcd"));
    // An input before the run, so the waveform starts it as undriven and not as low, though the
    // state gives its level as 0.
    EXPECT_EQ(waveform.initial.at("bcm17_wpi0"), 'z');
    EXPECT_EQ(decodeBits(waveform, "bcm17_wpi0", "bcm18_wpi1"), "1");
    // The clock rises 160 us after the begin mark, the second event of
    // that microsecond being 1 ns on.
    const auto rise = std::find_if(waveform.changes.begin(), waveform.changes.end(),
        [](const ValueChange& change) { return change.wire == "bcm18_wpi1" && change.value == '1'; });
    ASSERT_NE(rise, waveform.changes.end());
    EXPECT_EQ(rise->at, 160000);
    // The data line made an output low by the second event of 110 us.
    const auto madeOutput = std::find_if(waveform.changes.begin(), waveform.changes.end(),
        [](const ValueChange& change) { return change.wire == "bcm17_wpi0"; });
    ASSERT_NE(madeOutput, waveform.changes.end());
    EXPECT_EQ(madeOutput->value, '0');
    // The set to 0 at 110000 ns comes while the line is still an input and does not show on the
    // wire. The change comes with the direction event, second in that microsecond and so placed 1
    // ns later.
    EXPECT_EQ(madeOutput->at, 110001);
}

// A task's name may hold anything, a context's look-alike too (in its 15
// bytes at most); another chip's lines (the first past the chip's 54 too),
// a line's own marks and what comes after the end mark are no part of the
// run.
TEST(EventsConverter, reads_the_context_after_any_task_name_and_keeps_to_the_run)
{
    // It imitates a CPU in brackets, flags, a time and an event's name, so a converter that took
    // the first such match would read the wrong time and event.
    const std::string lookAlike = "x [1] . 1.1: a:";
    ASSERT_EQ(lookAlike.size(), 15U);
    const std::string events = traceLine(lookAlike, "1.000300", "gpio_value: 409 set 1")
        + traceLine("sh", "1.000301", "tracing_mark_write: a line's own")
        + traceLine("sendbits-cdev", "1.000302", "gpio_value: 100 set 1")
        + traceLine("sendbits-cdev", "1.000303", "gpio_value: " + std::to_string(base + 54) + " set 1");
    const std::string after = gpio("1.007000", "gpio_value", 17, "set 0");
    std::string text = record(events);
    text.insert(text.find(lost), after);
    const Converted converted = convert(text);
    ASSERT_EQ(converted.status, 0) << converted.error;
    EXPECT_EQ(readFile(converted.folder + "/run-1.writes"), "1000300 set 17 1\n");
}

// A record to refuse, and a part of the error that must say why.
struct BadRecord {
    std::string name;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    std::string record;
    // cppcheck-suppress unusedStructMember
    std::string reason;
};

void PrintTo(const BadRecord& bad, std::ostream* out)
{
    *out << bad.name;
}

// Works on the first occurrence, which for a chip's row is in the state before the run. If the
// part is absent replace throws std::out_of_range, so a row cannot go on with an intact record.
std::string replaced(std::string text, const std::string& part, const std::string& by)
{
    text.replace(text.find(part), part.size(), by);
    return text;
}

std::string without(const std::string& text, const std::string& part)
{
    return replaced(text, part, "");
}

// Its cases run under the name Records/EventsConverter, apart from the plain tests of the same
// suite name.
class EventsConverter : public testing::TestWithParam<BadRecord> {};

TEST_P(EventsConverter, refuses_a_record_that_is_not_whole)
{
    const Converted converted = convert(GetParam().record);
    EXPECT_EQ(converted.status, 1);
    EXPECT_NE(converted.error.find(GetParam().reason), std::string::npos) << converted.error;
    // One newline means one line of error: the first reason found is the whole message.
    EXPECT_EQ(std::count(converted.error.begin(), converted.error.end(), '\n'), 1) << converted.error;
    // None of the three outputs may be left, so that no later step can take a refused run for a
    // converted one.
    for (const char* suffix : {".writes", ".vcd", ".state"}) {
        std::ifstream made(converted.folder + "/run-1" + suffix);
        EXPECT_FALSE(made.is_open()) << suffix << " written for a refused record";
    }
}

INSTANTIATE_TEST_SUITE_P(Records, EventsConverter,
    testing::Values(BadRecord{"dropped_events",
                        replaced(record(frameEvents()), lost,
                            "# sendbits-board lost cpu0 overrun: 0 commit overrun: 0 dropped events: 3 \n"),
                        "the kernel's trace lost records"},
        BadRecord{"overrun",
            replaced(record(frameEvents()), lost,
                lost + "# sendbits-board lost cpu1 overrun: 1 commit overrun: 0 dropped events: 0 \n"),
            "lost records"},
        BadRecord{"commit_overrun",
            replaced(record(frameEvents()), lost,
                lost + "# sendbits-board lost cpu1 overrun: 0 commit overrun: 2 dropped events: 0 \n"),
            "lost records"},
        BadRecord{"no_count_of_lost_records", without(record(frameEvents()), lost), "no trace buffer's count"},
        BadRecord{"cut_short_before_the_state_after", without(record(frameEvents()), chipState("after")),
            "no state after the run"},
        BadRecord{"no_end_mark", without(record(frameEvents()), mark("1.006000", "end")), "no begin or no end mark"},
        BadRecord{"a_second_begin_mark", record(mark("1.000050", "begin") + frameEvents()), "a mark out of place"},
        BadRecord{"a_second_end_mark", record(frameEvents() + mark("1.005000", "end")), "a mark out of place"},
        BadRecord{"a_state_listing_a_line_twice",
            replaced(
                record(frameEvents()), "line 53 direction 0 level 0 used 0\n", "line 52 direction 0 level 0 used 0\n"),
            "a state's line cannot be read"},
        BadRecord{"a_state_short_of_a_line", without(record(frameEvents()), "line 53 direction 0 level 0 used 0\n"),
            "short of the chip's 54 lines"},
        BadRecord{"another_chip", replaced(record(frameEvents()), "chip pinctrl-rp1", "chip pinctrl-bcm2711"),
            "not the chip of 54 lines labelled pinctrl-rp1"},
        BadRecord{"trace_before_the_state", "# tracer: nop\n" + record(frameEvents()),
            "does not begin with the board's state"},
        BadRecord{"empty", "", "no state after the run"}),
    [](const testing::TestParamInfo<BadRecord>& info) { return info.param.name; });

// The folder exists but holds no record. The reason differs from that for an empty record, so a
// run that left nothing can be told from one that left an empty file.
TEST(EventsConverter, refuses_a_missing_record)
{
    ScratchFolder scratch;
    std::vector<std::string> command = launcher();
    command.insert(command.end(), {EVENTS_CONVERTER, scratch.path, "1"});
    EXPECT_EQ(runCommand(command, "/dev/null", scratch.path + "/error"), 1);
    EXPECT_NE(readFile(scratch.path + "/error").find("no record of run 1"), std::string::npos);
}
}  // namespace
