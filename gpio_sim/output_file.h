#ifndef GPIO_SIM_OUTPUT_FILE_H
#define GPIO_SIM_OUTPUT_FILE_H

#include <cstddef>
#include <string_view>

// A file written through a small fixed buffer: memory stays flat however long
// the run, and a line costs far less than a phase of the protocol.
struct OutputFile {
    const char* name = nullptr;
    int descriptor = -1;
    bool failed = false;
    std::size_t used = 0;
    char buffer[8192];
};

// Both report on standard error themselves; the run goes on without the file.
bool openOutputFile(OutputFile& file, const char* path);
bool openScratchFile(OutputFile& file, const char* purpose);

// Room for one line of up to maximumLine bytes: fill it from the pointer
// returned, then hand back where the line ends.
constexpr std::size_t maximumLine = 128;
char* beginLine(OutputFile& file);
void endLine(OutputFile& file, char* end);

char* putText(char* at, std::string_view text);
char* putDecimal(char* at, long long value);

void appendText(OutputFile& file, std::string_view text);
void flushOutputFile(OutputFile& file);
bool isHalfFull(const OutputFile& file);
// Appends all that has been written to from so far.
void appendFileContents(OutputFile& file, OutputFile& from);
void closeOutputFile(OutputFile& file);

#endif
