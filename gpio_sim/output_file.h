#ifndef GPIO_SIM_OUTPUT_FILE_H
#define GPIO_SIM_OUTPUT_FILE_H

#include <cstddef>
#include <string_view>

// A file written through a fixed buffer: memory stays flat however long the
// run, and formatting a number costs far less than a phase of the protocol.
struct OutputFile {
    const char* name = nullptr;
    int descriptor = -1;
    bool failed = false;
    std::size_t used = 0;
    char buffer[1 << 16];
};

// Both report on standard error themselves; the run goes on without the file.
bool openOutputFile(OutputFile& file, const char* path);
bool openScratchFile(OutputFile& file, const char* purpose);

void appendText(OutputFile& file, std::string_view text);
void appendDecimal(OutputFile& file, long long value);
void flushOutputFile(OutputFile& file);
// Appends all that has been written to from so far.
void appendFileContents(OutputFile& file, OutputFile& from);
void closeOutputFile(OutputFile& file);

#endif
