#include "send_bit_string.h"

#include <wiringPi.h>

namespace {
constexpr unsigned int phaseMicroseconds = 24;
constexpr unsigned int frameEndMilliseconds = 5;
}  // namespace

void sendBitString(int dataPin, int clockPin, std::string_view bits)
{
    pinMode(dataPin, OUTPUT);
    // A line made an output drives whatever its latch holds: a latch left
    // high on an input (by another program, or the kernel giving a line
    // back) would make a rising edge, a bit shifted in, before the frame.
    digitalWrite(clockPin, LOW);
    pinMode(clockPin, OUTPUT);
    // And an interrupted run can leave the clock driven high: without a low
    // here the first rising edge would be lost and the whole frame arrive
    // shifted by one bit.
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
