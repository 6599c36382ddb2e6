#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include <wiringPi.h>

#include "diagnostic.h"
#include "line_claims.h"
#include "send_bit_string.h"

int main(int argc, char* argv[])
{
    // A failed set-up leaves GPIO unmapped: writing on would crash, or report
    // a frame as sent that never left the board.
    if (wiringPiSetup() < 0) {
        complain("GPIO set-up failed");
        return 1;
    }

    if (argc != 4) {
        std::printf("CHECK ARGUMENTS");
        return 0;
    }

    // long is 32 bits on the Pi and 64 on a PC: clamp so both read a pin alike.
    const auto parsePin = [](const char* text) {
        return static_cast<int>(std::clamp<long>(std::strtol(text, nullptr, 10), INT_MIN, INT_MAX));
    };
    const int dataPin = parsePin(argv[1]);
    const int clockPin = parsePin(argv[2]);
    // A pin that names no line would leave the other pin's half of the
    // frame to go out alone. wiringPi reads its own pin table with the number
    // cut to six bits and, where the entry names no line, writes registers no
    // pin asked for; numbers outside 0-63 it hands to extension pins, and
    // sendbits sets up none.
    const int pins[] = {dataPin, clockPin};
    const int* unmapped = std::find_if(
        std::begin(pins), std::end(pins), [](int pin) { return pin < 0 || pin > 63 || wpiPinToGpio(pin) < 0; });
    if (unmapped != std::end(pins)) {
        complain("no GPIO line for pin %d", *unmapped);
        return 1;
    }
    if (!claimLines(dataPin, clockPin)) {
        return 1;
    }

    sendBitString(dataPin, clockPin, std::string_view(argv[3]));
    return 0;
}
