// The look at both lines before the run writes, in either build: a line in
// use is refused with its holder named, and nothing is asked of the
// kernel. Where the build holds its lines from the claim on (wiringPi's),
// the kernel holds both, as they are, to the run's exit.
#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>

#include <linux/gpio.h>

#include <gtest/gtest.h>
#include <wiringPi.h>

#include "fake_chip_fixture.h"
#include "fake_gpio_chip.h"
#include "line_claims.h"

namespace {
constexpr int clockLine = 18;

struct Claim {
    const char* name;
    int dataPin;
    int clockPin;
    int status;
    const char* message;
    const char* held;  // the lines a build that holds them from here holds at exit
    const char* clockConsumer;  // another's hold on the clock line before the run
    unsigned long failingRequest;
};

constexpr const char* bothAsTheyWere = "17 input 0 given back locked\n18 input 0 given back locked\n";
const Claim claims[] = {
    {"both_lines_free", 0, 1, 0, "^$", bothAsTheyWere, nullptr, 0},
    {"pins_in_the_other_order", 1, 0, 0, "^$", bothAsTheyWere, nullptr, 0},
    {"one_pin_for_both", 3, 3, 0, "^$", "22 input 0 given back locked\n", nullptr, 0},
    {"clock_line_in_use", 0, 1, 1, "^sendbits: pin 1 \\(BCM line 18\\): in use by gpioset\n$", "", "gpioset", 0},
    {"clock_line_held_by_another_run", 0, 1, 1, "^sendbits: pin 1 \\(BCM line 18\\): in use by another sendbits run\n$",
        "", "sendbits", 0},
    {"clock_line_held_by_an_unnamed_consumer", 0, 1, 1,
        "^sendbits: pin 1 \\(BCM line 18\\): in use, by a consumer the kernel does not name\n$", "", "", 0},
    {"line_information_unreadable", 0, 1, 1, "^sendbits: pin 0 \\(BCM line 17\\): Input/output error\n$", "", nullptr,
        GPIO_V2_GET_LINEINFO_IOCTL},
};

void PrintTo(const Claim& claim, std::ostream* out)
{
    *out << claim.name;
}

class LineClaims : public testing::TestWithParam<Claim> {};

TEST_P(LineClaims, look_at_both_lines_before_any_write)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    const Claim& claim = GetParam();
    FakeChip chip(std::string("claims.") + claim.name);
    fake_gpio_chip::line(clockLine) = {false, 0, claim.clockConsumer};
    fake_gpio_chip::failCall(claim.failingRequest, 1, EIO);
    // A build that holds its lines from the claim holds both when it ends;
    // its own wiringPi numbering names them.
    const auto held = [&claim] {
        return fake_gpio_chip::heldNow(wpiPinToGpio(claim.dataPin))
            && fake_gpio_chip::heldNow(wpiPinToGpio(claim.clockPin));
    };
    EXPECT_EXIT(
        {
            if (!claimLines(claim.dataPin, claim.clockPin)) {
                std::exit(1);
            }
            std::exit(held() == SENDBITS_CLAIMS_HOLD_LINES ? 0 : 3);
        },
        testing::ExitedWithCode(claim.status), claim.message);
    EXPECT_EQ(chip.reported(), SENDBITS_CLAIMS_HOLD_LINES ? claim.held : "");
}

INSTANTIATE_TEST_SUITE_P(Claims, LineClaims, testing::ValuesIn(claims),
    [](const testing::TestParamInfo<Claim>& info) { return std::string(info.param.name); });
}  // namespace
