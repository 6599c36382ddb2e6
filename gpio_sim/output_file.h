#ifndef GPIO_SIM_OUTPUT_FILE_H
#define GPIO_SIM_OUTPUT_FILE_H

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string_view>

constexpr std::size_t maximumLine = 128;

// A file fed through a small fixed ring, so memory stays flat however long
// the run. A thread of its own writes the ring out: a write to a file can
// take tens of microseconds, longer than a phase of the protocol.
struct OutputFile {
    const char* name = nullptr;
    int descriptor = -1;
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> produced{0};  // moved on by the caller's thread only
    std::atomic<std::size_t> consumed{0};  // moved on under the writing mutex only
    std::mutex writing;
    char line[maximumLine];
    char ring[16384];
};

// Both report on standard error themselves; the run goes on without the file.
bool openOutputFile(OutputFile& file, const char* path);
bool openScratchFile(OutputFile& file, const char* purpose);

// A line of up to maximumLine bytes: fill it from the pointer returned, then
// hand back where it ends.
char* beginLine(OutputFile& file);
void endLine(OutputFile& file, char* end);

char* putText(char* at, std::string_view text);
char* putDecimal(char* at, long long value);

void appendText(OutputFile& file, std::string_view text);
void flushOutputFile(OutputFile& file);
// Appends all that has been written to from so far.
void appendFileContents(OutputFile& file, OutputFile& from);
// Call before closing: the writing thread stops with everything written.
void stopWritingThread();
void closeOutputFile(OutputFile& file);

#endif
