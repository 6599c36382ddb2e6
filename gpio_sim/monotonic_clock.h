#ifndef GPIO_SIM_MONOTONIC_CLOCK_H
#define GPIO_SIM_MONOTONIC_CLOCK_H

#include <cstdint>

std::int64_t monotonicNanoseconds();

// Returns at the deadline or after it, never before.
void waitUntil(std::int64_t deadlineNanoseconds);

#endif
