/*
 * Turns calls and board levels into lines of text in one shared record. Nothing is recorded until
 * openTrace succeeds, nor after closeTrace. Each line is built in the record's own line buffer
 * between beginCall and endCall, so one must be ended before the next is begun.
 */
#include "records/trace.h"

#include "board/board.h"
#include "process/decimal.h"
#include "process/descriptors.h"
#include "records/record.h"
#include "records/report.h"

namespace {
Record trace;
bool tracing = false;

char* beginCall(std::int64_t at, std::string_view call)
{
    char* line = putDecimal(beginLine(trace), at);
    *line++ = ' ';
    return putText(line, call);
}

// Needs the pointer just past the text: endLine takes the line's length from it.
void endCall(char* line)
{
    *line++ = '\n';
    endLine(trace, line);
}
}  // namespace

void openTrace(const char* path)
{
    // Truncating the board's file would pull the mapped board from under it.
    trace.kind = "the trace";
    if (boardIsAt(path)) {
        report({"cannot write the trace ", path, ": it is the board's file too"});
        return;
    }
    tracing = openRecord(trace, path);
}

void traceCall(std::int64_t at, std::string_view call, long long argument)
{
    if (!tracing) {
        return;
    }
    char* line = beginCall(at, call);
    *line++ = ' ';
    endCall(putDecimal(line, argument));
}

void traceCall(std::int64_t at, std::string_view call, long long first, long long second)
{
    if (!tracing) {
        return;
    }
    // At 1500, digitalWrite with 4 and 1 gives "1500 digitalWrite 4 1".
    char* line = beginCall(at, call);
    *line++ = ' ';
    line = putDecimal(line, first);
    *line++ = ' ';
    endCall(putDecimal(line, second));
}

void traceBoard(std::int64_t at, int pin, char level)
{
    if (!tracing) {
        return;
    }
    char* line = beginCall(at, "board");
    *line++ = ' ';
    line = putDecimal(line, pin);
    *line++ = ' ';
    *line++ = level;
    endCall(line);
}

bool traceIsAt(const char* path)
{
    // The descriptor is compared only while a trace is open.
    return tracing && isOpenAt(trace.descriptor, path);
}

void closeTrace()
{
    if (tracing) {
        closeRecord(trace);
        tracing = false;
    }
}
