/*
 * Calls are noted in a fixed array and passed on to the trace and the waveform later: when catchUp
 * runs, when the array is full or when the log closes. Notes go out oldest first, so both records
 * follow the order of the calls. Nothing is noted until openCallLog has been given at least one
 * path.
 */
#include "call_log.h"

#include "output_file.h"
#include "trace.h"
#include "waveform.h"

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

void writeOut(const NotedCall& noted)
{
    waveformTime(noted.at);
    switch (noted.call) {
    case Call::wiringPiSetup:
        traceCall(noted.at, "wiringPiSetup", noted.first);
        break;
    case Call::pinMode:
        waveformPinMode(static_cast<int>(noted.first), static_cast<int>(noted.second));
        traceCall(noted.at, "pinMode", noted.first, noted.second);
        break;
    case Call::digitalWrite:
        waveformWrite(noted.at, static_cast<int>(noted.first), static_cast<int>(noted.second));
        traceCall(noted.at, "digitalWrite", noted.first, noted.second);
        break;
    case Call::delayMicroseconds:
        traceCall(noted.at, "delayMicroseconds", noted.first);
        break;
    case Call::delay:
        traceCall(noted.at, "delay", noted.first);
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
    // With 32 calls noted, the next one first writes those out and then takes slot 0, so no call
    // is dropped and the index stays in bounds.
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
    // The remaining notes go out while both records are still open, and the writing thread is
    // joined before they close.
    writeOutNoted();
    stopWritingThread();
    closeTrace();
    closeWaveform();
}
