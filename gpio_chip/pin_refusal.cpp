#include "pin_refusal.h"
#include "diagnostic.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <linux/gpio.h>
#include <sys/ioctl.h>

void reportPin(int pin, int line, const char* why)
{
    complain("pin %d (BCM line %d): %s", pin, line, why);
}

// Another program's request, a sysfs export, a hog or a driver that asked
// for the line: the kernel names each a consumer of it. A pin given to
// I2C, SPI or UART is none of these, and the BCM283x's driver shows it free.
bool lineIsFree(int chip, int pin, int line)
{
    gpio_v2_line_info info{};
    info.offset = static_cast<__u32>(line);
    if (ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) {
        reportPin(pin, line, std::strerror(errno));
        return false;
    }
    if ((info.flags & GPIO_V2_LINE_FLAG_USED) == 0) {
        return true;
    }
    char why[sizeof info.consumer + 16];
    if (std::strcmp(info.consumer, "sendbits") == 0) {
        std::snprintf(why, sizeof why, "in use by another sendbits run");
    } else if (info.consumer[0] != '\0') {
        std::snprintf(why, sizeof why, "in use by %.*s", static_cast<int>(sizeof info.consumer), info.consumer);
    } else {
        std::snprintf(why, sizeof why, "in use, by a consumer the kernel does not name");
    }
    reportPin(pin, line, why);
    return false;
}
