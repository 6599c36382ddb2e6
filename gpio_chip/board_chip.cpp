#include "board_chip.h"
#include "diagnostic.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// The GPIO block of each Pi: BCM2835 (Pi 1, Zero), BCM2711 (Pi 4, 400),
// RP1 (Pi 5); the BCM2836/7 of the Pi 2 and 3 use the BCM2835 driver.
constexpr const char* boardLabels[] = {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"};

bool isBoardLabel(const char* label)
{
    for (const char* known : boardLabels) {
        if (std::strcmp(label, known) == 0) {
            return true;
        }
    }
    return false;
}

char openedPath[32] = "";
}  // namespace

const char* boardChipPath()
{
    return openedPath;
}

int openBoardChip()
{
    // One descriptor a run: the set-up lock and the lines' requests are made
    // on it.
    static int opened = -1;
    if (opened >= 0) {
        return opened;
    }
    int firstError = 0;
    char firstPath[32] = "";
    for (int number = 0; number < 64; ++number) {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/gpiochip%d", number);
        const int chip = open(path, O_RDWR | O_CLOEXEC);
        if (chip < 0) {
            if (errno != ENOENT && firstError == 0) {
                firstError = errno;
                std::strcpy(firstPath, path);
            }
            continue;
        }
        gpiochip_info info{};
        if (ioctl(chip, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 && isBoardLabel(info.label)) {
            opened = chip;
            std::strcpy(openedPath, path);
            return chip;
        }
        close(chip);
    }
    if (firstError != 0) {
        complain("%s: %s", firstPath, std::strerror(firstError));
    } else {
        complain("no Raspberry Pi GPIO chip among /dev/gpiochip*");
    }
    return -1;
}
