#ifndef GPIO_SIM_OUTPUT_FILE_H
#define GPIO_SIM_OUTPUT_FILE_H

#include <atomic>
#include <cstddef>
#include <pthread.h>
#include <string_view>

constexpr std::size_t maximumLine = 128;
// Over 100 ms of a frame's trace: the slack a reader of a pipe gets before
// the record is given up.
constexpr std::size_t streamRing = std::size_t{256} * 1024;
// Several milliseconds: should the writing thread be starved for longer, the
// caller writes a regular file out itself, which never stalls for long.
constexpr std::size_t regularFileRing = std::size_t{16} * 1024;

// A file fed through a fixed ring, so memory stays flat however long the
// run. A thread of its own writes the ring out: a write can take tens of
// microseconds, longer than a phase of the protocol, and a pipe can stall.
// Plain pthreads, so that the stand-in loads no C++ runtime a program would
// not.
struct OutputFile {
    const char* name = nullptr;  // the path the user gave, for messages
    const char* scratchDirectory = nullptr;  // set for the waveform's scratch file
    int descriptor = -1;
    // A pipe, FIFO, terminal or device: its reader may stall or go away, so
    // the caller never waits on it.
    bool stream = false;
    bool inBackground = false;  // written by the writing thread
    // Failures are kept for the caller to report, instead of reported at once.
    bool reportLater = false;
    std::atomic<bool> failed{false};
    int failedErrno = 0;
    const char* failedAction = nullptr;
    // Lines handed over, and those dropped once a stream's reader fell a
    // whole ring behind; the caller's thread only.
    unsigned long long lines = 0;
    unsigned long long linesLost = 0;
    unsigned long long linesUnwritten = 0;  // under the writing mutex
    std::atomic<std::size_t> produced{0};  // moved on by the caller's thread only
    std::atomic<std::size_t> consumed{0};  // moved on under the writing mutex only
    pthread_mutex_t writing = PTHREAD_MUTEX_INITIALIZER;
    char line[maximumLine];
    std::size_t capacity = regularFileRing;  // of the ring, which is resident up to there
    alignas(4096) char ring[streamRing];
};

// Opens a record for writing as the run goes, and reports why not on
// standard error. A regular file is locked for the run, so a second run at
// once is told the file is in use instead of mixing its lines in.
bool openOutputFile(OutputFile& file, const char* path);
// Opens a stream now, for writing when the run ends; a regular file or a
// path that does not exist yet is left alone (false, nothing reported).
bool openStreamIfAny(OutputFile& file, const char* path);
// An unlinked file under TMPDIR (else /tmp), failures kept for the caller.
bool openScratchFile(OutputFile& file, const char* forPath);
// A new file beside the regular file at path, for renaming over it once
// whole; its name in temporaryPath.
bool openReplacement(OutputFile& file, const char* path, char (&temporaryPath)[4096]);
bool sameFile(const OutputFile& file, const char* path);
// The folder of path ("." for a bare name), in buffer when it must be cut.
const char* directoryOf(const char* path, char (&buffer)[4096]);

// A line of up to maximumLine bytes: fill it from the pointer returned, then
// hand back where it ends. The writing thread sees whole lines only.
char* beginLine(OutputFile& file);
void endLine(OutputFile& file, const char* end);

char* putText(char* at, std::string_view text);
char* putDecimal(char* at, long long value);

void appendText(OutputFile& file, std::string_view text);
// Appends all that has been written to from so far.
void appendFileContents(OutputFile& file, OutputFile& from);
// Writes the ring out on the caller's thread, waiting on a stream for as
// long as its reader keeps reading.
void flushOutputFile(OutputFile& file);
// Keeps the first failure, errno included, and reports it unless the file
// keeps it for later.
void failOutputFile(OutputFile& file, const char* action);
void reportFailure(OutputFile& file);

// Once every file is open; without it the caller writes out each ring as
// it fills.
void startWritingThread();
// Before closing: the writing thread stops, and closing writes out the rest.
void stopWritingThread();
void closeOutputFile(OutputFile& file);

// Around the writes made on the caller's thread: a reader that went away
// fails the write instead of killing the process with SIGPIPE.
void holdBrokenPipe();
void releaseBrokenPipe();

#endif
