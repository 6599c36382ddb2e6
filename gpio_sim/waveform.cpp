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
void appendIdentifier(OutputFile& file, int wire)
{
    char code[8];
    int length = 0;
    do {
        code[length++] = static_cast<char>('!' + wire % 94);
        wire /= 94;
    } while (wire != 0);
    appendText(file, std::string_view(code, static_cast<std::size_t>(length)));
}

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

void appendWireName(OutputFile& file, int pin)
{
    appendText(file, pin < 0 ? "pin_neg" : "pin");
    // Unsigned, so that the lowest int has a magnitude too.
    const unsigned int magnitude = pin < 0 ? 0U - static_cast<unsigned int>(pin) : static_cast<unsigned int>(pin);
    appendDecimal(file, magnitude);
}

void appendHeader()
{
    appendText(waveform,
        "$version gpio_sim $end\n"
        "$timescale 1 ns $end\n"
        "$scope module gpio $end\n");
    for (int wire = 0; wire < wireCount; ++wire) {
        appendText(waveform, "$var wire 1 ");
        appendIdentifier(waveform, wire);
        appendText(waveform, " ");
        appendWireName(waveform, wires[wire].pin);
        appendText(waveform, " $end\n");
    }
    appendText(waveform,
        "$upscope $end\n"
        "$enddefinitions $end\n"
        "#0\n"
        "$dumpvars\n");
    for (int wire = 0; wire < wireCount; ++wire) {
        appendText(waveform, "x");
        appendIdentifier(waveform, wire);
        appendText(waveform, "\n");
    }
    appendText(waveform, "$end\n");
}

void appendTime(OutputFile& file, std::int64_t at)
{
    appendText(file, "#");
    appendDecimal(file, at);
    appendText(file, "\n");
}
}  // namespace

void openWaveform(const char* path)
{
    recording = openOutputFile(waveform, path) && openScratchFile(changes, "the waveform's scratch file");
}

void waveformPinMode(int pin, int mode)
{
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
    if (at > lastChangeAt) {
        appendTime(changes, at);
        lastChangeAt = at;
    }
    const char change[] = {level};
    appendText(changes, std::string_view(change, 1));
    appendIdentifier(changes, wire);
    appendText(changes, "\n");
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
    recording = false;
    appendHeader();
    appendFileContents(waveform, changes);
    // Ends the dump at the last call, so the closing pause shows.
    if (lastCallAt > lastChangeAt) {
        appendTime(waveform, lastCallAt);
    }
    closeOutputFile(changes);
    closeOutputFile(waveform);
}

void flushWaveform()
{
    if (recording) {
        flushOutputFile(changes);
    }
}
