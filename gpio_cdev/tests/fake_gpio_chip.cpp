// Takes the place of the C library's open, ioctl and close for the fake
// chip's paths and descriptors; everything else, locks on the node too,
// goes to the kernel as is. Built with the layer's own sendbits_abi, the
// definitions below get the names the layer calls: open64 and
// __ioctl_time64 on a 32-bit target.
#undef _FORTIFY_SOURCE
#include "fake_gpio_chip.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fake_gpio_chip {
namespace {
    constexpr int lineCount = 54;
    Line lines[lineCount];
    // Both are real descriptors, so the kernel gives their numbers to no other file while they are
    // open; -1 means closed. There is one request at most.
    int chipDescriptor = -1;
    int requestDescriptor = -1;
    unsigned requestOffsets[GPIO_V2_LINES_MAX];
    unsigned requestLines = 0;
    // Set when a request reaches the line and kept after its release; it decides which lines the
    // report lists.
    bool everRequested[lineCount];
    bool held[lineCount];
    bool givenBackLocked[lineCount];  // by a close with the node locked
    // One planned failure at a time; a request of 0 stands for none.
    unsigned long failingRequest = 0;
    int failingCount = 0;
    int failingError = 0;
    int callsOfFailing = 0;
    const char* reportPath = nullptr;
    const char* nodePath = nullptr;
    // Chips of other labels at the lower numbers, the fake's after them.
    constexpr int mostOtherChips = 8;
    const char* otherLabels[mostOtherChips];
    int otherDescriptors[mostOtherChips];
    int otherCount = 0;
    constexpr int mostNodes = 64;
    // By chip number, the errno its open fails with, or 0.
    int openErrors[mostNodes];
    const char* ownLabel = "pinctrl-bcm2835";
    // Each line's levels as an output; a run writes a few hundred at most.
    constexpr int mostLevels = 4096;
    char history[lineCount][mostLevels + 1];
    int historyLength[lineCount];

    // A level is recorded even when it repeats the last one, so two writes of 0 give "00". Once
    // the history is full the line still changes, but the string grows no more.
    void setLevel(int offset, int level)
    {
        lines[offset].level = level;
        if (historyLength[offset] < mostLevels) {
            history[offset][historyLength[offset]++] = level != 0 ? '1' : '0';
            history[offset][historyLength[offset]] = '\0';
        }
    }

    // Closed chips keep -1 here, so without the check on descriptor a close(-1) would match one of
    // them.
    int otherChipOf(int descriptor)
    {
        for (int chip = 0; chip < otherCount; ++chip) {
            if (descriptor >= 0 && otherDescriptors[chip] == descriptor) {
                return chip;
            }
        }
        return -1;
    }

    // The kernel's call for a 64-bit struct flock, as the layer's own.
#ifdef SYS_fcntl64
    constexpr long fcntlCall = SYS_fcntl64;
#else
    constexpr long fcntlCall = SYS_fcntl;
#endif

    // Files of any size, as the C library's open64 opens them.
    int realOpen(const char* path, int flags, mode_t mode)
    {
        // By system call, since open in this program is the definition below, which itself comes
        // here.
        return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags | O_LARGEFILE, mode));
    }

    // Runs as an exit handler. The file is made even when no line was asked for, and then stays
    // empty. "held" is looked at first, as givenBackLocked may date from an earlier request of the
    // same line.
    void report()
    {
        FILE* file = std::fopen(reportPath, "w");
        if (file == nullptr) {
            return;
        }
        for (int offset = 0; offset < lineCount; ++offset) {
            if (everRequested[offset]) {
                std::fprintf(file, "%d %s %d %s\n", offset, lines[offset].output ? "output" : "input",
                    lines[offset].level,
                    held[offset]                  ? "held"
                        : givenBackLocked[offset] ? "given back locked"
                                                  : "free");
            }
        }
        std::fclose(file);
    }

    // Only calls of the planned request are counted, and just one of them fails: with a count of 3
    // the first two pass, the third fails and the fourth passes again. A count of 0 is never met,
    // as the counter is raised before it is compared.
    bool fails(unsigned long request)
    {
        if (request != failingRequest || ++callsOfFailing != failingCount) {
            return false;
        }
        errno = failingError;
        return true;
    }

    // A line counts as used through a consumer the test gave it or through this process's own
    // request; the test's name wins, and a line held without one shows "sendbits".
    int lineInfo(gpio_v2_line_info* info)
    {
        if (info->offset >= lineCount) {
            errno = EINVAL;
            return -1;
        }
        const Line& state = lines[info->offset];
        const bool used = state.consumer != nullptr || held[info->offset];
        info->flags
            = (state.output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT) | (used ? GPIO_V2_LINE_FLAG_USED : 0);
        std::snprintf(info->consumer, sizeof info->consumer, "%s",
            state.consumer != nullptr ? state.consumer
                : held[info->offset]  ? "sendbits"
                                      : "");
        return 0;
    }

    // As the kernel sets a line: the attribute that names it, else the config's
    // own flags; flags of 0 leave the direction as it is.
    void configure(const gpio_v2_line_config& config)
    {
        for (unsigned bit = 0; bit < requestLines; ++bit) {
            __u64 flags = config.flags;
            bool levelGiven = false;
            int level = 0;
            for (unsigned index = 0; index < config.num_attrs; ++index) {
                const gpio_v2_line_config_attribute& attribute = config.attrs[index];
                if ((attribute.mask >> bit & 1) == 0) {
                    continue;
                }
                if (attribute.attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS) {
                    flags = attribute.attr.flags;
                } else if (attribute.attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES) {
                    levelGiven = true;
                    level = static_cast<int>(attribute.attr.values >> bit & 1);
                }
            }
            Line& state = lines[requestOffsets[bit]];
            if ((flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0) {
                state.output = true;
                // An output configured without a level goes to 0. Either way the level joins the
                // line's history, so setting a line up adds its first character.
                setLevel(static_cast<int>(requestOffsets[bit]), levelGiven ? level : 0);
            } else if ((flags & GPIO_V2_LINE_FLAG_INPUT) != 0) {
                state.output = false;
            }
        }
    }

    // As the kernel takes a request's lines, one by one: at a busy one it frees
    // those before it, which the BCM2835's driver makes inputs.
    int requestLinesOf(gpio_v2_line_request* request)
    {
        // A second request is refused while the first is open, because its offsets and descriptor
        // are kept only once.
        if (requestDescriptor >= 0 || request->num_lines == 0 || request->num_lines > GPIO_V2_LINES_MAX) {
            errno = EINVAL;
            return -1;
        }
        for (unsigned index = 0; index < request->num_lines; ++index) {
            const unsigned offset = request->offsets[index];
            // The range is checked first, as the offset then indexes the arrays. With 17 free and
            // 18 busy, 17 is left an input and the call fails with EBUSY.
            if (offset >= lineCount || lines[offset].consumer != nullptr || held[offset]) {
                for (unsigned taken = 0; taken < index; ++taken) {
                    lines[request->offsets[taken]].output = false;
                }
                errno = offset >= lineCount ? EINVAL : EBUSY;
                return -1;
            }
            // Marked before the later lines are looked at, so a request refused at 18 still puts
            // 17 in the report. An empty report therefore shows that no request got as far as
            // taking a line.
            everRequested[offset] = true;
        }
        // The count and offsets must be in place before configure, which finds the lines through
        // them.
        requestLines = request->num_lines;
        for (unsigned index = 0; index < requestLines; ++index) {
            requestOffsets[index] = request->offsets[index];
            held[request->offsets[index]] = true;
        }
        configure(request->config);
        requestDescriptor = realOpen("/dev/null", O_RDWR | O_CLOEXEC, 0);
        request->fd = requestDescriptor;
        return 0;
    }

    int values(gpio_v2_line_values* values, bool set)
    {
        for (unsigned bit = 0; bit < requestLines; ++bit) {
            if ((values->mask >> bit & 1) == 0) {
                continue;
            }
            Line& state = lines[requestOffsets[bit]];
            if (!set) {
                values->bits = state.level != 0 ? values->bits | 1ULL << bit : values->bits & ~(1ULL << bit);
            } else if (state.output) {
                setLevel(static_cast<int>(requestOffsets[bit]), static_cast<int>(values->bits >> bit & 1));
            } else {
                errno = EPERM;
                return -1;
            }
        }
        return 0;
    }

    int chipCall(unsigned long request, void* argument)
    {
        // Ahead of the switch, so a planned failure changes no line.
        if (fails(request)) {
            return -1;
        }
        switch (request) {
        case GPIO_GET_CHIPINFO_IOCTL: {
            auto* info = static_cast<gpiochip_info*>(argument);
            *info = {};
            std::strcpy(info->name, "gpiochip0");
            std::snprintf(info->label, sizeof info->label, "%s", ownLabel);
            info->lines = lineCount;
            return 0;
        }
        case GPIO_V2_GET_LINEINFO_IOCTL:
            return lineInfo(static_cast<gpio_v2_line_info*>(argument));
        case GPIO_V2_GET_LINE_IOCTL:
            return requestLinesOf(static_cast<gpio_v2_line_request*>(argument));
        default:
            errno = ENOTTY;
            return -1;
        }
    }

    int requestCall(unsigned long request, void* argument)
    {
        if (fails(request)) {
            return -1;
        }
        switch (request) {
        case GPIO_V2_LINE_GET_VALUES_IOCTL:
            return values(static_cast<gpio_v2_line_values*>(argument), false);
        case GPIO_V2_LINE_SET_VALUES_IOCTL:
            return values(static_cast<gpio_v2_line_values*>(argument), true);
        case GPIO_V2_LINE_SET_CONFIG_IOCTL:
            configure(*static_cast<gpio_v2_line_config*>(argument));
            return 0;
        default:
            errno = ENOTTY;
            return -1;
        }
    }
}  // namespace

// Keeps the pointer, not a copy of the path, and leaves the descriptors as they are, so it belongs
// before the chip is opened. It also drops the report's path and any planned failure, which have
// to be set after it.
void reset(const char* chipFile)
{
    nodePath = chipFile;
    otherCount = 0;
    for (int offset = 0; offset < lineCount; ++offset) {
        lines[offset] = {false, 0, nullptr};
        everRequested[offset] = false;
        held[offset] = false;
        givenBackLocked[offset] = false;
        history[offset][0] = '\0';
        historyLength[offset] = 0;
    }
    std::fill(std::begin(openErrors), std::end(openErrors), 0);
    ownLabel = "pinctrl-bcm2835";
    failingRequest = 0;
    callsOfFailing = 0;
    reportPath = nullptr;
}

// A reference to the live state: what a test writes through it counts from the next call on. The
// offset is not checked and must be 0 to 53.
Line& line(int offset)
{
    return lines[offset];
}

bool heldNow(int offset)
{
    return held[offset];
}

// Asked by another process: a process's record locks on a file go at the
// first close of any of its descriptors of it, so this one must not open
// the node itself.
bool nodeLocked()
{
    // A forked child does not inherit its parent's record locks, so it meets them as another
    // process would. Its exit status carries the answer, 0 for locked.
    const pid_t asker = fork();
    if (asker == 0) {
        const int other = realOpen(nodePath, O_RDWR | O_CLOEXEC, 0);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 0;
        range.l_len = 1;
        // F_GETLK sets l_type to F_UNLCK when nothing stands in the way, and otherwise describes
        // the lock that does. _exit skips the exit handlers the child inherited; report among them
        // would write the file too early.
        _exit(other >= 0 && syscall(fcntlCall, other, F_GETLK, &range) == 0 && range.l_type != F_UNLCK ? 0 : 1);
    }
    int status = 0;
    // A fork, wait or open that fails counts as not locked.
    return asker > 0 && waitpid(asker, &status, 0) == asker && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void failCall(unsigned long request, int count, int error)
{
    failingRequest = request;
    failingCount = count;
    failingError = error;
    callsOfFailing = 0;
}

// Only noted here; the handler is registered when the chip is opened, so a process that never
// opens it writes no report.
void reportAtExit(const char* path)
{
    reportPath = path;
}

// Labels beyond the eighth are dropped. The strings are not copied and must last as long as the
// chips are in use.
void otherChipsFirst(const char* const* labels, int count)
{
    otherCount = count < mostOtherChips ? count : mostOtherChips;
    for (int chip = 0; chip < otherCount; ++chip) {
        otherLabels[chip] = labels[chip];
        otherDescriptors[chip] = -1;
    }
}

int otherChipsOpen()
{
    int count = 0;
    for (int chip = 0; chip < otherCount; ++chip) {
        count += otherDescriptors[chip] >= 0 ? 1 : 0;
    }
    return count;
}

void openFails(int number, int error)
{
    if (number >= 0 && number < mostNodes) {
        openErrors[number] = error;
    }
}

void label(const char* name)
{
    ownLabel = name;
}

// The live buffer, which grows with later writes and is emptied by a reset.
const char* levels(int offset)
{
    return history[offset];
}
}  // namespace fake_gpio_chip

using namespace fake_gpio_chip;

extern "C" {
int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (std::strncmp(path, "/dev/gpiochip", 13) != 0) {
        return realOpen(path, flags, mode);
    }
    char* end = nullptr;
    const long number = std::strtol(path + 13, &end, 10);
    // With two other chips, 0 and 1 are theirs, 2 is the fake's own and 3 does not exist. A path
    // with no number, or with anything after it, is refused as well.
    if (end == path + 13 || *end != '\0' || number < 0 || number > otherCount) {
        errno = ENOENT;
        return -1;
    }
    if (number < mostNodes && openErrors[number] != 0) {
        errno = openErrors[number];
        return -1;
    }
    if (number < otherCount) {
        otherDescriptors[number] = realOpen("/dev/null", flags, 0);
        return otherDescriptors[number];
    }
    // Opens the test's own file, so the kernel's locks work on the descriptor, and a missing file
    // makes the open fail with the kernel's errno.
    chipDescriptor = realOpen(nodePath, flags, 0);
    if (chipDescriptor < 0) {
        return -1;
    }
    // Registered once, however often the chip is opened. Exit handlers run in reverse order, so
    // one registered after this open can still close the request before the report is written.
    static bool reporting = false;
    if (!reporting && reportPath != nullptr) {
        reporting = true;
        std::atexit(report);
    }
    return chipDescriptor;
}

int ioctl(int descriptor, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    // The check for 0 or more keeps a descriptor of -1 from matching a chip that is closed.
    if (descriptor >= 0 && descriptor == chipDescriptor) {
        return chipCall(request, argument);
    }
    if (descriptor >= 0 && descriptor == requestDescriptor) {
        return requestCall(request, argument);
    }
    const int other = otherChipOf(descriptor);
    if (other >= 0) {
        if (request != GPIO_GET_CHIPINFO_IOCTL) {
            errno = ENOTTY;
            return -1;
        }
        auto* info = static_cast<gpiochip_info*>(argument);
        *info = {};
        std::snprintf(info->name, sizeof info->name, "gpiochip%d", other);
        std::snprintf(info->label, sizeof info->label, "%s", otherLabels[other]);
        info->lines = 8;
        return 0;
    }
    return static_cast<int>(syscall(SYS_ioctl, descriptor, request, argument));
}

// Released lines stay as they were set: what the kernel does then is its own.
int close(int descriptor)
{
    if (descriptor >= 0 && descriptor == requestDescriptor) {
        // Asked before the descriptor goes, to record whether the node was locked at the moment
        // the lines were given back. Closing the chip's descriptor first would already have
        // dropped this process's record locks on the node.
        const bool locked = nodeLocked();
        for (unsigned index = 0; index < requestLines; ++index) {
            held[requestOffsets[index]] = false;
            givenBackLocked[requestOffsets[index]] = locked;
        }
        requestDescriptor = -1;
    } else if (descriptor >= 0 && descriptor == chipDescriptor) {
        chipDescriptor = -1;
    } else if (otherChipOf(descriptor) >= 0) {
        otherDescriptors[otherChipOf(descriptor)] = -1;
    }
    return static_cast<int>(syscall(SYS_close, descriptor));
}
}
