/*
 * Writes one text line per call into a single output file shared by the functions here. Until
 * openTrace succeeds the other calls do nothing. beginLine starts a line, and the traceCall
 * overloads add one or two arguments and end it.
 */
#include "trace.h"

#include "output_file.h"

namespace {
OutputFile trace;
bool tracing = false;

void beginLine(std::int64_t at, std::string_view call)
{
    appendDecimal(trace, at);
    appendText(trace, " ");
    appendText(trace, call);
}
}  // namespace

void openTrace(const char* path)
{
    tracing = openOutputFile(trace, path);
}

void traceCall(std::int64_t at, std::string_view call, long long argument)
{
    if (!tracing) {
        return;
    }
    beginLine(at, call);
    appendText(trace, " ");
    appendDecimal(trace, argument);
    appendText(trace, "\n");
}

void traceCall(std::int64_t at, std::string_view call, long long first, long long second)
{
    if (!tracing) {
        return;
    }
    beginLine(at, call);
    appendText(trace, " ");
    appendDecimal(trace, first);
    appendText(trace, " ");
    appendDecimal(trace, second);
    appendText(trace, "\n");
}

void flushTrace()
{
    if (tracing) {
        flushOutputFile(trace);
    }
}

void closeTrace()
{
    if (tracing) {
        closeOutputFile(trace);
        // Later calls then do nothing, and a second close leaves the closed file alone.
        tracing = false;
    }
}
