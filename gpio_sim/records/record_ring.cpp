// A thread of its own writes the rings out: a write can take tens of
// microseconds, longer than a phase of the protocol, and a pipe can stall.
// Plain pthreads, so that the stand-in loads no C++ runtime a program would
// not.
#include "records/record.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include "process/descriptors.h"
#include "process/write_signals.h"
#include "records/report.h"
#include "waits.h"

namespace {
// The ring holds many times what a frame produces in this time.
constexpr long writingIntervalNanoseconds = 1'000'000;
// What the end of a run gives the readers of its streams, in all.
constexpr std::int64_t endingNanoseconds = 1'000'000'000;

// The trace and the waveform's changes; registered before the thread
// starts, read-only after.
Record* recordsToWrite[2];
std::size_t recordCount = 0;
pthread_t writingThread;
bool writingThreadRuns = false;
std::atomic<bool> stopWriting{false};
// Until the run ends, no write waits on a stream.
std::int64_t endingDeadline = 0;

bool ending()
{
    return endingDeadline != 0;
}

int millisecondsUntilEnding()
{
    const std::int64_t left = endingDeadline - monotonicNanoseconds();
    return left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
}

// Some of the parts, or 0 when a stream would block and the caller may not
// wait for it, or -1 once the record has failed.
ssize_t writeSome(Record& record, const iovec* parts, int count, bool mayWait)
{
    while (!record.failed) {
        const ssize_t written = writev(record.descriptor, parts, count);
        if (written > 0) {
            return written;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!mayWait) {
                return 0;
            }
            const int left = millisecondsUntilEnding();
            pollfd ready{record.descriptor, POLLOUT, 0};
            if (left == 0 || poll(&ready, 1, left) == 0) {
                errno = ETIMEDOUT;
                failRecord(record, "write");
            }
            continue;
        }
        failRecord(record, "write");
    }
    return -1;
}

// A regular file that failed is cut back to its last whole line.
void noteWritten(Record& record, const iovec* parts, int count, std::size_t written)
{
    if (record.stream) {
        return;
    }
    const off_t start = record.bytesWritten;
    record.bytesWritten += static_cast<off_t>(written);
    off_t partStart = start;
    for (int part = 0; part < count && written > 0; ++part) {
        const std::size_t size = std::min(parts[part].iov_len, written);
        const auto* lineEnd = static_cast<const char*>(memrchr(parts[part].iov_base, '\n', size));
        if (lineEnd != nullptr) {
            record.wholeLinesEnd = partStart + (lineEnd - static_cast<const char*>(parts[part].iov_base)) + 1;
        }
        partStart += static_cast<off_t>(size);
        written -= size;
    }
}

void cutBackToWholeLines(const Record& record)
{
    if (!record.stream && record.wholeLinesEnd < record.bytesWritten) {
        truncateTo(record.descriptor, record.wholeLinesEnd);
    }
}

bool writeAll(Record& record, const char* data, std::size_t size)
{
    while (size > 0) {
        const iovec part{const_cast<char*>(data), size};
        const ssize_t written = writeSome(record, &part, 1, true);
        if (written <= 0) {
            return false;
        }
        noteWritten(record, &part, 1, static_cast<std::size_t>(written));
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// With the writing mutex held. A regular file gets what the ring holds in
// one call, so that even SIGKILL leaves it on a line end. A stream gets
// whole lines, at most PIPE_BUF bytes at a time, which a pipe takes whole
// or not at all: a reader that stops still holds whole lines.
void writeOutRing(Record& record, bool mayWait)
{
    const std::size_t end = record.produced.load(std::memory_order_acquire);
    std::size_t start = record.consumed.load(std::memory_order_relaxed);
    while (start != end) {
        const std::size_t offset = start % record.capacity;
        std::size_t size = end - start;
        iovec parts[2];
        int count = 1;
        // Outside the branch: parts[0] points into it until the write.
        // cppcheck-suppress variableScope
        char piece[PIPE_BUF];
        if (record.stream) {
            size = std::min(size, sizeof piece);
            const std::size_t first = std::min(size, record.capacity - offset);
            std::memcpy(piece, record.ring + offset, first);
            std::memcpy(piece + first, record.ring, size - first);
            const char* lineEnd = static_cast<const char*>(memrchr(piece, '\n', size));
            size = lineEnd == nullptr ? size : static_cast<std::size_t>(lineEnd - piece) + 1;
            parts[0] = {piece, size};
        } else {
            const std::size_t first = std::min(size, record.capacity - offset);
            parts[0] = {record.ring + offset, first};
            parts[1] = {record.ring, size - first};
            count = size > first ? 2 : 1;
        }
        const ssize_t written = writeSome(record, parts, count, mayWait);
        if (written < 0) {
            cutBackToWholeLines(record);
            // A failed record takes nothing more; what it did not get is counted.
            for (; start != end; ++start) {
                record.linesUnwritten += record.ring[start % record.capacity] == '\n' ? 1 : 0;
            }
            break;
        }
        if (written == 0) {
            break;
        }
        noteWritten(record, parts, count, static_cast<std::size_t>(written));
        start += static_cast<std::size_t>(written);
    }
    record.consumed.store(start, std::memory_order_release);
}

void writeOut(Record& record, bool mayWait)
{
    pthread_mutex_lock(&record.writing);
    writeOutRing(record, mayWait);
    pthread_mutex_unlock(&record.writing);
}

// On the program's thread.
void writeOutHere(Record& record, bool mayWait)
{
    const HeldSignals held = holdWriteSignals();
    writeOut(record, mayWait);
    releaseWriteSignals(held);
}

void* writeRecordsUntilStopped(void*)
{
    const timespec interval{0, writingIntervalNanoseconds};
    while (!stopWriting.load(std::memory_order_acquire)) {
        nanosleep(&interval, nullptr);
        for (std::size_t index = 0; index < recordCount; ++index) {
            Record& record = *recordsToWrite[index];
            // A regular file is written out whole; a stream takes what its
            // reader has room for, and the rest waits for the next round.
            writeOut(record, !record.stream);
        }
    }
    return nullptr;
}

std::size_t room(const Record& record)
{
    return record.capacity
        - (record.produced.load(std::memory_order_relaxed) - record.consumed.load(std::memory_order_acquire));
}

// All or nothing, so that the writing thread never sees part of a line.
void append(Record& record, const char* data, std::size_t size)
{
    // Once a stream's reader has fallen a whole ring behind, the record is
    // given up from there: what it holds stays a whole prefix of the run.
    if (record.failed || record.descriptor < 0 || record.linesLost > 0
        || (room(record) < size && record.inBackground && record.stream)) {
        ++record.linesLost;
        return;
    }
    if (room(record) < size) {
        // The writing thread fell behind, or there is none: catch up here,
        // on a stream as far as its reader has room.
        writeOutHere(record, !record.stream || ending());
        if (room(record) < size) {
            record.linesLost += record.stream ? 1 : 0;  // else failed, and counted there
            return;
        }
    }
    const std::size_t produced = record.produced.load(std::memory_order_relaxed);
    const std::size_t offset = produced % record.capacity;
    const std::size_t first = std::min(size, record.capacity - offset);
    std::memcpy(record.ring + offset, data, first);
    std::memcpy(record.ring, data + first, size - first);
    record.produced.store(produced + size, std::memory_order_release);
}
}  // namespace

// In one call where the kernel can, as faulting page by page takes longer.
void prepareRing(Record& record)
{
    record.capacity = record.stream ? sizeof record.ring : regularFileRing;
#ifdef MADV_POPULATE_WRITE
    if (madvise(record.ring, record.capacity, MADV_POPULATE_WRITE) != 0)
#endif
    {
        std::memset(record.ring, 0, record.capacity);
    }
}

void writeInBackground(Record& record)
{
    recordsToWrite[recordCount++] = &record;
}

// The line is the record's to fill, so the record is not const.
// cppcheck-suppress constParameter
char* beginLine(Record& record)
{
    return record.line;
}

void endLine(Record& record, const char* end)
{
    ++record.lines;
    append(record, record.line, static_cast<std::size_t>(end - record.line));
}

char* putText(char* at, std::string_view text)
{
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

void appendText(Record& record, std::string_view text)
{
    while (!text.empty()) {
        const std::size_t part = std::min(text.size(), record.capacity);
        append(record, text.data(), part);
        text.remove_prefix(part);
    }
}

void flushRecord(Record& record)
{
    writeOutHere(record, true);
}

void appendRecordContents(Record& record, Record& from)
{
    flushRecord(from);
    flushRecord(record);
    const HeldSignals held = holdWriteSignals();
    char chunk[16384];
    off_t offset = 0;
    while (!from.failed && !record.failed) {
        const ssize_t got = pread(from.descriptor, chunk, sizeof chunk, offset);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno != EINTR) {
                failRecord(from, "read back");
            }
            continue;
        }
        offset += got;
        writeAll(record, chunk, static_cast<std::size_t>(got));
    }
    releaseWriteSignals(held);
}

void startWritingThread()
{
    if (recordCount == 0) {
        return;
    }
    // Signals for the process go to the program's thread, which finishes the
    // records; a SIGPIPE or SIGXFSZ raised here stays pending here, and the
    // write fails.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const int error = pthread_create(&writingThread, nullptr, writeRecordsUntilStopped, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    writingThreadRuns = error == 0;
    if (!writingThreadRuns) {
        report({"cannot start the thread that writes the records: ", std::strerror(error),
            "; they are written between calls"});
    }
    for (std::size_t index = 0; index < recordCount; ++index) {
        recordsToWrite[index]->inBackground = writingThreadRuns;
    }
}

void stopWritingThread()
{
    endingDeadline = monotonicNanoseconds() + endingNanoseconds;
    if (writingThreadRuns) {
        stopWriting.store(true, std::memory_order_release);
        pthread_join(writingThread, nullptr);
        writingThreadRuns = false;
    }
}

void closeRecord(Record& record)
{
    if (record.descriptor < 0) {
        return;
    }
    flushRecord(record);
    close(record.descriptor);
    record.descriptor = -1;
    if (record.reportAtClose) {
        reportStreamEnd(record);
    }
}
