/*
 * Formats signed integers as decimal text, taking two digits at a time from a table. Digits are
 * set from the right into a local buffer, then copied forward behind any sign.
 */
#include "process/decimal.h"

namespace {
constexpr char digitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                              "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                              "8081828384858687888990919293949596979899";
}  // namespace

// Two digits a step: the trace formats several numbers in every phase.
char* putDecimal(char* at, long long value)
{
    // Negate unsigned: -LLONG_MIN overflows a long long.
    unsigned long long magnitude
        = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    if (value < 0) {
        *at++ = '-';
    }
    // The largest magnitude, 2^63, has 19 digits, so 20 bytes are enough.
    char digits[20];
    char* start = digits + sizeof digits;
    while (magnitude >= 100) {
        // For 1234 the remainder 34 gives index 68, where "34" stands; the 12 left over is
        // finished below the loop.
        const unsigned pair = static_cast<unsigned>(magnitude % 100) * 2;
        magnitude /= 100;
        *--start = digitPairs[pair + 1];
        *--start = digitPairs[pair];
    }
    // One digit is left otherwise, and zero still gives "0".
    if (magnitude >= 10) {
        const unsigned pair = static_cast<unsigned>(magnitude) * 2;
        *--start = digitPairs[pair + 1];
        *--start = digitPairs[pair];
    } else {
        *--start = static_cast<char>('0' + magnitude);
    }
    while (start != digits + sizeof digits) {
        *at++ = *start++;
    }
    return at;
}

std::string_view decimal(char (&buffer)[24], long long value)
{
    const char* end = putDecimal(buffer, value);
    // No terminator is written, so the length must travel with the view, which points into the
    // caller's buffer.
    return {buffer, static_cast<std::size_t>(end - buffer)};
}
