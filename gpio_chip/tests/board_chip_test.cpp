// The board's chip among /dev/gpiochip*, on the fake chip: found by its
// whole label at whatever number, the other chips closed, and the first
// node that would not open named where none is the board's.
#include <linux/gpio.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "board_chip.h"
#include "fake_chip_fixture.h"
#include "fake_gpio_chip.h"

namespace {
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

// Every Pi's label is found after chips of others, and each of those is
// closed once looked at.
class BoardChipLabel : public testing::TestWithParam<const char*> {};

TEST_P(BoardChipLabel, is_found_and_the_others_closed)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    FakeChip chip(std::string("label.") + GetParam());
    fake_gpio_chip::label(GetParam());
    const char* const others[] = {"raspberrypi-exp-gpio", "pinctrl-rp1-aon", "pinctrl-bcm2711-aon"};
    fake_gpio_chip::otherChipsFirst(others, 3);
    const auto found = [] {
        gpiochip_info info{};
        const int board = openBoardChip();
        if (board < 0 || ioctl(board, GPIO_GET_CHIPINFO_IOCTL, &info) != 0) {
            return 1;
        }
        std::fprintf(stderr, "%s, %d others open\n", info.label, fake_gpio_chip::otherChipsOpen());
        return 0;
    };
    EXPECT_EXIT(std::exit(found()), testing::ExitedWithCode(0), std::string("^") + GetParam() + ", 0 others open\n$");
}

INSTANTIATE_TEST_SUITE_P(Labels, BoardChipLabel, testing::Values("pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"),
    [](const testing::TestParamInfo<const char*>& info) {
        std::string name = info.param;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Of the nodes that would not open, the first is named, with its reason.
TEST(BoardChip, is_none_where_no_node_opens_and_the_first_is_named)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    FakeChip chip("label.unopened");
    std::remove(chip.node.c_str());
    const char* const others[] = {"pinctrl-bcm2835", "pinctrl-bcm2711"};
    fake_gpio_chip::otherChipsFirst(others, 2);
    fake_gpio_chip::openFails(0, EACCES);
    fake_gpio_chip::openFails(1, EPERM);
    EXPECT_EXIT(std::exit(openBoardChip() >= 0 ? 0 : 1), testing::ExitedWithCode(1),
        "^sendbits: /dev/gpiochip0: Permission denied\n$");
}

}  // namespace
