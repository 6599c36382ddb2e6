#include "board/board.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board/pin_limit.h"
#include "process/decimal.h"
#include "process/descriptors.h"
#include "process/file_lock.h"
#include "process/write_signals.h"
#include "records/report.h"

char* simulatedBoard::mapped = nullptr;

namespace {
char*& board = simulatedBoard::mapped;
constexpr char header[] = "gpio_sim board\n";
constexpr std::size_t headerSize = sizeof header - 1;
constexpr std::size_t lineSize = 16;
constexpr std::size_t boardSize = headerSize + lineSize * pinsKept;
constexpr std::size_t levelColumn = 14;

struct TouchedPin {
    int pin;
    char* level;  // in the mapped file; null for a pin the board has no room for
};

const char* boardPath = nullptr;
int descriptor = -1;
TouchedPin touched[pinsKept];
std::size_t touchedCount = 0;
bool shortOfRoomReported = false;
// One second of waiting on the board's lock for the whole run.
int lockWaitLeft = 1000;
volatile std::sig_atomic_t cutShort = 0;
struct sigaction busErrorBefore {};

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

bool readLine(const char* line, int& pin)
{
    std::size_t column = 0;
    while (column < levelColumn - 1 && line[column] == ' ') {
        ++column;
    }
    const bool negative = line[column] == '-';
    column += negative ? 1 : 0;
    if (column == levelColumn - 1) {
        return false;
    }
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
    int pins[pinsKept];
    std::size_t pinCount = 0;
    for (std::size_t index = 0; index < pinsKept; ++index) {
        int pin = 0;
        if (isFree(lineAt(content, index))) {
            continue;
        }
        // A pin listed twice would have a line that is never written.
        if (!readLine(lineAt(content, index), pin) || std::find(pins, pins + pinCount, pin) != pins + pinCount) {
            return false;
        }
        pins[pinCount++] = pin;
    }
    return true;
}

void putFreeLine(char* line)
{
    std::memset(line, ' ', lineSize - 1);
    line[lineSize - 1] = '\n';
}

bool writeWhole(const char* content)
{
    std::size_t written = 0;
    const HeldSignals held = holdWriteSignals();
    while (written < boardSize) {
        const ssize_t result = pwrite(descriptor, content + written, boardSize - written, static_cast<off_t>(written));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            break;
        }
        written += static_cast<std::size_t>(result);
    }
    const int error = errno;
    if (written < boardSize) {
        // Empty again, for the next run to lay out, rather than half a board
        // that every later run refuses.
        truncateTo(descriptor, 0);
    }
    releaseWriteSignals(held);
    errno = error;
    return written == boardSize;
}

bool readOrMakeBoard(off_t size)
{
    char content[boardSize];
    if (size == 0) {
        std::memcpy(content, header, headerSize);
        for (std::size_t index = 0; index < pinsKept; ++index) {
            putFreeLine(lineAt(content, index));
        }
        if (!writeWhole(content)) {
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
        char number[24];
        const std::string_view text = decimal(number, pin);
        char made[lineSize];
        putFreeLine(made);
        std::memcpy(made + levelColumn - 1 - text.size(), text.data(), text.size());
        made[levelColumn] = 'x';
        std::memcpy(freeLine, made, lineSize);
    }
    return freeLine;
}

const char* lockError()
{
    return errno == EWOULDBLOCK ? "another process has held it locked for a second" : std::strerror(errno);
}

// The rest of the run goes on without a board.
void leaveBoard()
{
    if (board != nullptr) {
        munmap(board, boardSize);
        board = nullptr;
    }
    close(descriptor);
    descriptor = -1;
}

// Another process cut the file short under the mapping: memory of the
// run's own takes its place, so that the store that faulted goes there and
// the run is told at the end of the call. Known by the address, or by the
// file's size where the address is not told (qemu-user gives the program
// counter). A fault anywhere else goes back to whoever had it before, and
// recurs there.
void onBusError(int signal, siginfo_t* info, void*)
{
    // Only the kernel's own, a fault, has an address; one sent by a process
    // (kill, sigqueue) is never the board's.
    const bool fault = info->si_code > 0;
    const char* address = static_cast<const char*>(info->si_addr);
    struct stat status {};
    const bool ours = fault && board != nullptr && cutShort == 0
        && ((address >= board && address < board + boardSize)
            || (fstat(descriptor, &status) == 0 && status.st_size < static_cast<off_t>(boardSize)));
    if (ours
        && mmap(board, boardSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
            != MAP_FAILED) {
        cutShort = 1;
        return;
    }
    // The access that faulted, run again, goes to whoever had the signal
    // before; a sent one must be sent again, or it is lost.
    sigaction(SIGBUS, &busErrorBefore, nullptr);
    if (!fault) {
        raise(signal);
    }
}

void guardMapping()
{
    struct sigaction guard {};
    guard.sa_sigaction = onBusError;
    guard.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&guard.sa_mask);
    sigaction(SIGBUS, &guard, &busErrorBefore);
}

bool stillWhole()
{
    if (cutShort == 0) {
        return true;
    }
    report({"the board ", boardPath, " was changed under the run"});
    leaveBoard();
    return false;
}

bool mapBoard()
{
    // Claimed for the run; a trace being written there holds it already.
    if (flock(descriptor, LOCK_SH | LOCK_NB) != 0) {
        report({"cannot use the board ", boardPath, ": ",
            errno == EWOULDBLOCK ? "another run is writing it" : std::strerror(errno)});
        return false;
    }
    struct stat status {};
    // A new board is laid out under a write lock; a laid-out one is read
    // under a read lock, which lets runs start side by side.
    const short type = fstat(descriptor, &status) == 0 && status.st_size == 0 ? F_WRLCK : F_RDLCK;
    if (!fileLockWithin(descriptor, type, lockWaitLeft)) {
        report({"cannot use the board ", boardPath, ": ", lockError()});
        return false;
    }
    // Its size again under the lock: another run may have laid it out.
    bool usable = fstat(descriptor, &status) == 0 && (type == F_WRLCK || status.st_size != 0)
        && readOrMakeBoard(status.st_size);
    if (usable) {
        void* mapping = mmap(nullptr, boardSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
        if (mapping == MAP_FAILED) {
            report({"cannot map the board ", boardPath, ": ", std::strerror(errno)});
            usable = false;
        } else {
            board = static_cast<char*>(mapping);
            guardMapping();
        }
    } else if (type == F_RDLCK && status.st_size == 0) {
        report({"the board ", boardPath, " was changed under the run"});
    }
    fileUnlock(descriptor);
    return usable;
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
        leaveBoard();
    } else if (!mapBoard()) {
        leaveBoard();
    }
}

bool boardIsAt(const char* path)
{
    return board != nullptr && isOpenAt(descriptor, path);
}

bool simulatedBoard::takeLineOfPin(int pin, char& level)
{
    if (touchedCount == pinsKept) {
        return false;
    }
    for (std::size_t index = 0; index < touchedCount; ++index) {
        if (touched[index].pin == pin) {
            return false;
        }
    }
    if (!fileLockWithin(descriptor, F_WRLCK, lockWaitLeft)) {
        report({"cannot use the board ", boardPath, ": ", lockError()});
        leaveBoard();
        return false;
    }
    char* line = lineOfPin(pin);
    fileUnlock(descriptor);
    if (!stillWhole()) {
        return false;
    }
    if (line == nullptr && !shortOfRoomReported) {
        shortOfRoomReported = true;
        report({"the board ", boardPath, " has no room for more pins; later ones are not kept"});
    }
    touched[touchedCount++] = {pin, line == nullptr ? nullptr : line + levelColumn};
    level = line == nullptr ? 'x' : line[levelColumn];
    return true;
}

void simulatedBoard::setLevelOfPin(int pin, int value)
{
    for (std::size_t index = touchedCount; index-- > 0;) {
        if (touched[index].pin == pin) {
            if (touched[index].level != nullptr) {
                *touched[index].level = value != 0 ? '1' : '0';
                stillWhole();
            }
            return;
        }
    }
}
