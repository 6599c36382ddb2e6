#ifndef GPIO_SIM_RECORD_H
#define GPIO_SIM_RECORD_H

#include <atomic>
#include <cstddef>
#include <pthread.h>
#include <string_view>
#include <sys/types.h>

constexpr std::size_t maximumLine = 128;
// Over 100 ms of a frame's trace: the slack a reader of a pipe gets before
// the record is given up.
constexpr std::size_t streamRing = std::size_t{256} * 1024;
// Several milliseconds: should the writing thread be starved for longer, the
// caller writes a regular file out itself, which never stalls for long.
constexpr std::size_t regularFileRing = std::size_t{16} * 1024;

// A file the run writes its trace or waveform to, fed through a fixed ring
// so that memory stays flat however long the run.
struct Record {
    const char* kind = nullptr;  // "the trace" or "the waveform", for messages
    const char* name = nullptr;  // the path the user gave
    const char* scratchDirectory = nullptr;  // set for the waveform's changes
    int descriptor = -1;
    // A pipe, FIFO, terminal, device or the program's own output: never
    // waited on during the run, never truncated or renamed over.
    bool stream = false;
    bool inBackground = false;  // written by the writing thread
    // Failures are kept for the owner, or the close, to report.
    bool reportLater = false;
    // Closing reports a kept failure or the lines a slow reader lost.
    bool reportAtClose = false;
    std::atomic<bool> failed{false};
    int failedErrno = 0;
    const char* failedAction = nullptr;
    // Lines handed over, and those dropped once a stream's reader fell a
    // whole ring behind; the caller's thread only.
    unsigned long long lines = 0;
    unsigned long long linesLost = 0;
    unsigned long long linesUnwritten = 0;  // under the writing mutex
    // Of a regular file: bytes written, and up to the last line end.
    off_t bytesWritten = 0;
    off_t wholeLinesEnd = 0;
    std::atomic<std::size_t> produced{0};  // moved on by the caller's thread only
    std::atomic<std::size_t> consumed{0};  // moved on under the writing mutex only
    pthread_mutex_t writing = PTHREAD_MUTEX_INITIALIZER;
    char line[maximumLine];
    std::size_t capacity = regularFileRing;  // of the ring, which is resident up to there
    alignas(4096) char ring[streamRing];
};

// Opening (record_paths.cpp). Each reports why not on standard error, or
// keeps it for the caller where the record says so.

// The trace: written as the run goes. A regular file is locked for the run,
// so that a second run at once is told the file is in use instead of mixing
// its lines in, and emptied.
bool openRecord(Record& record, const char* path);
// The waveform where its path is not a regular file of its own (a stream):
// opened now, written when the run ends. False, nothing done, otherwise.
bool openStreamIfAny(Record& record, const char* path);
// An unlinked file under TMPDIR (else /tmp), failures kept for the caller.
bool openScratch(Record& record, const char* forPath);
// A new file beside the regular file at path, for renaming over it once
// whole; its name in temporaryPath.
bool openReplacement(Record& record, const char* path, char (&temporaryPath)[4096]);
// The regular file at path opened and locked as a record being written, so
// that no run starts writing it meanwhile: its descriptor; -1 when there is
// none to lock; -2 when another run is writing it.
int claimExisting(const char* path);
// The folder of path ("." for a bare name), in buffer when it must be cut.
const char* directoryOf(const char* path, char (&buffer)[4096]);

// Writing (record_ring.cpp).

// Made resident now, so that a long run holds no more memory than a short
// one.
void prepareRing(Record& record);
// For the writing thread: the trace and the waveform's changes, once open.
void writeInBackground(Record& record);

// A line of up to maximumLine bytes: fill it from the pointer returned, then
// hand back where it ends. The writing thread sees whole lines only.
char* beginLine(Record& record);
void endLine(Record& record, const char* end);
char* putText(char* at, std::string_view text);
void appendText(Record& record, std::string_view text);
// Appends all that has been written to from so far.
void appendRecordContents(Record& record, Record& from);
void flushRecord(Record& record);
// Once every record is open. A writing thread that cannot start is
// reported; each ring is then written out between calls, as it fills.
void startWritingThread();
// As the run ends: the writing thread stops, and from here the closes wait
// on a stream's reader for one second in all.
void stopWritingThread();
void closeRecord(Record& record);

// Failing (record_messages.cpp).

// Keeps the first failure, errno included, and reports it unless the record
// keeps it for later.
void failRecord(Record& record, const char* action);
void reportFailure(const Record& record);
// The count of lines a stream's reader did not get, or its failure.
void reportStreamEnd(const Record& record);

#endif
