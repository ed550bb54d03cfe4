/*
 * Writes debug lines with the "corvane: " prefix, either to a test sink or to stderr. One mutex is
 * held while a line goes out, so lines from different threads do not interleave and a sink is
 * never swapped during a call. logBacktrace sends each stack frame through logLine.
 */
#include "core/base/log.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#if defined(__GLIBC__)
#include <execinfo.h>
#endif

namespace corvane {

namespace {
std::mutex &sinkMutex()
{
    static std::mutex m;
    return m;
}
LogSink &sink()
{
    static LogSink s;
    return s;
}
} // namespace

void logLine(const std::string &text)
{
    const std::string line = "corvane: " + text;
    std::lock_guard<std::mutex> guard(sinkMutex());
    // An empty std::function tests false, so after setLogSinkForTesting with an empty sink, lines
    // go to stderr again.
    if (sink()) {
        sink()(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

void logLine(const QString &text)
{
    logLine(text.toStdString());
}

void logBacktrace()
{
#if defined(__GLIBC__)
    void *frames[48];
    const int count = backtrace(frames, 48);
    char **names = backtrace_symbols(frames, count);
    // Frame 0 is this function.
    for (int i = 1; i < count; ++i)
        logLine("  #" + std::to_string(i - 1) + " " + (names ? std::string(names[i]) : std::string("?")));
    // backtrace_symbols returns one malloc'd block for all names, and freeing a null result does
    // nothing.
    std::free(names);
#endif
}

void setLogSinkForTesting(LogSink s)
{
    std::lock_guard<std::mutex> guard(sinkMutex());
    sink() = std::move(s);
}

} // namespace corvane
