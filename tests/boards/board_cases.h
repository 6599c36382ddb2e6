#ifndef SENDBITS_TESTS_BOARDS_CASES_H
#define SENDBITS_TESTS_BOARDS_CASES_H

#include <string>
#include <vector>

// A frame that a device on these wiringPi pins must sample.
struct SampledFrame {
    int dataPin;
    int clockPin;
    std::string bits;
};

// One shell line for the emulated Pi Zero, and what it must leave.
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
};

// A line of the README's, run as written with the tools in a folder of the
// guest's first on PATH, and sendbits the character-device build.
struct ReadmeRecipe {
    const char* name;
    const char* tools;
    const char* line;
};
// Those a board runs: the Pi 5's chip is not gpiochip0.
std::vector<ReadmeRecipe> readmeCdevRecipes(const std::string& board = "pizero");

// Every case of one boot of a board (pizero, pi3, pi4, or pi3-32bit and
// pi4-32bit: the Pi Zero's ARMv6 programs on those boards' 64-bit kernels;
// pi5: a simulated chip of the Pi 5's), in the order the guest runs them;
// the random frames follow the seed. One table for every board: they
// differ in the C library's words (musl's for the ARMv6 programs, glibc's
// for the 64-bit ones), and the Pi 5 runs the character-device build's
// cases alone, on its own chip.
std::vector<BoardCase> boardCases(unsigned seed, const std::string& board = "pizero");

#endif
