#ifndef SENDBITS_EMULATED_PI_CONSOLE_LINES_H
#define SENDBITS_EMULATED_PI_CONSOLE_LINES_H

// The guest's console as the host gets it: init's lines, and the kernel's
// messages, each "[SECONDS.MICROSECONDS] text" to its line's end, written
// whole wherever the kernel printed it, even within a line of init's. Each
// message is taken out of the line it cut, which is whole again once its
// own end comes.
#include <cstddef>
#include <string>
#include <vector>

struct ConsolePiece {
    bool kernel = false;  // a message of the kernel's, else a line of init's (or a line's own)
    std::string text;
};

struct ConsoleLines {
    std::string physical;  // since the last newline
    std::string cut;  // the start of a line of init's that a message cut
};

// Takes in that many bytes (carriage returns dropped), and adds each piece
// that is whole to pieces.
void readConsole(ConsoleLines& lines, const char* bytes, std::size_t count, std::vector<ConsolePiece>& pieces);
// Whether a line is left without its end.
bool consoleCutShort(const ConsoleLines& lines);

#endif
