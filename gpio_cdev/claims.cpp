// The lines are looked at before the run writes anything; this layer asks
// the kernel for them at its first write, and holds them from then on.
#include "line_claims.h"

#include "board_chip.h"
#include "run_lines.h"

bool claimLines(int dataPin, int clockPin)
{
    const int chip = openBoardChip();
    if (chip < 0) {
        return false;
    }
    PinLine lines[2];
    const int count = runLines(dataPin, clockPin, lines);
    return linesUsable(chip, lines, count);
}
