// Follows an emulated board's console as QEMU writes it, reads init's reports
// of each line (emulated_pi/init) into the line's results as they come, and
// fails the boot at the first of the kernel's reports that it is not sound
// (console_patterns.cpp), naming the line it came in and the console's line.
//
// Usage: console_reader [-p PID] [-n NAME] [-b BOARD] [-l SECONDS] [-r] CONSOLE LINES FOLDER
//   CONSOLE: the console's file, followed while process PID lives, then read
//   to its end; without -p read to its end as it is ("-": standard input).
//   LINES: the lines the guest runs, one a line; a line that ends with a
//   comment "# console-allows: NAME..." allows those patterns from its begin
//   to the next line's. FOLDER gets run-N.status, .stdout, .stderr and, with
//   -r (the board keeps a record of each line), run-N.record. NAME is what
//   the messages go under, BOARD the board's name and SECONDS each line's
//   limit, for them.
// Each line is named on standard error as it begins and ends. The status is
// 0 once the done line has come after every line's reports, whole and in
// order, and the guest has halted or the console has ended; 1 on a report of
// the kernel's, a set-up that failed, or reports out of order or not whole,
// said on standard error; 3 when the console ends before the done line: then
// standard output says which line did not end ("; line 2 did not end: ...").
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "console_lines.h"
#include "console_patterns.h"

extern char** environ;

namespace {
const char allowMarker[] = "# console-allows:";

struct Options {
    pid_t emulator = 0;
    std::string name = "console_reader";
    std::string board = "emulated board";
    std::string limit = "?";
    bool records = false;
    std::string console;
    std::string folder;
};

// What init has reported of the line under way: each report comes in this
// order, a line's begin after the one before it is whole.
enum class Stage { begun, ended, output, errors, whole };

struct Protocol {
    Options options;
    std::vector<std::string> commands;
    std::vector<unsigned> allowed;  // each line's allowed patterns
    int line = 0;  // the line last begun
    Stage stage = Stage::whole;
    bool timedOut = false;
    std::vector<int> killed;  // at their limit
    bool done = false;
    bool halted = false;
    std::string failure;  // why the boot fails, once it does
    std::string hint;
    // For a word at least every 30 s: when the reader began, the line
    // under way began, and it last said something.
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lineBegan = began;
    mutable std::chrono::steady_clock::time_point said = began;
};

void say(const Protocol& protocol, const std::string& text)
{
    std::cerr << protocol.options.name << ": " << text << '\n';
    protocol.said = std::chrono::steady_clock::now();
}

// What runs and for how long, after 30 s without a word: the boot before
// the first line, a line, or the guest between lines.
void beat(const Protocol& protocol)
{
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const auto now = std::chrono::steady_clock::now();
    if (now - protocol.said < seconds(30)) {
        return;
    }
    const auto sinceBoot = std::to_string(duration_cast<seconds>(now - protocol.began).count());
    if (protocol.line == 0) {
        say(protocol, "still booting the emulated " + protocol.options.board + ", " + sinceBoot + " s so far");
    } else if (protocol.stage == Stage::begun) {
        say(protocol,
            "still running line " + std::to_string(protocol.line) + " of " + std::to_string(protocol.commands.size())
                + ", " + std::to_string(duration_cast<seconds>(now - protocol.lineBegan).count()) + " s so far");
    } else {
        say(protocol, "still running the emulated " + protocol.options.board + ", " + sinceBoot + " s so far");
    }
}

std::string command(const Protocol& protocol, int line)
{
    return protocol.commands[static_cast<std::size_t>(line) - 1];
}

// A line named as it begins: cut at 72 characters, a UTF-8 one kept whole.
std::string shortened(const std::string& text)
{
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xc0) != 0x80 && ++characters > 72) {
            return text.substr(0, at) + " …";
        }
    }
    return text;
}

std::string where(const Protocol& protocol)
{
    if (protocol.done) {
        return "after the last line";
    }
    if (protocol.line == 0) {
        return "before the first line";
    }
    if (protocol.stage == Stage::begun) {
        return "during line " + std::to_string(protocol.line) + " (" + command(protocol, protocol.line) + ")";
    }
    return "after line " + std::to_string(protocol.line);
}

void fail(Protocol& protocol, const std::string& why)
{
    if (protocol.failure.empty()) {
        protocol.failure = why + "; its console: " + protocol.options.console;
    }
}

// The report due next, for a message on one out of order.
std::string due(const Protocol& protocol)
{
    const std::string line = "line " + std::to_string(protocol.line) + "'s ";
    switch (protocol.stage) {
    case Stage::begun:
        return line + "end";
    case Stage::ended:
        return line + "stdout";
    case Stage::output:
        return line + "stderr";
    case Stage::errors:
        return line + "record";
    case Stage::whole:
        break;
    }
    return static_cast<std::size_t>(protocol.line) == protocol.commands.size()
        ? "the done line"
        : "line " + std::to_string(protocol.line + 1) + "'s begin";
}

bool writeFile(Protocol& protocol, const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    file.close();
    if (!file) {
        fail(protocol, "cannot write " + path);
    }
    return static_cast<bool>(file);
}

bool unhex(const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        int value = 0;
        for (std::size_t digit = at; digit < at + 2; ++digit) {
            const char c = hex[digit];
            const int nibble = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (nibble < 0) {
                return false;
            }
            value = value * 16 + nibble;
        }
        bytes.push_back(static_cast<char>(value));
    }
    return true;
}

// gzip's own check: a record that does not decode whole is none.
bool gunzip(const std::string& from, const std::string& to)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, from.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char gzip[] = "gzip";
    char decompress[] = "-dc";
    char* arguments[] = {gzip, decompress, nullptr};
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, gzip, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "N rest" after "@@run ": the line's number and the rest, up to the "@@".
bool runNumber(const std::string& body, int& number, std::string& rest)
{
    const char* digits = body.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(digits, &end, 10);
    if (end == digits || *digits == '-' || *digits == '+' || errno == ERANGE || value > INT_MAX || *end != ' ') {
        return false;
    }
    number = static_cast<int>(value);
    rest = end + 1;
    return true;
}

void outOfOrder(Protocol& protocol, const std::string& report)
{
    fail(protocol, "the console's reports are out of order: " + report + " came where " + due(protocol) + " was due");
}

void runReport(Protocol& protocol, const std::string& record, int number, const std::string& rest)
{
    const std::string stem = protocol.options.folder + "/run-" + std::to_string(number);
    const std::string line = "line " + std::to_string(number);
    const std::string of = " of " + std::to_string(protocol.commands.size());
    const bool current = number == protocol.line;
    if (rest == "begin") {
        if (protocol.stage != Stage::whole || protocol.done || number != protocol.line + 1
            || static_cast<std::size_t>(number) > protocol.commands.size()) {
            outOfOrder(protocol, line + "'s begin");
            return;
        }
        protocol.line = number;
        protocol.stage = Stage::begun;
        protocol.timedOut = false;
        protocol.lineBegan = std::chrono::steady_clock::now();
        say(protocol, line + of + ": " + shortened(command(protocol, number)));
    } else if (rest == "timed out") {
        if (!current || protocol.stage != Stage::begun) {
            outOfOrder(protocol, line + "'s kill at its limit");
            return;
        }
        protocol.timedOut = true;
    } else if (rest.compare(0, 4, "end ") == 0) {
        const std::string status = rest.substr(4);
        char* end = nullptr;
        std::strtol(status.c_str(), &end, 10);
        if (status.empty() || *end != '\0' || status.find_first_not_of("-0123456789") != std::string::npos) {
            fail(protocol, "a report that does not read: " + record.substr(0, 80));
            return;
        }
        if (!current || protocol.stage != Stage::begun) {
            outOfOrder(protocol, line + "'s end");
            return;
        }
        if (!writeFile(protocol, stem + ".status", status + "\n")) {
            return;
        }
        protocol.stage = Stage::ended;
        if (protocol.timedOut && status == "124") {
            protocol.killed.push_back(number);
            say(protocol, line + of + ": status 124, killed at its limit of " + protocol.options.limit + " s");
        } else {
            say(protocol, line + of + ": status " + status);
        }
    } else {
        const std::size_t space = rest.find(' ');
        const std::string kind = rest.substr(0, space);
        const Stage before = kind == "stdout" ? Stage::ended : kind == "stderr" ? Stage::output : Stage::errors;
        if (space == std::string::npos || (kind != "stdout" && kind != "stderr" && kind != "record")) {
            fail(protocol, "a report that does not read: " + record.substr(0, 80));
            return;
        }
        if (!current || protocol.stage != before || (kind == "record" && !protocol.options.records)) {
            outOfOrder(protocol, line + "'s " + kind);
            return;
        }
        std::string bytes;
        if (!unhex(rest.substr(space + 1), bytes)) {
            fail(protocol, line + "'s " + kind + " did not come through whole");
            return;
        }
        if (kind != "record") {
            if (writeFile(protocol, stem + "." + kind, bytes)) {
                protocol.stage = kind == "stdout" ? Stage::output
                    : protocol.options.records    ? Stage::errors
                                                  : Stage::whole;
            }
            return;
        }
        if (!writeFile(protocol, stem + ".record.gz", bytes)) {
            return;
        }
        const bool decoded = gunzip(stem + ".record.gz", stem + ".record");
        std::remove((stem + ".record.gz").c_str());
        if (!decoded) {
            std::remove((stem + ".record").c_str());
            fail(protocol, line + "'s record of the kernel's events did not come through whole");
            return;
        }
        protocol.stage = Stage::whole;
    }
}

void doneReport(Protocol& protocol, const std::string& count)
{
    const std::string lines = std::to_string(protocol.commands.size());
    if (count != lines) {
        fail(protocol, "the done line counts " + count + " lines, of " + lines);
    } else if (protocol.done || protocol.stage != Stage::whole
        || static_cast<std::size_t>(protocol.line) != protocol.commands.size()) {
        outOfOrder(protocol, "the done line");
    } else {
        protocol.done = true;
    }
}

void report(Protocol& protocol, const std::string& record)
{
    const std::string body = record.substr(2, record.size() - 4);
    if (body.compare(0, 4, "run ") == 0) {
        int number = 0;
        std::string rest;
        if (!runNumber(body.substr(4), number, rest)) {
            fail(protocol, "a report that does not read: " + record.substr(0, 80));
            return;
        }
        runReport(protocol, record, number, rest);
    } else if (body.compare(0, 5, "done ") == 0) {
        doneReport(protocol, body.substr(5));
    } else if (body.compare(0, 15, "set-up failed: ") == 0) {
        fail(protocol,
            "the guest's set-up of the " + protocol.options.board + " failed (" + body.substr(15)
                + ") before any line ran");
    }
}

void take(Protocol& protocol, const ConsolePiece& piece)
{
    const std::string& text = piece.text;
    if (!piece.kernel && text.size() >= 4 && text.compare(0, 2, "@@") == 0
        && text.compare(text.size() - 2, 2, "@@") == 0) {
        report(protocol, text);
        return;
    }
    const bool lineAllows = protocol.line > 0 && !protocol.done;
    const unsigned allowed = lineAllows ? protocol.allowed[static_cast<std::size_t>(protocol.line) - 1] : 0;
    if (const ConsolePattern* trouble = consoleTrouble(text, allowed)) {
        fail(protocol, std::string("the kernel reported ") + trouble->what + " " + where(protocol) + ": " + text);
        protocol.hint
            = std::string("a line that plants it on purpose ends with \"") + allowMarker + " " + trouble->name + "\"";
        return;
    }
    if (protocol.done && piece.kernel
        && (text.find("reboot: System halted") != std::string::npos
            || text.find("reboot: Power down") != std::string::npos)) {
        protocol.halted = true;
    }
}

// The patterns a line allows, from its closing comment; false on a name
// that is none of them.
bool allowedBy(const std::string& line, unsigned& allowed, std::string& unknown)
{
    allowed = 0;
    const std::size_t at = line.rfind(allowMarker);
    if (at == std::string::npos || (at > 0 && line[at - 1] != ' ' && line[at - 1] != '\t')) {
        return true;
    }
    std::istringstream names(line.substr(at + sizeof allowMarker - 1));
    std::string name;
    while (names >> name) {
        const unsigned bit = consolePatternBit(name);
        if (bit == 0) {
            unknown = name;
            return false;
        }
        allowed |= bit;
    }
    return true;
}

bool alive(pid_t process)
{
    if (kill(process, 0) != 0 && errno != EPERM) {
        return false;
    }
    // A zombie, not yet reaped, is gone as far as its output goes.
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t name = text.rfind(')');
    return name == std::string::npos || name + 2 >= text.size() || text[name + 2] != 'Z';
}

bool parse(int argc, char* argv[], Options& options, std::string& lines)
{
    int option = 0;
    while ((option = getopt(argc, argv, "p:n:b:l:r")) != -1) {
        switch (option) {
        case 'p':
            options.emulator = static_cast<pid_t>(std::strtol(optarg, nullptr, 10));
            if (options.emulator <= 0) {
                return false;
            }
            break;
        case 'n':
            options.name = optarg;
            break;
        case 'b':
            options.board = optarg;
            break;
        case 'l':
            options.limit = optarg;
            break;
        case 'r':
            options.records = true;
            break;
        default:
            return false;
        }
    }
    if (argc - optind != 3) {
        return false;
    }
    options.console = argv[optind];
    lines = argv[optind + 1];
    options.folder = argv[optind + 2];
    return true;
}

// Reads until the guest has halted, the boot has failed, or the console has
// ended: at its end while the emulator lives, again a little later.
void follow(Protocol& protocol, int console)
{
    ConsoleLines lines;
    std::vector<ConsolePiece> pieces;
    char buffer[1 << 16];
    bool last = protocol.options.emulator == 0;
    while (protocol.failure.empty() && !protocol.halted) {
        const ssize_t got = read(console, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            fail(protocol, std::string("cannot read the console: ") + std::strerror(errno));
            return;
        }
        if (got > 0) {
            pieces.clear();
            readConsole(lines, buffer, static_cast<std::size_t>(got), pieces);
            for (const ConsolePiece& piece : pieces) {
                take(protocol, piece);
                if (!protocol.failure.empty() || protocol.halted) {
                    return;
                }
            }
            beat(protocol);
            continue;
        }
        if (last) {
            break;
        }
        // Whatever it wrote before it ended is in the file by now: one more
        // read to the end.
        if (!alive(protocol.options.emulator)) {
            last = true;
            continue;
        }
        beat(protocol);
        const timespec pause{0, 20000000L};
        nanosleep(&pause, nullptr);
    }
    // A message the console's end cut off is still the kernel's.
    if (protocol.failure.empty() && consoleCutShort(lines) && lines.physical.find('[') != std::string::npos) {
        pieces.clear();
        readConsole(lines, "\n", 1, pieces);
        for (const ConsolePiece& piece : pieces) {
            if (piece.kernel) {
                take(protocol, piece);
            }
        }
    }
}
}  // namespace

int main(int argc, char* argv[])
{
    Protocol protocol;
    std::string linesPath;
    if (!parse(argc, argv, protocol.options, linesPath)) {
        std::cerr << "usage: console_reader [-p PID] [-n NAME] [-b BOARD] [-l SECONDS] [-r] CONSOLE LINES FOLDER\n";
        return 2;
    }
    std::ifstream linesFile(linesPath);
    if (!linesFile) {
        say(protocol, "cannot read the lines " + linesPath);
        return 1;
    }
    for (std::string line; std::getline(linesFile, line);) {
        unsigned allowed = 0;
        std::string unknown;
        if (!allowedBy(line, allowed, unknown)) {
            std::string why = "line " + std::to_string(protocol.commands.size() + 1) + " allows \"" + unknown;
            why += "\", which is no pattern of the console's (" + consolePatternNames() + "): ";
            say(protocol, why + line);
            return 1;
        }
        protocol.commands.push_back(line);
        protocol.allowed.push_back(allowed);
    }
    const int console
        = protocol.options.console == "-" ? STDIN_FILENO : open(protocol.options.console.c_str(), O_RDONLY);
    if (console < 0) {
        say(protocol, "cannot read the console " + protocol.options.console);
        return 1;
    }
    follow(protocol, console);
    if (!protocol.failure.empty()) {
        say(protocol, protocol.failure + (protocol.hint.empty() ? "" : "; " + protocol.hint));
        return 1;
    }
    if (!protocol.done) {
        if (protocol.line > 0 && protocol.stage == Stage::begun) {
            std::cout << "; line " << protocol.line << " did not end: " << command(protocol, protocol.line) << '\n';
        }
        return 3;
    }
    if (!protocol.killed.empty()) {
        std::string numbers;
        for (const int number : protocol.killed) {
            numbers += (numbers.empty() ? "" : " ") + std::to_string(number);
        }
        say(protocol,
            "line(s) " + numbers + " ran past the limit of " + protocol.options.limit
                + " s of the guest's clock, and were killed (status 124)");
    }
    return 0;
}
