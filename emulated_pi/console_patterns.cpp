#include "console_patterns.h"

#include <cstddef>
#include <cstring>

namespace {
constexpr ConsolePattern patterns[] = {{"oops", "a fault"}, {"bug", "a fault"}, {"panic", "a fault"},
    {"unable-to-handle", "a fault"}, {"warning", "a warning"}, {"hung-task", "a blocked task"},
    {"rcu-stall", "an RCU stall"}, {"call-trace", "a call trace"}};
constexpr std::size_t patternCount = sizeof patterns / sizeof patterns[0];

// A pattern's words on the console, and what must follow them on the same
// line, if anything. A hung task is "INFO: task NAME:PID blocked for more
// than N seconds."; older kernels say "INFO: rcu_sched detected stalls", newer
// ones "rcu: INFO: ...". arm64 and ARM say "Call trace:", x86 "Call Trace:".
struct Words {
    std::size_t pattern;
    const char* first;
    const char* then;
};
constexpr Words words[] = {{0, "Oops", nullptr}, {1, "BUG:", nullptr}, {1, "kernel BUG at", nullptr},
    {2, "Kernel panic", nullptr}, {3, "Unable to handle", nullptr}, {4, "WARNING:", nullptr},
    {5, "INFO: task ", " blocked"}, {6, "rcu: INFO:", nullptr}, {6, "INFO: rcu_", "stall"}, {7, "Call trace:", nullptr},
    {7, "Call Trace:", nullptr}};
}  // namespace

const ConsolePattern* consoleTrouble(const std::string& text, unsigned allowed)
{
    for (const Words& each : words) {
        if ((allowed & (1U << each.pattern)) != 0) {
            continue;
        }
        const std::size_t at = text.find(each.first);
        if (at != std::string::npos
            && (each.then == nullptr || text.find(each.then, at + std::strlen(each.first)) != std::string::npos)) {
            return &patterns[each.pattern];
        }
    }
    return nullptr;
}

unsigned consolePatternBit(const std::string& name)
{
    for (std::size_t index = 0; index < patternCount; ++index) {
        if (name == patterns[index].name) {
            return 1U << index;
        }
    }
    return 0;
}

std::string consolePatternNames()
{
    std::string names;
    for (const ConsolePattern& pattern : patterns) {
        names += (names.empty() ? "" : ", ") + std::string(pattern.name);
    }
    return names;
}
