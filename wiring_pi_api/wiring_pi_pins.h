#ifndef SENDBITS_WIRING_PI_PINS_H
#define SENDBITS_WIRING_PI_PINS_H

// wiringPi's own numbering on every board with the 40-pin header: 0-31
// name BCM lines, 32-63 name none (-1), as do all other numbers.
inline int bcmLineOfPin(int wpiPin)
{
    constexpr int lines[32] = {17, 18, 27, 22, 23, 24, 25, 4, 2, 3, 8, 7, 10, 9, 11, 14, 15, 28, 29, 30, 31, 5, 6, 13,
        19, 26, 12, 16, 20, 21, 0, 1};
    return wpiPin >= 0 && wpiPin < 32 ? lines[wpiPin] : -1;
}

#endif
