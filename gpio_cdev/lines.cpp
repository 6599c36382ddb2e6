// The five calls of wiringPi that sendbits makes, on the kernel's GPIO
// character device (uAPI v2).
#include <wiringPi.h>
#include <wiring_pi_pins.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "chip.h"
#include "waits.h"

namespace {
struct HeldLine {
    int line;
    int request;  // the descriptor the kernel gave for the line
    bool wasInput;  // before the run made it an output
};

int chip = -1;
HeldLine held[64];
int heldCount = 0;

HeldLine* heldLine(int line)
{
    for (int index = 0; index < heldCount; ++index) {
        if (held[index].line == line) {
            return &held[index];
        }
    }
    return nullptr;
}

// A request that fails ends the run with the lines as they were: those made
// outputs go back to inputs, at the level they held all along.
[[noreturn]] void failOnLine(int line, int error)
{
    for (int index = 0; index < heldCount; ++index) {
        if (held[index].wasInput) {
            gpio_v2_line_config input{};
            input.flags = GPIO_V2_LINE_FLAG_INPUT;
            ioctl(held[index].request, GPIO_V2_LINE_SET_CONFIG_IOCTL, &input);
        }
        close(held[index].request);
    }
    char what[96];
    std::snprintf(what, sizeof what, "line %d: %s", line, std::strerror(error));
    failOnChip(what);
}

// Taken as it is and read, then made an output at the level it showed, so
// that the first change the device sees is the program's first write.
void holdAsOutput(int line)
{
    if (heldLine(line) != nullptr) {
        return;  // the same pin for data and clock
    }
    gpio_v2_line_info info{};
    info.offset = static_cast<__u32>(line);
    if (ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) {
        failOnLine(line, errno);
    }
    gpio_v2_line_request request{};
    request.offsets[0] = static_cast<__u32>(line);
    request.num_lines = 1;
    std::strncpy(request.consumer, "sendbits", sizeof request.consumer - 1);
    if (ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request) != 0) {
        failOnLine(line, errno);
    }
    const HeldLine& taken = held[heldCount++] = {line, request.fd, (info.flags & GPIO_V2_LINE_FLAG_OUTPUT) == 0};
    gpio_v2_line_values level{};
    level.mask = 1;
    gpio_v2_line_config output{};
    output.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    if (ioctl(taken.request, GPIO_V2_LINE_GET_VALUES_IOCTL, &level) != 0) {
        failOnLine(line, errno);
    }
    output.num_attrs = 1;
    output.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    output.attrs[0].attr.values = level.bits & 1;
    output.attrs[0].mask = 1;
    if (ioctl(taken.request, GPIO_V2_LINE_SET_CONFIG_IOCTL, &output) != 0) {
        failOnLine(line, errno);
    }
}
}  // namespace

extern "C" {

int wiringPiSetup(void)
{
    chip = openBoardChip();
    return chip < 0 ? -1 : 0;
}

int wpiPinToGpio(int wpiPin)
{
    return bcmLineOfPin(wpiPin);
}

// Pins that name no line are left alone, as wiringPi leaves numbers it
// hands to extension pins that are not there.
void pinMode(int pin, int mode)
{
    const int line = bcmLineOfPin(pin);
    if (line >= 0 && mode == OUTPUT && heldCount < static_cast<int>(sizeof held / sizeof held[0])) {
        holdAsOutput(line);
    }
}

void digitalWrite(int pin, int value)
{
    const HeldLine* line = heldLine(bcmLineOfPin(pin));
    if (line == nullptr) {
        return;
    }
    gpio_v2_line_values values{};
    values.mask = 1;
    values.bits = value != 0 ? 1 : 0;
    if (ioctl(line->request, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) != 0) {
        failOnLine(line->line, errno);
    }
}

void delayMicroseconds(unsigned int howLong)
{
    waitNanoseconds(static_cast<long long>(howLong) * 1000);
}

void delay(unsigned int howLong)
{
    waitNanoseconds(static_cast<long long>(howLong) * 1'000'000);
}
}
