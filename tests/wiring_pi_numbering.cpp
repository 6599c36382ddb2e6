#include "wiring_pi_numbering.h"

#include <map>

int wiringPiLine(int pin)
{
    // gpio readall on a 40-pin board: wiringPi pin -> BCM line. Kept apart
    // from the program's table (wiring_pi_api/wiring_pi_pins.h) on purpose:
    // the tests hold that one to this, so a slip in either shows.
    static const std::map<int, int> lines{{0, 17}, {1, 18}, {2, 27}, {3, 22}, {4, 23}, {5, 24}, {6, 25}, {7, 4}, {8, 2},
        {9, 3}, {10, 8}, {11, 7}, {12, 10}, {13, 9}, {14, 11}, {15, 14}, {16, 15}, {17, 28}, {18, 29}, {19, 30},
        {20, 31}, {21, 5}, {22, 6}, {23, 13}, {24, 19}, {25, 26}, {26, 12}, {27, 16}, {28, 20}, {29, 21}, {30, 0},
        {31, 1}};
    const auto line = lines.find(pin);
    return line == lines.end() ? -1 : line->second;
}
