// Prints the emulated board's shell lines for one seed, one a line.
#include <cstdlib>
#include <iostream>

#include "board_cases.h"

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::cerr << "usage: print_board_commands SEED BOARD\n";
        return 2;
    }
    for (const BoardCase& run : boardCases(static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)), argv[2])) {
        std::cout << run.command << '\n';
    }
    return 0;
}
