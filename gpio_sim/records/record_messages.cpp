/*
 * Keeps a record's first failure and words the messages about failures and lost lines. failRecord
 * reports at once or leaves the failure stored for a later reportFailure or reportStreamEnd.
 */
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "process/decimal.h"
#include "records/record.h"
#include "records/report.h"

void failRecord(Record& record, const char* action)
{
    // The exchange lets only the first failure through, so later ones cannot replace its errno and
    // action.
    if (record.failed.exchange(true)) {
        return;
    }
    record.failedErrno = errno;
    record.failedAction = action;
    if (!record.reportLater) {
        reportFailure(record);
    }
}

void reportFailure(const Record& record)
{
    const char* error = std::strerror(record.failedErrno);
    struct stat status {};
    // Opening a FIFO for writing with O_NONBLOCK gives ENXIO when it has no reader, and the
    // system's own text for that would mislead.
    if (record.failedErrno == ENXIO && std::strcmp(record.failedAction, "open") == 0 && stat(record.name, &status) == 0
        && S_ISFIFO(status.st_mode)) {
        error = "no process has it open for reading";
    } else if (record.failedErrno == ETIMEDOUT) {
        error = "its reader stopped reading";
    }
    if (record.scratchDirectory != nullptr) {
        report({"cannot write ", record.kind, " ", record.name, ": its scratch file in ", record.scratchDirectory, ": ",
            error});
    } else {
        report({"cannot ", record.failedAction, " ", record.kind, " ", record.name, ": ", error});
    }
}

void reportStreamEnd(const Record& record)
{
    const unsigned long long lost = record.linesLost + record.linesUnwritten;
    // A timeout is told as a count of lost lines instead. With 1000 lines, 40 dropped and 10
    // unwritten, the message says 950 are whole and 50 lost.
    if (record.failed && record.failedErrno != ETIMEDOUT) {
        reportFailure(record);
    } else if (lost > 0) {
        char kept[24];
        char missed[24];
        report({"cannot keep up with the reader of ", record.kind, " ", record.name, ": its first ",
            decimal(kept, static_cast<long long>(record.lines - lost)), " lines are whole, the ",
            decimal(missed, static_cast<long long>(lost)), " after them are lost"});
    }
}
