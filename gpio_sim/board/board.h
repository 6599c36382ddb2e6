#ifndef GPIO_SIM_BOARD_H
#define GPIO_SIM_BOARD_H

// The simulated board's output latches, kept across runs in the file that
// GPIO_SIM_BOARD names, as a Pi keeps its pins' levels between programs.
// A fixed text file, shared by mapping it: "gpio_sim board\n", then
// pinsKept lines of 16 bytes, "<pin, 13 wide> <0, 1 or x>\n", or 15 blanks
// and a line end where no pin is kept yet; no pin twice.
// A run holds the file as its board (flock, shared) from start to end, so
// that no run's trace truncates it meanwhile.
void openBoard(const char* path);
bool boardIsAt(const char* path);

// Inline, so that without a board a call costs a test and nothing more.
namespace simulatedBoard {
extern char* mapped;
// With the board mapped. The pin's line, found or added under the write
// lock and kept for the run's later writes: true with its level on the
// pin's first touch; false for a pin touched before, for one past the
// pinsKept a run keeps, or where the board is given up.
bool takeLineOfPin(int pin, char& level);
// The level written into the line taken for the pin, if any.
void setLevelOfPin(int pin, int value);
}  // namespace simulatedBoard

// On the first touch of a pin in this run: true, with what the board held
// for it ('x' for a pin it never saw). False when there is no board, or the
// pin was touched before.
inline bool firstTouchOnBoard(int pin, char& level)
{
    return simulatedBoard::mapped != nullptr && simulatedBoard::takeLineOfPin(pin, level);
}

// In the file as the call returns, so that however the run ends, even by
// SIGKILL, the board holds its last write.
inline void keepWriteOnBoard(int pin, int value)
{
    if (simulatedBoard::mapped != nullptr) {
        simulatedBoard::setLevelOfPin(pin, value);
    }
}

#endif
