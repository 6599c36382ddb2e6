/*
 * Keeps the last level written to each pin in a fixed-size text file, which runs share through a
 * memory mapping. openBoard lays out an empty file or checks a filled one, then maps it.
 * touchBoard finds or makes a pin's line and hands back the level it holds, and writeBoard stores
 * later levels straight into the mapping. The file lock covers laying out the file and giving out
 * lines, not the level writes. A pin must be touched before it is written, or the write does
 * nothing.
 */
#include "board.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "descriptors.h"
#include "report.h"

char* simulatedBoard::mapped = nullptr;

namespace {
// A reference to the class's own pointer, so mapping the file here also sets it for users of
// simulatedBoard. Null means that no board is in use.
char*& board = simulatedBoard::mapped;
constexpr char header[] = "gpio_sim board\n";
constexpr std::size_t headerSize = sizeof header - 1;
constexpr std::size_t lineSize = 16;
constexpr std::size_t pinsKept = 256;
// 15 + 16 * 256 = 4111 bytes. A file of any other size, except an empty one, is refused.
constexpr std::size_t boardSize = headerSize + lineSize * pinsKept;
// A line holds the pin right-aligned in columns 0 to 12, a space in 13, the level in 14 and a
// newline in 15.
constexpr std::size_t levelColumn = 14;

struct TouchedPin {
    int pin;
    char* level;  // in the mapped file; null for a pin the board has no room for
};

// The caller's pointer, not a copy: its text must outlive openBoard, as later reports print it.
const char* boardPath = nullptr;
int descriptor = -1;
TouchedPin touched[pinsKept];
std::size_t touchedCount = 0;
bool shortOfRoomReported = false;

char* lineAt(char* content, std::size_t index)
{
    return content + headerSize + lineSize * index;
}

bool isFree(const char* line)
{
    for (std::size_t column = 0; column + 1 < lineSize; ++column) {
        if (line[column] != ' ') {
            return false;
        }
    }
    return line[lineSize - 1] == '\n';
}

// Sets pin only when the whole line is well formed, so a false result leaves the caller's value as
// it was.
bool readLine(const char* line, int& pin)
{
    std::size_t column = 0;
    while (column < levelColumn - 1 && line[column] == ' ') {
        ++column;
    }
    const bool negative = line[column] == '-';
    column += negative ? 1 : 0;
    // The number's columns ran out: they were blank, or held a '-' with no digit after it.
    if (column == levelColumn - 1) {
        return false;
    }
    // At most 13 digits are read, which long long holds, so the int range can be checked after the
    // sum is made.
    long long magnitude = 0;
    for (; column < levelColumn - 1; ++column) {
        if (line[column] < '0' || line[column] > '9') {
            return false;
        }
        magnitude = magnitude * 10 + (line[column] - '0');
    }
    const long long value = negative ? -magnitude : magnitude;
    const char level = line[levelColumn];
    if (value < INT32_MIN || value > INT32_MAX || line[levelColumn - 1] != ' '
        || (level != '0' && level != '1' && level != 'x') || line[lineSize - 1] != '\n') {
        return false;
    }
    pin = static_cast<int>(value);
    return true;
}

bool isBoard(char* content)
{
    if (std::memcmp(content, header, headerSize) != 0) {
        return false;
    }
    for (std::size_t index = 0; index < pinsKept; ++index) {
        int pin = 0;
        if (!isFree(lineAt(content, index)) && !readLine(lineAt(content, index), pin)) {
            return false;
        }
    }
    return true;
}

bool readOrMakeBoard(off_t size)
{
    char content[boardSize];
    if (size == 0) {
        std::memcpy(content, header, headerSize);
        for (std::size_t index = 0; index < pinsKept; ++index) {
            std::memset(lineAt(content, index), ' ', lineSize - 1);
            lineAt(content, index)[lineSize - 1] = '\n';
        }
        if (pwrite(descriptor, content, boardSize, 0) != static_cast<ssize_t>(boardSize)) {
            report({"cannot write the board ", boardPath, ": ", std::strerror(errno)});
            return false;
        }
        return true;
    }
    if (size != static_cast<off_t>(boardSize)
        || pread(descriptor, content, boardSize, 0) != static_cast<ssize_t>(boardSize) || !isBoard(content)) {
        report({"cannot use ", boardPath, " as the board: it is not a gpio_sim board file"});
        return false;
    }
    return true;
}

// Under the board's lock: the line another run may have given the pin, or a
// free one.
char* lineOfPin(int pin)
{
    // The search goes on past a free line, since the pin may already have a line further down and
    // must not get a second.
    char* freeLine = nullptr;
    for (std::size_t index = 0; index < pinsKept; ++index) {
        char* line = lineAt(board, index);
        int kept = 0;
        if (readLine(line, kept) && kept == pin) {
            return line;
        }
        if (freeLine == nullptr && isFree(line)) {
            freeLine = line;
        }
    }
    if (freeLine != nullptr) {
        // Pin 17 gives eleven spaces, "17", a space, 'x' and a newline. The extra byte takes
        // snprintf's closing null, which is not copied, as it would land on the next line.
        char made[lineSize + 1];
        std::snprintf(made, sizeof made, "%13d x\n", pin);
        std::memcpy(freeLine, made, lineSize);
    }
    return freeLine;
}
const char* lockError()
{
    return errno == EWOULDBLOCK ? "another process has held it locked for a second" : std::strerror(errno);
}
}  // namespace

void openBoard(const char* path)
{
    boardPath = path;
    // O_NONBLOCK: a FIFO at the path must not hold the run up.
    descriptor = openAboveStandard(path, O_RDWR | O_CREAT | O_NONBLOCK, 0666);
    if (descriptor < 0) {
        report({"cannot open the board ", path, ": ", std::strerror(errno)});
        return;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        report({"cannot use ", path, " as the board: it is not a regular file"});
    } else if (!lockFor(descriptor, LOCK_EX)) {
        report({"cannot use the board ", path, ": ", lockError()});
    } else {
        // Its size again under the lock: another run may have laid it out.
        if (fstat(descriptor, &status) == 0 && readOrMakeBoard(status.st_size)) {
            void* mapped = mmap(nullptr, boardSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
            if (mapped == MAP_FAILED) {
                report({"cannot map the board ", path, ": ", std::strerror(errno)});
            } else {
                board = static_cast<char*>(mapped);
            }
        }
        // The mapping outlasts the lock, and the descriptor stays open for the locks touchBoard
        // takes and for boardIsAt.
        flock(descriptor, LOCK_UN);
    }
    if (board == nullptr) {
        close(descriptor);
        descriptor = -1;
    }
}

bool boardIsAt(const char* path)
{
    return board != nullptr && isOpenAt(descriptor, path);
}

// True only when the run first meets the pin, with level set to what the board holds: '0', '1', or
// 'x' where no level is known. On false, level is left alone.
bool touchBoard(int pin, char& level)
{
    if (touchedCount == pinsKept) {
        return false;
    }
    for (std::size_t index = 0; index < touchedCount; ++index) {
        if (touched[index].pin == pin) {
            return false;
        }
    }
    char* line = nullptr;
    if (!lockFor(descriptor, LOCK_EX)) {
        report({"cannot keep a pin on the board ", boardPath, ": ", lockError()});
    } else {
        line = lineOfPin(pin);
        flock(descriptor, LOCK_UN);
        if (line == nullptr && !shortOfRoomReported) {
            shortOfRoomReported = true;
            report({"the board ", boardPath, " has no room for more pins; later ones are not kept"});
        }
    }
    // A pin without a line is recorded too, so the lock and the search are not tried again for it.
    touched[touchedCount++] = {pin, line == nullptr ? nullptr : line + levelColumn};
    level = line == nullptr ? 'x' : line[levelColumn];
    return true;
}

void writeBoard(int pin, int value)
{
    // A pin is recorded once at most, so searching from the newest changes only how soon it is
    // found.
    for (std::size_t index = touchedCount; index-- > 0;) {
        if (touched[index].pin == pin) {
            if (touched[index].level != nullptr) {
                *touched[index].level = value != 0 ? '1' : '0';
            }
            return;
        }
    }
}
