// How a record's path is opened, checked and claimed.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "process/descriptors.h"
#include "process/file_lock.h"
#include "records/record.h"
#include "records/report.h"

namespace {
// Ends the run that renames a waveform over a file, should another be at
// the same step: it holds its claim for microseconds.
constexpr int renamingMilliseconds = 20;
constexpr char uniqueSuffix[] = ".XXXXXX";
constexpr std::size_t uniqueSuffixSize = sizeof uniqueSuffix - 1;

// "<directory>/<name>.XXXXXX", made a new file; name is cut so that neither
// the file's name nor its path grows too long for the system.
bool createUnique(Record& record, char (&path)[4096], const char* directory, std::string_view name, const char* action)
{
    const std::size_t directorySize = std::strlen(directory);
    const std::size_t fixed = directorySize + 1 + uniqueSuffixSize;
    if (fixed + 1 >= sizeof path) {
        errno = ENAMETOOLONG;
        failRecord(record, action);
        return false;
    }
    name = name.substr(0, std::min({name.size(), std::size_t{NAME_MAX} - uniqueSuffixSize, sizeof path - 1 - fixed}));
    std::snprintf(path, sizeof path, "%s/%.*s%s", directory, static_cast<int>(name.size()), name.data(), uniqueSuffix);
    record.descriptor = aboveStandard(mkostemp(path, O_CLOEXEC));
    if (record.descriptor < 0) {
        failRecord(record, action);
        return false;
    }
    return true;
}

// The program's own standard output or error, shared rather than opened
// anew: written at its current end, as the program's own lines are.
bool shareStandardOutput(Record& record, const char* path)
{
    const int standard = standardOutputAt(path);
    if (standard < 0) {
        return false;
    }
    record.descriptor = fcntl(standard, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (record.descriptor < 0) {
        failRecord(record, "open");
    }
    record.stream = true;
    return true;
}
}  // namespace

const char* directoryOf(const char* path, char (&buffer)[4096])
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        return ".";
    }
    if (slash == path) {
        return "/";
    }
    const auto length = std::min(static_cast<std::size_t>(slash - path), sizeof buffer - 1);
    std::memcpy(buffer, path, length);
    buffer[length] = '\0';
    return buffer;
}

bool openRecord(Record& record, const char* path)
{
    record.name = path;
    if (!shareStandardOutput(record, path)) {
        // Without O_NONBLOCK, opening a FIFO that no one reads would never return.
        record.descriptor = openAboveStandard(path, O_WRONLY | O_CREAT | O_NONBLOCK, 0666);
        if (record.descriptor < 0) {
            failRecord(record, "open");
            return false;
        }
        struct stat status {};
        fstat(record.descriptor, &status);
        record.stream = !S_ISREG(status.st_mode);
    }
    if (record.descriptor < 0) {
        return false;
    }
    record.reportLater = record.reportAtClose = record.stream;
    if (!record.stream) {
        // Not truncated on opening: a run still writing it keeps its lines,
        // and one holding it as its board keeps its board.
        if (flock(record.descriptor, LOCK_EX | LOCK_NB) != 0) {
            report({"cannot write ", record.kind, " ", path, ": another run is writing it"});
            close(record.descriptor);
            record.descriptor = -1;
            record.failed = true;
            return false;
        }
        if (ftruncate(record.descriptor, 0) != 0) {
            failRecord(record, "truncate");
        }
    }
    prepareRing(record);
    writeInBackground(record);
    return true;
}

bool openStreamIfAny(Record& record, const char* path)
{
    record.name = path;
    if (shareStandardOutput(record, path)) {
        return true;
    }
    struct stat status {};
    if (stat(path, &status) != 0 || S_ISREG(status.st_mode)) {
        return false;
    }
    record.stream = true;
    record.descriptor = openAboveStandard(path, O_WRONLY | O_NONBLOCK);
    if (record.descriptor < 0) {
        failRecord(record, "open");
    }
    return true;
}

bool openScratch(Record& record, const char* forPath)
{
    const char* directory = std::getenv("TMPDIR");
    record.name = forPath;
    record.scratchDirectory = directory != nullptr && *directory != '\0' ? directory : "/tmp";
    record.reportLater = true;
    char path[4096];
    if (!createUnique(record, path, record.scratchDirectory, "gpio_sim", "create")) {
        return false;
    }
    unlink(path);
    prepareRing(record);
    writeInBackground(record);
    return true;
}

bool openReplacement(Record& record, const char* path, char (&temporaryPath)[4096])
{
    record.name = path;
    record.reportLater = true;
    char directory[4096];
    const char* slash = std::strrchr(path, '/');
    char hidden[NAME_MAX + 2] = ".";
    std::strncat(hidden, slash == nullptr ? path : slash + 1, NAME_MAX);
    if (!createUnique(record, temporaryPath, directoryOf(path, directory), hidden, "open")) {
        return false;
    }
    // mkostemp makes it private; the file it replaces was made as any other.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(record.descriptor, 0666 & ~mask);
    return true;
}

int claimExisting(const char* path)
{
    int descriptor = openAboveStandard(path, O_WRONLY | O_NONBLOCK);
    if (descriptor < 0) {
        descriptor = openAboveStandard(path, O_RDONLY | O_NONBLOCK);
    }
    struct stat status {};
    if (descriptor < 0) {
        return -1;
    }
    int waitLeft = renamingMilliseconds;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return -1;
    }
    if (!flockWithin(descriptor, LOCK_EX, waitLeft)) {
        close(descriptor);
        return -2;
    }
    return descriptor;
}
