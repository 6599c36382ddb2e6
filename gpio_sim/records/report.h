#ifndef GPIO_SIM_REPORT_H
#define GPIO_SIM_REPORT_H

#include <initializer_list>
#include <string_view>

// "gpio_sim: " and the parts, as one line on standard error in one write:
// no stdio buffer of the program's to share, and safe to call on the way out
// of a signal. Nothing happens when standard error is closed or its reader
// has gone.
void report(std::initializer_list<std::string_view> parts);

#endif
