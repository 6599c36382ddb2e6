#ifndef GPIO_SIM_OUTPUT_FILE_H
#define GPIO_SIM_OUTPUT_FILE_H

#include <atomic>
#include <cstddef>
#include <pthread.h>
#include <string_view>

constexpr std::size_t maximumLine = 128;

// A file fed through a small fixed ring, so memory stays flat however long
// the run. A thread of its own writes the ring out: a write to a file can
// take tens of microseconds, longer than a phase of the protocol. Plain
// pthreads, so that the stand-in loads no C++ runtime a program would not.
struct OutputFile {
    const char* name = nullptr;
    int descriptor = -1;
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> produced{0};  // moved on by the caller's thread only
    std::atomic<std::size_t> consumed{0};  // moved on under the writing mutex only
    pthread_mutex_t writing = PTHREAD_MUTEX_INITIALIZER;
    char line[maximumLine];
    char ring[8192];
};

// Both report on standard error themselves; the run goes on without the file.
bool openOutputFile(OutputFile& file, const char* path);
bool openScratchFile(OutputFile& file, const char* purpose);

// A line of up to maximumLine bytes: fill it from the pointer returned, then
// hand back where it ends.
char* beginLine(OutputFile& file);
void endLine(OutputFile& file, const char* end);

char* putText(char* at, std::string_view text);
char* putDecimal(char* at, long long value);

void appendText(OutputFile& file, std::string_view text);
void flushOutputFile(OutputFile& file);
// Appends all that has been written to from so far.
void appendFileContents(OutputFile& file, OutputFile& from);
// Once every file is open; without it the caller writes out each ring as
// it fills.
void startWritingThread();
// Before closing: the writing thread stops, and closing writes out the rest.
void stopWritingThread();
void closeOutputFile(OutputFile& file);

#endif
