// The wiringPi build's hold on its lines: asked of the kernel once the look
// has passed and the set-up lock is held, and wiringPi's pinMode, bound to
// the program's calls at link time, made within that lock alone.
#include <fcntl.h>
#include <linux/gpio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <wiringPi.h>

#include "fake_chip_fixture.h"
#include "fake_gpio_chip.h"
#include "fake_wiring_pi.h"
#include "line_claims.h"

namespace {
struct Hold {
    const char* name;
    int status;
    const char* message;
    const char* held;  // as the fake reports the lines at exit
    Holder holder;
    unsigned long failingRequest;
    bool noChip;
};

const Hold holds[] = {
    {"request_refused", 1, "^sendbits: pin 0 \\(BCM line 17\\): Input/output error\n$", "", Holder::none,
        GPIO_V2_GET_LINE_IOCTL, false},
    {"set_up_held_by_another_run", 1,
        "^sendbits: [^:]*: the lines' set-up is held by process [0-9]+ \\([^)]*\\), for over 2 s\n$", "",
        Holder::setUpLock, 0, false},
    {"set_up_held_by_a_lock_of_no_process", 1,
        "^sendbits: [^:]*: the lines' set-up is held by an open-file-description lock, which names no process, for "
        "over 2 s\n$",
        "", Holder::descriptionLock, 0, false},
    {"set_up_let_go_in_time", 0, "^$", "17 input 0 given back locked\n18 input 0 given back locked\n",
        Holder::setUpLockLetGo, 0, false},
    {"no_chip", 1,
        "^sendbits: no Raspberry Pi GPIO chip among /dev/gpiochip\\*\n"
        "sendbits: cannot hold the pins' lines without the GPIO chip\n$",
        "", Holder::none, 0, true},
};

void PrintTo(const Hold& hold, std::ostream* out)
{
    *out << hold.name;
}

class HeldLines : public testing::TestWithParam<Hold> {};

TEST_P(HeldLines, are_asked_for_once_the_set_up_is_the_runs_alone)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const Hold& hold = GetParam();
    FakeChip chip(std::string("held.") + hold.name);
    if (hold.noChip) {
        std::remove(chip.node.c_str());
    }
    fake_gpio_chip::failCall(hold.failingRequest, 1, EIO);
    chip.holdElsewhere(hold.holder);
    EXPECT_EXIT(
        {
            if (!claimLines(0, 1)) {
                std::exit(1);
            }
            // A run that waited out another's set-up goes on after it.
            std::exit(hold.holder == Holder::setUpLockLetGo && access(chip.letGo.c_str(), F_OK) != 0 ? 3 : 0);
        },
        testing::ExitedWithCode(hold.status), hold.message);
    if (hold.noChip) {
        EXPECT_NE(access(chip.report.c_str(), F_OK), 0) << "the fake chip was opened";
    } else {
        EXPECT_EQ(chip.reported(), hold.held);
    }
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldLines, testing::ValuesIn(holds),
    [](const testing::TestParamInfo<Hold>& info) { return std::string(info.param.name); });

// Both lines' functions set within the lock the claim took, and the lock
// let go once both are: one pin for both lines sets it twice, the second
// time within the lock too.
TEST(HeldLines, have_their_functions_set_within_the_set_up_lock)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const int clockPin : {1, 0}) {
        FakeChip chip("held.pin_mode." + std::to_string(clockPin));
        EXPECT_EXIT(
            {
                if (!claimLines(0, clockPin)) {
                    std::exit(1);
                }
                pinMode(0, OUTPUT);
                pinMode(clockPin, OUTPUT);
                std::exit(pinModeCalls == 2 && pinModesWithinTheLock == 2 && !fake_gpio_chip::nodeLocked() ? 0 : 2);
            },
            testing::ExitedWithCode(0), "^$")
            << "clock pin " << clockPin;
    }
}
}  // namespace
