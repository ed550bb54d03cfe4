#include "core/base/log.h"

#include <QString>
#include <cstdio>
#include <mutex>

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

void setLogSinkForTesting(LogSink s)
{
    std::lock_guard<std::mutex> guard(sinkMutex());
    sink() = std::move(s);
}

} // namespace corvane
