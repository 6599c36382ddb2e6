/*
 * Maps the run's two wiringPi pins to BCM lines in ascending order, then checks those lines in two
 * passes, the device tree first and the kernel's own record second. The first line refused is
 * reported and ends the check.
 */
#include "run_lines.h"

#include <cstdio>
#include <utility>

#include <wiringPi.h>

#include "device_tree_lines.h"
#include "pin_refusal.h"

int runLines(int dataPin, int clockPin, PinLine (&lines)[2])
{
    lines[0] = {dataPin, wpiPinToGpio(dataPin)};
    lines[1] = {clockPin, wpiPinToGpio(clockPin)};
    if (lines[1].line < lines[0].line) {
        std::swap(lines[0], lines[1]);
    }
    // With a count of 1, lines[1] repeats lines[0]; a request naming one offset twice would be
    // refused.
    return lines[0].line == lines[1].line ? 1 : 2;
}

bool linesUsable(int chip, const PinLine* lines, int count)
{
    for (int index = 0; index < count; ++index) {
        char device[64];
        if (lineGivenToADevice(chip, lines[index].line, device, sizeof device)) {
            char why[128];
            std::snprintf(why, sizeof why, "on no pin of this board, and the device tree gives it to %s", device);
            reportPin(lines[index].pin, lines[index].line, why);
            return false;
        }
    }
    for (int index = 0; index < count; ++index) {
        if (!lineIsFree(chip, lines[index].pin, lines[index].line)) {
            return false;
        }
    }
    return true;
}
