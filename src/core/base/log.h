#pragma once
// The debug log. Every line starts with "corvane: ". Callers pass ids, codes and error texts
// only: never a password, key, token, sealed blob, link or request body.

#include <functional>
#include <string>

class QString;

namespace corvane {

void logLine(const std::string &text);   // writes "corvane: " + text
void logLine(const QString &text);

// The calling thread's stack, one log line per frame ("corvane:   #<n> <frame>"), after a
// failure that should not happen. Inside a coroutine's handler the stack is the one that
// resumed it (the event loop and the awaitable's continuation), not the one that threw.
// Logs nothing where the C library cannot walk the stack.
void logBacktrace();

// Tests capture the log; the sink gets the whole line including the prefix.
using LogSink = std::function<void(const std::string &line)>;
void setLogSinkForTesting(LogSink sink);  // empty sink restores stderr

} // namespace corvane
