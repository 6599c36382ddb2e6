#include "records/waveform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "board/board.h"
#include "board/pin_limit.h"
#include "process/decimal.h"
#include "process/descriptors.h"
#include "records/record.h"
#include "records/report.h"
#include "records/trace.h"

namespace {

struct Wire {
    int pin = 0;
    char initial = 'x';  // what the board held, if it knew
    char level = 'x';
};

Wire wires[pinsKept];
int wireCount = 0;
bool tooManyWiresReported = false;

Record changes;
Record waveform;
bool recording = false;
const char* waveformPath = nullptr;
bool toStream = false;
// A regular file is written beside its path and renamed over it once whole,
// so that a run that dies first leaves the last one's waveform as it was.
char destination[PATH_MAX];
std::int64_t lastChangeAt = 0;  // the header's dump sits at #0
std::int64_t lastCallAt = 0;

// VCD identifiers: printable ASCII from '!' to '~', as short as can be.
char* putIdentifier(char* at, int wire)
{
    do {
        *at++ = static_cast<char>('!' + wire % 94);
        wire /= 94;
    } while (wire != 0);
    return at;
}

int wireOf(int pin)
{
    for (int wire = 0; wire < wireCount; ++wire) {
        if (wires[wire].pin == pin) {
            return wire;
        }
    }
    if (wireCount == static_cast<int>(pinsKept)) {
        if (!tooManyWiresReported) {
            char count[24];
            char left[24];
            report({"the waveform holds ", decimal(count, pinsKept), " pins; pin ", decimal(left, pin),
                " and later ones are left out"});
            tooManyWiresReported = true;
        }
        return -1;
    }
    wires[wireCount].pin = pin;
    return wireCount++;
}

char* putWireName(char* at, int pin)
{
    const long long magnitude = pin < 0 ? -static_cast<long long>(pin) : pin;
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
        char* line = beginLine(waveform);
        *line++ = wires[wire].initial;
        endLine(waveform, putText(putIdentifier(line, wire), "\n"));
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

// Whether a file can be made at path, or replaced there: its folder, and
// a file already there, must be writable.
bool canReplace(const char* path)
{
    if (realpath(path, destination) == nullptr) {
        if (errno != ENOENT || std::strlen(path) >= sizeof destination) {
            destination[0] = '\0';  // no file to be found there, nor removed
            return false;
        }
        std::strcpy(destination, path);
    }
    char directory[4096];
    return (access(destination, F_OK) != 0 || access(destination, W_OK) == 0)
        && access(directoryOf(destination, directory), W_OK | X_OK) == 0;
}

// Neither a waveform that cannot be whole nor the last run's is left at the
// path, to be taken for this run's; in a folder that cannot be written, the
// last one is emptied instead.
void discardOldWaveform()
{
    const int claimed = claimExisting(destination);
    if (claimed == -2 || destination[0] == '\0') {
        return;
    }
    if (unlink(destination) != 0 && claimed >= 0) {
        truncateTo(claimed, 0);
    }
    if (claimed >= 0) {
        close(claimed);
    }
}

void reportBusy()
{
    report({"cannot write the waveform ", waveformPath, ": another run is writing it"});
}

// Renamed over the path only while no other run writes the file there.
bool putInPlace(const char* temporary)
{
    const int claimed = claimExisting(destination);
    if (claimed == -2) {
        reportBusy();
        return false;
    }
    const bool renamed = rename(temporary, destination) == 0;
    if (claimed >= 0) {
        close(claimed);
    }
    if (!renamed) {
        failRecord(waveform, "write");
        reportFailure(waveform);
        discardOldWaveform();
    }
    return renamed;
}
}  // namespace

void openWaveform(const char* path)
{
    waveformPath = path;
    waveform.kind = changes.kind = "the waveform";
    const bool trace = traceIsAt(path);
    if (trace || boardIsAt(path)) {
        report({"cannot write the waveform ", path, ": it is the ", trace ? "trace" : "board", "'s file too"});
        return;
    }
    if (openStreamIfAny(waveform, path)) {
        if (waveform.failed) {
            return;
        }
        toStream = true;
    } else if (!canReplace(path)) {
        report({"cannot open the waveform ", path, ": ", std::strerror(errno)});
        discardOldWaveform();
        return;
    } else {
        const int claimed = claimExisting(destination);
        if (claimed == -2) {
            reportBusy();
            return;
        }
        if (claimed >= 0) {
            close(claimed);
        }
    }
    waveform.reportLater = true;
    recording = openScratch(changes, path);
    if (!recording) {
        reportFailure(changes);
        closeRecord(waveform);
        if (!toStream) {
            discardOldWaveform();
        }
    }
}

void waveformPinMode(int pin, int mode)
{
    if (recording && mode == 1) {
        wireOf(pin);
    }
}

void waveformBoard(int pin, char level)
{
    const int wire = recording ? wireOf(pin) : -1;
    if (wire >= 0) {
        wires[wire].initial = wires[wire].level = level;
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
    recording = false;
    flushRecord(changes);
    char temporary[4096] = "";
    if (!changes.failed && (toStream || openReplacement(waveform, destination, temporary))) {
        waveform.name = waveformPath;
        appendHeader();
        appendRecordContents(waveform, changes);
        // Ends the dump at the last call, so the closing pause shows.
        if (lastCallAt > lastChangeAt) {
            endLine(waveform, putTime(beginLine(waveform), lastCallAt));
        }
    }
    waveform.name = waveformPath;
    closeRecord(changes);
    closeRecord(waveform);
    if (!changes.failed && !waveform.failed) {
        if (!toStream && !putInPlace(temporary)) {
            unlink(temporary);
        }
        return;
    }
    reportFailure(changes.failed ? changes : waveform);
    if (!toStream) {
        if (temporary[0] != '\0') {
            unlink(temporary);
        }
        discardOldWaveform();
    }
}
