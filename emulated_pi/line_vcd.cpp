#include "line_vcd.h"

#include <algorithm>
#include <fstream>

#include "wiring_pi_pins.h"

namespace {
// wiringPi's number for a BCM line of a 40-pin board, -1 for none: the
// program's own table, read backwards (its pins from 0 up all name a line).
int wiringPiPinOf(int line)
{
    for (int pin = 0; bcmLineOfPin(pin) >= 0; ++pin) {
        if (bcmLineOfPin(pin) == line) {
            return pin;
        }
    }
    return -1;
}

std::string wireName(int line)
{
    std::string name = "bcm" + std::to_string(line);
    const int pin = wiringPiPinOf(line);
    return pin < 0 ? name : name + "_wpi" + std::to_string(pin);
}

std::string code(int line)
{
    return std::string(1, static_cast<char>('!' + line));
}
}  // namespace

bool writeLineVcd(const std::string& path, const std::string& source, const std::string& time,
    const std::map<int, char>& initial, const std::vector<LineChange>& changes, std::int64_t end)
{
    std::ofstream vcd(path);
    vcd << "$comment GPIO lines of " << source << " $end\n$comment time: " << time
        << " $end\n$timescale 1ns $end\n$scope module gpio $end\n";
    for (const auto& [line, level] : initial) {
        vcd << "$var wire 1 " << code(line) << ' ' << wireName(line) << " $end\n";
    }
    vcd << "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (const auto& [line, level] : initial) {
        vcd << level << code(line) << '\n';
    }
    vcd << "$end\n";
    std::int64_t at = 0;  // the dump above is at #0
    for (const LineChange& change : changes) {
        if (change.at != at) {
            at = change.at;
            vcd << '#' << at << '\n';
        }
        vcd << change.level << code(change.line) << '\n';
    }
    vcd << '#' << std::max(end, at + 1) << '\n';
    return static_cast<bool>(vcd);
}
