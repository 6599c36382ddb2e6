// wiringPi writes the chip's registers and lets any number of processes do
// so at once, and the kernel, which refuses a second request for a line,
// knows nothing of wiringPi. So both builds lock each line on the chip's own
// character device, where only those who may drive the pins can reach it:
// an open-file-description lock of one byte at the line's offset, which
// nothing on disk holds and the kernel frees however the run ends.
#include "line_claims.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>

#include <wiringPi.h>

#include "board_chip.h"

namespace {
struct Claim {
    int pin;
    int line;  // BCM
};

bool refuse(const Claim& claim, int error)
{
    std::fprintf(stderr, "sendbits: pin %d (BCM line %d): %s\n", claim.pin, claim.line, std::strerror(error));
    return false;
}

bool lock(int chip, const Claim& claim)
{
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = claim.line;
    range.l_len = 1;
    if (fcntl(chip, F_OFD_SETLK, &range) == 0) {
        return true;
    }
    return refuse(claim, errno == EAGAIN || errno == EACCES ? EBUSY : errno);
}

// Another program's request, a sysfs export, a hog or a driver that asked
// for the line: the kernel names each a consumer of it. A pin given to
// I2C, SPI or UART is none of these, and the BCM283x's driver shows it free.
bool unused(int chip, const Claim& claim)
{
    gpio_v2_line_info info{};
    info.offset = static_cast<__u32>(claim.line);
    if (ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) {
        return refuse(claim, errno);
    }
    return (info.flags & GPIO_V2_LINE_FLAG_USED) == 0 || refuse(claim, EBUSY);
}
}  // namespace

bool claimLines(int dataPin, int clockPin)
{
    Claim claims[] = {{dataPin, wpiPinToGpio(dataPin)}, {clockPin, wpiPinToGpio(clockPin)}};
    // In line order, whatever the pins' order: two runs given the same pins
    // either way round then meet at the same first lock, and one goes on.
    // One line for both pins is locked twice by the same holder, which the
    // kernel grants.
    if (claims[1].line < claims[0].line) {
        std::swap(claims[0], claims[1]);
    }
    const int chip = openBoardChip();
    if (chip < 0) {
        std::fputs("sendbits: cannot lock the pins' lines without the GPIO chip\n", stderr);
        return false;
    }
    return lock(chip, claims[0]) && lock(chip, claims[1]) && unused(chip, claims[0]) && unused(chip, claims[1]);
}
