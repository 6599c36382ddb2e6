/*
 * Records pin levels as a VCD file. While the program runs, waveformWrite appends level changes to
 * a scratch file and adds wires as pins turn up; the full set is known only at the end, so
 * closeWaveform writes the header then and copies the changes in after it. A wire's number is its
 * index in one table and becomes its identifier in both parts, so a pin must keep its number for
 * the whole run.
 */
#include "waveform.h"

#include <cstdio>
#include <string_view>

#include "output_file.h"

namespace {
constexpr int maximumWires = 256;

struct Wire {
    int pin = 0;
    char level = 'x';  // until the first write the line's level is unknown
};

Wire wires[maximumWires];
int wireCount = 0;
bool tooManyWiresReported = false;

OutputFile changes;
OutputFile waveform;
bool recording = false;
std::int64_t lastChangeAt = 0;  // the header's dump sits at #0
std::int64_t lastCallAt = 0;

// VCD identifiers: printable ASCII from '!' to '~', as short as can be.
char* putIdentifier(char* at, int wire)
{
    // Base 94, lowest digit first. The body runs at least once, so wire 0 is '!'; wire 93 is '~'
    // and wire 94 takes two characters, '!' then '"'.
    do {
        *at++ = static_cast<char>('!' + wire % 94);
        wire /= 94;
    } while (wire != 0);
    return at;
}

// Finds the pin's wire by linear search, adding one on first sight. Once the table is full a new
// pin gets -1, which must be checked before indexing.
int wireOf(int pin)
{
    for (int wire = 0; wire < wireCount; ++wire) {
        if (wires[wire].pin == pin) {
            return wire;
        }
    }
    if (wireCount == maximumWires) {
        if (!tooManyWiresReported) {
            std::fprintf(stderr, "gpio_sim: the waveform holds %d pins; pin %d and later ones are left out\n",
                maximumWires, pin);
            tooManyWiresReported = true;
        }
        return -1;
    }
    wires[wireCount].pin = pin;
    return wireCount++;
}

char* putWireName(char* at, int pin)
{
    // Unsigned, so that the lowest int has a magnitude too.
    const unsigned int magnitude = pin < 0 ? 0U - static_cast<unsigned int>(pin) : static_cast<unsigned int>(pin);
    return putDecimal(putText(at, pin < 0 ? "pin_neg" : "pin"), magnitude);
}

void appendHeader()
{
    appendText(waveform,
        "$version gpio_sim $end\n"
        "$timescale 1 ns $end\n"
        "$scope module gpio $end\n");
    for (int wire = 0; wire < wireCount; ++wire) {
        char* line = putIdentifier(putText(beginLine(waveform), "$var wire 1 "), wire);
        line = putWireName(putText(line, " "), wires[wire].pin);
        endLine(waveform, putText(line, " $end\n"));
    }
    appendText(waveform,
        "$upscope $end\n"
        "$enddefinitions $end\n"
        "#0\n"
        "$dumpvars\n");
    for (int wire = 0; wire < wireCount; ++wire) {
        endLine(waveform, putText(putIdentifier(putText(beginLine(waveform), "x"), wire), "\n"));
    }
    appendText(waveform, "$end\n");
}

char* putTime(char* line, std::int64_t at)
{
    *line++ = '#';
    line = putDecimal(line, at);
    *line++ = '\n';
    return line;
}
}  // namespace

void openWaveform(const char* path)
{
    recording = openOutputFile(waveform, path) && openScratchFile(changes, "the waveform's scratch file");
}

void waveformPinMode(int pin, int mode)
{
    // A pin set to mode 1 gets its wire even if it is never written, and then shows as x.
    if (recording && mode == 1) {
        wireOf(pin);
    }
}

void waveformWrite(std::int64_t at, int pin, int value)
{
    if (!recording) {
        return;
    }
    const int wire = wireOf(pin);
    const char level = value != 0 ? '1' : '0';
    if (wire < 0 || wires[wire].level == level) {
        return;
    }
    wires[wire].level = level;
    char* line = beginLine(changes);
    // Changes at the same time share one time line, and those at 0 fall under the header's #0.
    if (at > lastChangeAt) {
        line = putTime(line, at);
        lastChangeAt = at;
    }
    *line++ = level;
    line = putIdentifier(line, wire);
    *line++ = '\n';
    endLine(changes, line);
}

void waveformTime(std::int64_t at)
{
    lastCallAt = at;
}

void closeWaveform()
{
    if (!recording) {
        return;
    }
    // Cleared at once, so that a second close or a later write does nothing.
    recording = false;
    appendHeader();
    appendFileContents(waveform, changes);
    // Ends the dump at the last call, so the closing pause shows.
    if (lastCallAt > lastChangeAt) {
        endLine(waveform, putTime(beginLine(waveform), lastCallAt));
    }
    closeOutputFile(changes);
    closeOutputFile(waveform);
}
