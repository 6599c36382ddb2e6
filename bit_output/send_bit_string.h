#ifndef SENDBITS_SEND_BIT_STRING_H
#define SENDBITS_SEND_BIT_STRING_H

#include <string_view>

// Clocks one frame out: the clock brought low, then per byte the data level
// (byte - '0') and one clock pulse, 24 us per phase; the frame ends with the
// clock low and 5 ms quiet.
void sendBitString(int dataPin, int clockPin, std::string_view bits);

#endif
