#include "send_bit_string.h"

#include <wiringPi.h>

namespace {
constexpr unsigned int phaseMicroseconds = 24;
constexpr unsigned int frameEndMilliseconds = 5;
}  // namespace

void sendBitString(int dataPin, int clockPin, std::string_view bits)
{
    pinMode(dataPin, OUTPUT);
    pinMode(clockPin, OUTPUT);
    // A pin made an output drives whatever its latch held, and an interrupted
    // run can leave the clock high: without a low here the first rising edge
    // would be lost and the whole frame arrive shifted by one bit.
    digitalWrite(clockPin, LOW);

    for (const char digit : bits) {
        // Unsigned, so bytes 128-255 give 80-207 whatever the sign of char.
        digitalWrite(dataPin, static_cast<unsigned char>(digit) - '0');
        delayMicroseconds(phaseMicroseconds);
        digitalWrite(clockPin, HIGH);
        delayMicroseconds(phaseMicroseconds);
        digitalWrite(clockPin, LOW);
        delayMicroseconds(phaseMicroseconds);
    }

    digitalWrite(clockPin, LOW);
    delay(frameEndMilliseconds);
}
