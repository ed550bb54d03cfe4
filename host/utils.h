#pragma once
// Start-up utilities of the host: the console, the command line and the message loop.

#include <string>
#include <vector>

namespace corvane::host {

// Started from a console, the program writes to that console; started under a debugger without
// one, it opens a console of its own (AttachDebugConsole); otherwise it has none.
void ChooseConsole();

// Opens a new console and points standard output and error at it, then the C++ streams and the
// engine's. Failures leave the streams as they were.
void AttachDebugConsole();

// The process's arguments after the program's name, split by the system's rules, as UTF-8 (see
// Utf16ToUtf8); empty when the command line cannot be split.
std::vector<std::string> CommandLineArgumentsUtf8();
// The same for a given command line.
std::vector<std::string> CommandLineArgumentsUtf8(const wchar_t *command_line);

// UTF-8 of at most the first 32,767 units of `text` (the longest command line there is); ""
// for no text, and for text that is not valid UTF-16 (an unpaired surrogate).
std::string Utf16ToUtf8(const wchar_t *text);

// Gets, translates and dispatches messages for every window of the thread until the quit message
// (true) or until the system fails to deliver one (false).
bool RunMessageLoop();

} // namespace corvane::host
