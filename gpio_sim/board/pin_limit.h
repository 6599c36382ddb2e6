#ifndef GPIO_SIM_PIN_LIMIT_H
#define GPIO_SIM_PIN_LIMIT_H

#include <cstddef>

// The board and the waveform keep this many pins each: far more than a
// header has, and a fixed size keeps memory flat and the board file small.
constexpr std::size_t pinsKept = 256;

#endif
