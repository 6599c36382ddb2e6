// The six calls of wiringPi that sendbits makes, on the kernel's GPIO
// character device (uAPI v2).
#include <wiringPi.h>
#include <wiring_pi_pins.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "board_chip.h"
#include "pin_refusal.h"
#include "set_up_lock.h"
#include "waits.h"

namespace {
// A pin the run named: made an output, or written before it was one.
struct Line {
    int pin;
    int bcm;  // its BCM line, the chip's offset for it
    bool output;  // pinMode made it one
    int latch;  // the level written before it was an output, -1 for none
    int request;  // the kernel's descriptor once taken, else -1
    int bit;  // its place in that request
    bool wasInput;  // before the run made it an output
};

int chip = -1;
Line lines[64];
int lineCount = 0;

Line* lineOfPin(int pin)
{
    const int bcm = bcmLineOfPin(pin);
    if (bcm < 0) {
        return nullptr;
    }
    for (int index = 0; index < lineCount; ++index) {
        if (lines[index].bcm == bcm) {
            return &lines[index];
        }
    }
    if (lineCount == static_cast<int>(sizeof lines / sizeof lines[0])) {
        return nullptr;
    }
    lines[lineCount] = {pin, bcm, false, -1, -1, 0, false};
    return &lines[lineCount++];
}

[[noreturn]] void failOnPin(const Line& line, int error)
{
    reportPin(line.pin, line.bcm, std::strerror(error));
    std::exit(1);
}

// The kernel's flags for the line, or -1 with errno.
long long flagsOf(const Line& line)
{
    gpio_v2_line_info info{};
    info.offset = static_cast<__u32>(line.bcm);
    return ioctl(chip, GPIO_V2_GET_LINEINFO_IOCTL, &info) == 0 ? static_cast<long long>(info.flags) : -1;
}

// A failure once the lines are held ends the run with each line as it was
// found: those that were inputs go back to inputs, those that were outputs
// stay outputs at the level they hold now.
[[noreturn]] void failOnLine(const Line& failed, int error)
{
    // A change of their functions, as the set-up's; the lines go back to
    // the kernel at the exit.
    holdSetUp(false);
    for (int index = 0; index < lineCount; ++index) {
        const Line& line = lines[index];
        // One descriptor serves every line of its request: set it up once.
        if (line.request < 0 || line.bit != 0) {
            continue;
        }
        __u64 inputs = 0;
        __u64 all = 0;
        for (int other = 0; other < lineCount; ++other) {
            if (lines[other].request == line.request) {
                all |= 1ULL << lines[other].bit;
                inputs |= lines[other].wasInput ? 1ULL << lines[other].bit : 0;
            }
        }
        gpio_v2_line_values levels{};
        levels.mask = all;
        if (inputs != 0 && ioctl(line.request, GPIO_V2_LINE_GET_VALUES_IOCTL, &levels) == 0) {
            gpio_v2_line_config restore{};
            restore.flags = GPIO_V2_LINE_FLAG_OUTPUT;
            restore.num_attrs = 2;
            restore.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
            restore.attrs[0].attr.values = levels.bits;
            restore.attrs[0].mask = all & ~inputs;
            restore.attrs[1].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
            restore.attrs[1].attr.flags = GPIO_V2_LINE_FLAG_INPUT;
            restore.attrs[1].mask = inputs;
            ioctl(line.request, GPIO_V2_LINE_SET_CONFIG_IOCTL, &restore);
        }
    }
    failOnPin(failed, error);
}

// Every line the run made an output is asked for at once, as it is, and
// only once none is in use: the kernel takes a request's lines one by one,
// and where one is busy it lets go of those before it, which the BCM2835's
// driver makes inputs, taking from them the function they had (I2C, SPI,
// UART). So a refused run leaves every line alone, but for one taken by
// someone else between the look and the request.
void takeLines()
{
    gpio_v2_line_request request{};
    Line* taken[64];
    int count = 0;
    for (int index = 0; index < lineCount; ++index) {
        if (lines[index].output && lines[index].request < 0) {
            taken[count] = &lines[index];
            request.offsets[count++] = static_cast<__u32>(lines[index].bcm);
        }
    }
    for (int index = 0; index < count; ++index) {
        const long long flags = flagsOf(*taken[index]);
        if (flags < 0) {
            failOnPin(*taken[index], errno);
        }
        if (!lineIsFree(chip, taken[index]->pin, taken[index]->bcm)) {
            std::exit(1);
        }
        taken[index]->wasInput = (flags & GPIO_V2_LINE_FLAG_OUTPUT) == 0;
    }
    // The kernel changes the lines' functions under a lock of its own, which
    // a wiringPi run's writes of the same register know nothing of.
    if (!holdSetUp()) {
        std::exit(1);
    }
    request.num_lines = static_cast<__u32>(count);
    std::strncpy(request.consumer, "sendbits", sizeof request.consumer - 1);
    if (ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request) != 0) {
        const int error = errno;
        // Name the holder of a line taken since the look, where the kernel
        // says who.
        for (int index = 0; index < count; ++index) {
            if (!lineIsFree(chip, taken[index]->pin, taken[index]->bcm)) {
                std::exit(1);
            }
        }
        failOnPin(*taken[0], error);
    }
    giveBackAtExit(request.fd);
    for (int index = 0; index < count; ++index) {
        taken[index]->request = request.fd;
        taken[index]->bit = index;
    }
    // Each made an output at the level written to it before, or else at
    // the level it showed: the first change the device sees is then the
    // program's own.
    const __u64 all = count == 64 ? ~0ULL : (1ULL << count) - 1;
    gpio_v2_line_values levels{};
    levels.mask = all;
    if (ioctl(request.fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &levels) != 0) {
        failOnLine(*taken[0], errno);
    }
    for (int index = 0; index < count; ++index) {
        if (taken[index]->latch >= 0) {
            const __u64 bit = 1ULL << index;
            levels.bits = taken[index]->latch != 0 ? levels.bits | bit : levels.bits & ~bit;
        }
    }
    gpio_v2_line_config output{};
    output.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    output.num_attrs = 1;
    output.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    output.attrs[0].attr.values = levels.bits & all;
    output.attrs[0].mask = all;
    if (ioctl(request.fd, GPIO_V2_LINE_SET_CONFIG_IOCTL, &output) != 0) {
        failOnLine(*taken[0], errno);
    }
    releaseSetUp();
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
// hands to extension pins that are not there. A line is taken at the first
// write to an output, when the run has named all it makes outputs.
void pinMode(int pin, int mode)
{
    if (mode != OUTPUT) {
        return;
    }
    Line* line = lineOfPin(pin);
    if (line != nullptr) {
        line->output = true;
    }
}

// To a line that is no output yet, a write is kept as its latch, as the
// chip keeps it.
void digitalWrite(int pin, int value)
{
    Line* line = lineOfPin(pin);
    if (line == nullptr) {
        return;
    }
    if (!line->output) {
        line->latch = value != 0 ? 1 : 0;
        return;
    }
    if (line->request < 0) {
        takeLines();
    }
    gpio_v2_line_values values{};
    values.mask = 1ULL << line->bit;
    values.bits = value != 0 ? values.mask : 0;
    if (ioctl(line->request, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) != 0) {
        failOnLine(*line, errno);
    }
}

void delayMicroseconds(unsigned int howLong)
{
    waitFrom(monotonicNanoseconds(), static_cast<std::int64_t>(howLong) * 1000, nullptr);
}

void delay(unsigned int howLong)
{
    waitFrom(monotonicNanoseconds(), static_cast<std::int64_t>(howLong) * 1'000'000, nullptr);
}
}
