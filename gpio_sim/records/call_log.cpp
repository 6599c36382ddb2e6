/*
 * Queues calls in a fixed array and later turns them, in the order they came, into trace lines and
 * waveform changes. logCall fills the array; catchUp, a full array or closeCallLog drains it.
 * Until openCallLog has been given a path, logging, catching up and closing do nothing.
 */
#include "records/call_log.h"

#include "process/interruption.h"
#include "process/write_signals.h"
#include "records/record.h"
#include "records/trace.h"
#include "records/waveform.h"

namespace {
struct NotedCall {
    std::int64_t at;
    Call call;
    long long first;
    long long second;
};

// Enough for the calls between two waits of any ordinary program; a longer
// run of calls without a wait is written out on the spot.
NotedCall noted[32];
int notedCount = 0;
bool wanted = false;
bool closed = false;

void writeOut(const NotedCall& entry)
{
    // waveformPinMode and waveformBoard are given no time of their own, so the waveform is told
    // the entry's time first, whichever call it is.
    waveformTime(entry.at);
    switch (entry.call) {
    case Call::wiringPiSetup:
        traceCall(entry.at, "wiringPiSetup", entry.first);
        break;
    case Call::wpiPinToGpio:
        traceCall(entry.at, "wpiPinToGpio", entry.first, entry.second);
        break;
    case Call::pinMode:
        waveformPinMode(static_cast<int>(entry.first), static_cast<int>(entry.second));
        traceCall(entry.at, "pinMode", entry.first, entry.second);
        break;
    case Call::digitalWrite:
        waveformWrite(entry.at, static_cast<int>(entry.first), static_cast<int>(entry.second));
        traceCall(entry.at, "digitalWrite", entry.first, entry.second);
        break;
    case Call::delayMicroseconds:
        traceCall(entry.at, "delayMicroseconds", entry.first);
        break;
    case Call::delay:
        traceCall(entry.at, "delay", entry.first);
        break;
    case Call::board:
        waveformBoard(static_cast<int>(entry.first), static_cast<char>(entry.second));
        traceBoard(entry.at, static_cast<int>(entry.first), static_cast<char>(entry.second));
        break;
    }
}

void writeOutNoted()
{
    for (int call = 0; call < notedCount; ++call) {
        writeOut(noted[call]);
    }
    notedCount = 0;
}
}  // namespace

void openCallLog(const char* tracePath, const char* waveformPath)
{
    if (tracePath != nullptr) {
        openTrace(tracePath);
        wanted = true;
    }
    if (waveformPath != nullptr) {
        openWaveform(waveformPath);
        wanted = true;
    }
    startWritingThread();
}

bool callLogWanted()
{
    return wanted;
}

void logCall(std::int64_t at, Call call, long long first, long long second)
{
    if (!wanted) {
        return;
    }
    // The 33rd call since the last drain writes out the 32 before it, then takes slot 0.
    if (notedCount == sizeof noted / sizeof noted[0]) {
        writeOutNoted();
    }
    noted[notedCount++] = {at, call, first, second};
}

void catchUp()
{
    if (wanted) {
        writeOutNoted();
    }
}

void closeCallLog()
{
    if (closed || !wanted) {
        return;
    }
    // A first signal arriving from here on waits for leaveCall, so it cannot break into a
    // half-finished close.
    enterCall();
    closed = true;
    // The order matters: the last entries are handed over before the writing thread stops, and it
    // stops before the records close.
    writeOutNoted();
    stopWritingThread();
    const HeldSignals held = holdWriteSignals();
    closeTrace();
    closeWaveform();
    releaseWriteSignals(held);
    leaveCall();
}
