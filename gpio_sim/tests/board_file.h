#ifndef SENDBITS_GPIO_SIM_TESTS_BOARD_FILE_H
#define SENDBITS_GPIO_SIM_TESTS_BOARD_FILE_H

#include <map>
#include <string>
#include <vector>

// The stand-in's board file: pin -> '0', '1' or 'x'. Throws
// std::runtime_error on anything but the documented layout.
std::map<int, char> readBoard(const std::string& text);

// What a fresh board holds after the first count of these calls: each pin
// made an output or written, at its last write ('0' for 0, '1' for any other
// value) or 'x' before one.
std::map<int, char> levelsAfter(const std::vector<std::string>& calls, std::size_t count);

#endif
