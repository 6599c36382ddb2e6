// The character-device layer and the lines' claims against a fake chip: a
// run holds a lock on each line from before its first write to its exit,
// taken in line order; one that finds a line locked or in use asks for
// none; and one that fails once it holds its lines leaves each line as it
// found it, an input as an input and an output as an output at the level
// it holds, for the kernel to release.
#include <fcntl.h>
#include <linux/gpio.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <wiringPi.h>

#include "board_chip.h"
#include "fake_gpio_chip.h"
#include "line_claims.h"
#include "send_bit_string.h"
#include "test_support.h"

namespace {
// Pin 0 is BCM line 17, pin 1 line 18.
constexpr int dataLine = 17;
constexpr int clockLine = 18;

struct FailedCall {
    const char* name;
    unsigned long request;
    int count;  // 0: none fails
    int status;
    const char* message;
    const char* lines;  // as the fake reports them at exit
    bool clockInUse;  // by another program, before the run
};

// Before the run the data line is an output held high, the clock an input
// (or, in a row, held by another program).
// The frame "10" writes, once the lines are held: clock low, data 1, clock
// high, clock low, data 0, ... A failure while both are set up names the
// first.
constexpr const char* bothLocked = "lock 17 held at exit\nlock 18 held at exit\n";
const std::string heldAndLocked = std::string("17 output 0 held\n18 output 0 held\n") + bothLocked;
const std::string givenBack = std::string("17 output 1 free\n18 input 0 free\n") + bothLocked;
const FailedCall failedCalls[] = {
    {"none", 0, 0, 0, "", heldAndLocked.c_str(), false},
    {"reading_the_levels", GPIO_V2_LINE_GET_VALUES_IOCTL, 1, 1,
        "^sendbits: pin 0 \\(BCM line 17\\): Input/output error\n$", givenBack.c_str(), false},
    {"making_them_outputs", GPIO_V2_LINE_SET_CONFIG_IOCTL, 1, 1,
        "^sendbits: pin 0 \\(BCM line 17\\): Input/output error\n$", givenBack.c_str(), false},
    {"the_first_write", GPIO_V2_LINE_SET_VALUES_IOCTL, 1, 1,
        "^sendbits: pin 1 \\(BCM line 18\\): Input/output error\n$", givenBack.c_str(), false},
    {"a_write_of_data", GPIO_V2_LINE_SET_VALUES_IOCTL, 5, 1,
        "^sendbits: pin 0 \\(BCM line 17\\): Input/output error\n$", givenBack.c_str(), false},
    {"a_write_of_the_clock_high", GPIO_V2_LINE_SET_VALUES_IOCTL, 3, 1,
        "^sendbits: pin 1 \\(BCM line 18\\): Input/output error\n$", givenBack.c_str(), false},
    // Refused before any line is asked for: the kernel would free the data
    // line half way through the request, as an input.
    {"clock_line_in_use", 0, 0, 1, "^sendbits: pin 1 \\(BCM line 18\\): Device or resource busy\n$", bothLocked, true},
};

// The fake chip set up afresh for one case: its node, a file of the
// test's own, the report it writes at the run's exit, and another process
// that holds one of the node's bytes locked as a run would, until it is
// ended.
struct FakeChip {
    std::string node;
    std::string report;
    pid_t holder = -1;

    explicit FakeChip(const std::string& name)
        : node(testing::TempDir() + "gpio_cdev_chip." + name)
        , report(testing::TempDir() + "gpio_cdev_report." + name)
    {
        std::remove(report.c_str());
        std::ofstream(node).close();  // the node, empty
        fake_gpio_chip::reset(node.c_str());
        fake_gpio_chip::reportAtExit(report.c_str());
    }
    FakeChip(const FakeChip&) = delete;
    FakeChip& operator=(const FakeChip&) = delete;
    ~FakeChip()
    {
        if (holder > 0) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
        std::remove(node.c_str());
        std::remove(report.c_str());
    }

    void lockElsewhere(int line)
    {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        holder = fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            const int chip = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
            struct flock range {};
            range.l_type = F_WRLCK;
            range.l_whence = SEEK_SET;
            range.l_start = line;
            range.l_len = 1;
            if (chip < 0 || ::fcntl(chip, F_OFD_SETLK, &range) != 0 || write(ready[1], "L", 1) != 1) {
                _exit(1);
            }
            pause();
            _exit(0);
        }
        close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        char answer = 0;
        // Ten seconds for a fork and a lock; a holder that died says so at once.
        ASSERT_EQ(poll(&wait, 1, 10'000), 1) << "the holder did not lock line " << line;
        ASSERT_EQ(read(ready[0], &answer, 1), 1) << "the holder could not lock line " << line;
        close(ready[0]);
    }

    std::string reported() const
    {
        if (access(report.c_str(), R_OK) != 0) {
            ADD_FAILURE() << "the fake chip wrote no report to " << report;
            return "";
        }
        return readFile(report);
    }
};

void PrintTo(const FailedCall& call, std::ostream* out)
{
    *out << call.name;
}

class LinesAfterAFailure : public testing::TestWithParam<FailedCall> {};

TEST_P(LinesAfterAFailure, are_as_the_run_found_them)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const FailedCall& call = GetParam();
    const FakeChip chip(std::string("lines.") + call.name);
    fake_gpio_chip::line(dataLine) = {true, 1, false};
    fake_gpio_chip::line(clockLine) = {false, 0, call.clockInUse};
    fake_gpio_chip::failCall(call.request, call.count, EIO);
    // As the program runs.
    EXPECT_EXIT(
        {
            if (wiringPiSetup() != 0) {
                std::exit(2);
            }
            if (!claimLines(0, 1)) {
                std::exit(1);
            }
            sendBitString(0, 1, "10");
            std::exit(0);
        },
        testing::ExitedWithCode(call.status), call.message);
    EXPECT_EQ(chip.reported(), call.lines);
}

INSTANTIATE_TEST_SUITE_P(FailedCall, LinesAfterAFailure, testing::ValuesIn(failedCalls),
    [](const testing::TestParamInfo<FailedCall>& info) { return std::string(info.param.name); });

// The claims alone, as the wiringPi build makes them: its set-up knows no
// chip. Two runs given the same lines either way round would each take its
// first and find the other's second held, if they were not taken in line
// order.
struct Claim {
    const char* name;
    int dataPin;
    int clockPin;
    int status;
    const char* message;
    const char* lines;  // as the fake reports them at exit
    bool clockInUse;  // by another program, before the run
    int lockedElsewhere;  // a line another process holds locked, or -1
    unsigned long failingRequest;
    bool noChip;
};

const Claim claims[] = {
    {"both_lines_free", 0, 1, 0, "^$", bothLocked, false, -1, 0, false},
    {"pins_in_the_other_order", 1, 0, 0, "^$", bothLocked, false, -1, 0, false},
    {"one_pin_for_both", 3, 3, 0, "^$", "lock 22 held at exit\nlock 22 held at exit\n", false, -1, 0, false},
    {"clock_line_in_use", 0, 1, 1, "^sendbits: pin 1 \\(BCM line 18\\): Device or resource busy\n$", bothLocked, true,
        -1, 0, false},
    {"line_information_unreadable", 0, 1, 1, "^sendbits: pin 0 \\(BCM line 17\\): Input/output error\n$", bothLocked,
        false, -1, GPIO_V2_GET_LINEINFO_IOCTL, false},
    // Another run's, of either build: the lower line is locked first, so
    // the run stops there, or at the second with the first its own to exit.
    {"data_line_locked_by_another_process", 0, 1, 1, "^sendbits: pin 0 \\(BCM line 17\\): Device or resource busy\n$",
        "", false, dataLine, 0, false},
    {"clock_line_locked_by_another_process", 0, 1, 1, "^sendbits: pin 1 \\(BCM line 18\\): Device or resource busy\n$",
        "lock 17 held at exit\n", false, clockLine, 0, false},
    {"lower_line_locked_as_clock", 1, 0, 1, "^sendbits: pin 0 \\(BCM line 17\\): Device or resource busy\n$", "", false,
        dataLine, 0, false},
    {"no_chip", 0, 1, 1,
        "^sendbits: no Raspberry Pi GPIO chip among /dev/gpiochip\\*\n"
        "sendbits: cannot lock the pins' lines without the GPIO chip\n$",
        "", false, -1, 0, true},
};

void PrintTo(const Claim& claim, std::ostream* out)
{
    *out << claim.name;
}

class LineClaims : public testing::TestWithParam<Claim> {};

TEST_P(LineClaims, hold_both_lines_to_the_exit_or_refuse_the_run)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const Claim& claim = GetParam();
    FakeChip chip(std::string("claims.") + claim.name);
    if (claim.noChip) {
        std::remove(chip.node.c_str());
    }
    fake_gpio_chip::line(clockLine) = {false, 0, claim.clockInUse};
    fake_gpio_chip::failCall(claim.failingRequest, 1, EIO);
    if (claim.lockedElsewhere >= 0) {
        chip.lockElsewhere(claim.lockedElsewhere);
    }
    EXPECT_EXIT(std::exit(claimLines(claim.dataPin, claim.clockPin) ? 0 : 1), testing::ExitedWithCode(claim.status),
        claim.message);
    if (claim.noChip) {
        EXPECT_FALSE(std::ifstream(chip.report)) << "the fake chip was opened";
    } else {
        EXPECT_EQ(chip.reported(), claim.lines);
    }
}

INSTANTIATE_TEST_SUITE_P(Claims, LineClaims, testing::ValuesIn(claims),
    [](const testing::TestParamInfo<Claim>& info) { return std::string(info.param.name); });

// The chip is the one whose whole label is a Pi's, at whatever number:
// chips of other labels come first, some that only begin like a Pi's.
TEST(BoardChip, is_the_one_whose_whole_label_is_a_pis)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    FakeChip chip("label.whole");
    const char* const others[] = {"raspberrypi-exp-gpio", "pinctrl-bcm2835x", "pinctrl-bcm271", "pinctrl-rp1-aon"};
    fake_gpio_chip::otherChipsFirst(others, 4);
    const auto labelOfTheChipFound = [] {
        gpiochip_info info{};
        const int found = openBoardChip();
        if (found < 0 || ioctl(found, GPIO_GET_CHIPINFO_IOCTL, &info) != 0) {
            return 1;
        }
        return std::string(info.label) == "pinctrl-bcm2835" ? 0 : 2;
    };
    EXPECT_EXIT(std::exit(labelOfTheChipFound()), testing::ExitedWithCode(0), "^$");
}

TEST(BoardChip, is_none_where_labels_only_begin_like_a_pis)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    FakeChip chip("label.prefix");
    std::remove(chip.node.c_str());
    const char* const others[] = {"pinctrl-bcm2835x", "pinctrl-bcm2711-aon", "pinctrl-rp1x"};
    fake_gpio_chip::otherChipsFirst(others, 3);
    EXPECT_EXIT(std::exit(openBoardChip() >= 0 ? 0 : 1), testing::ExitedWithCode(1),
        "^sendbits: no Raspberry Pi GPIO chip among /dev/gpiochip\\*\n$");
}
}  // namespace
