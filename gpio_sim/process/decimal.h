#ifndef GPIO_SIM_DECIMAL_H
#define GPIO_SIM_DECIMAL_H

#include <string_view>

// The decimal text of value at at, a '-' first when negative; returns its
// end. At most 20 bytes.
char* putDecimal(char* at, long long value);

// The same in the caller's buffer, for a message.
std::string_view decimal(char (&buffer)[24], long long value);

#endif
