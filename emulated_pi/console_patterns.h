#ifndef SENDBITS_EMULATED_PI_CONSOLE_PATTERNS_H
#define SENDBITS_EMULATED_PI_CONSOLE_PATTERNS_H

// The kernel's reports that a boot is not sound, as its console shows them:
// a run beside any of them proves nothing. Each has a name, by which a line
// that plants one on purpose allows it for itself.
#include <string>

struct ConsolePattern {
    const char* name;
    const char* what;  // "a fault", "a warning", ...
};

// The first pattern that text holds and allowed (a bit for each pattern, by
// its place among them) does not; nullptr if none.
const ConsolePattern* consoleTrouble(const std::string& text, unsigned allowed);
// The bit of the pattern of that name, 0 if there is none.
unsigned consolePatternBit(const std::string& name);
// Their names, for a message: "oops, bug, ...".
std::string consolePatternNames();

#endif
