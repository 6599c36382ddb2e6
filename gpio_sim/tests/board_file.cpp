/*
 * Gives tests two maps of pin to level to compare: one parsed from the text of a board file, the
 * other worked out by replaying a list of calls.
 */
#include "board_file.h"

#include <sstream>
#include <stdexcept>

std::map<int, char> readBoard(const std::string& text)
{
    const std::string header = "gpio_sim board\n";
    // The pin fills columns 0 to 12, the level is at 14 and the newline at 15, so a board is 15 +
    // 16 * 256 = 4111 bytes.
    constexpr std::size_t lineSize = 16;
    constexpr std::size_t lines = 256;
    if (text.size() != header.size() + lineSize * lines || text.compare(0, header.size(), header) != 0) {
        throw std::runtime_error("not a board file of " + std::to_string(text.size()) + " bytes");
    }
    std::map<int, char> levels;
    for (std::size_t index = 0; index < lines; ++index) {
        const std::string line = text.substr(header.size() + index * lineSize, lineSize);
        // An all-blank line holds no pin.
        if (line == std::string(lineSize - 1, ' ') + "\n") {
            continue;
        }
        const char level = line[14];
        if (line[13] != ' ' || line[15] != '\n' || (level != '0' && level != '1' && level != 'x')) {
            throw std::runtime_error("malformed board line: " + line);
        }
        const int pin = std::stoi(line.substr(0, 13));
        if (!levels.emplace(pin, level).second) {
            throw std::runtime_error("pin kept twice: " + line);
        }
    }
    return levels;
}

std::map<int, char> levelsAfter(const std::vector<std::string>& calls, std::size_t count)
{
    std::map<int, char> levels;
    for (std::size_t index = 0; index < count && index < calls.size(); ++index) {
        std::istringstream call(calls[index]);
        std::string name;
        int pin = 0;
        long long value = 0;
        // Calls without a pin and a value, such as "wiringPiSetup 0", change no level.
        if (!(call >> name >> pin >> value)) {
            continue;
        }
        if (name == "digitalWrite") {
            levels[pin] = value != 0 ? '1' : '0';
        } else if (name == "pinMode" && value == 1) {
            // A level already there stays, as emplace does not overwrite: pinMode after a write
            // keeps the written level.
            levels.emplace(pin, 'x');  // on the board, level not known yet
        }
    }
    return levels;
}
