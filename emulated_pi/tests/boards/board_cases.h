#ifndef SENDBITS_TESTS_BOARDS_CASES_H
#define SENDBITS_TESTS_BOARDS_CASES_H

#include <cstddef>
#include <string>
#include <vector>

// A frame that a device on these wiringPi pins must sample.
struct SampledFrame {
    int dataPin;
    int clockPin;
    std::string bits;
};

// One shell line for an emulated board, and what it must leave: a case of
// emulated_pi/tests/boards/cases.txt, which says what each field is written as.
struct BoardCase {
    std::string name;
    std::string command;
    int status = 0;
    std::string standardOutput;
    std::string standardError;
    bool errorStartsSo = false;  // standardError is the first part only
    // A frame the device on these wiringPi pins must sample, one level a
    // clock pulse; -1: the line sends no frame of its own to check.
    int dataPin = -1;
    int clockPin = -1;
    std::string sampled;
    // Frames of runs at once, whose writes mix: checked by sampling alone.
    std::vector<SampledFrame> alsoSampled;
    bool writesNothing = false;  // not one write into the GPIO block
    // A frame asked for that drove no line: the runner notes it (run-N.note).
    bool noted = false;
    // Run by sendbits-cdev, the build on the kernel's GPIO character
    // device: its driver writes each line's level before making it an output.
    bool cdev = false;
    // The case whose end this one starts from (a clock left high, a line
    // given back as an input, a frame cut short): it must run right before.
    std::string follows;
    // README's text that the line runs, as README gives it.
    std::string readme;
    // A 74HC595 chain on pins 0 (SER), 1 (SRCLK) and 2 (RCLK): what its
    // outputs show after the line, QA of the nearest register first.
    std::string latched;
};

// The boards of emulated_pi/boards.txt, in its order, and a fact of one's
// row there.
std::vector<std::string> boardNames();
std::string boardFact(const std::string& board, const std::string& fact);

// Every case of one boot of a board, in the order the guest runs them; the
// random frames follow the seed. A table that cannot be read ends the
// process, saying where.
std::vector<BoardCase> boardCases(unsigned seed, const std::string& board);

#endif
