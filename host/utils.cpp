/*
 * Sets up the host process: it picks or opens a console for the program's output, turns the
 * command line into UTF-8 arguments and runs the thread's message loop. The console steps and
 * message retrieval go through System(), so tests can replace them with scripted stubs.
 * CommandLineArgumentsUtf8 splits with CommandLineToArgvW and converts each piece through
 * Utf16ToUtf8.
 */
#include "utils.h"

#include "system.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <iostream>
#include <shellapi.h>

namespace corvane::host {

void ChooseConsole()
{
    SystemCalls &system = System();
    // A successful attach ends the choice, and the debugger is not even asked.
    if (!system.attach_parent_console() && system.debugger_present())
        AttachDebugConsole();
}

void AttachDebugConsole()
{
    SystemCalls &system = System();
    if (!system.alloc_console())
        return;
    if (!system.reopen_on_console(stdout))
        system.duplicate_descriptor(_fileno(stdout), 1);
    // Standard error falls back on standard output's descriptor, which the step above fixed.
    if (!system.reopen_on_console(stderr))
        system.duplicate_descriptor(_fileno(stdout), 2);
    // Resyncs the C++ standard streams with the reopened C streams before the engine's own streams
    // follow.
    std::ios::sync_with_stdio();
    system.resync_output_streams();
}

std::vector<std::string> CommandLineArgumentsUtf8()
{
    return CommandLineArgumentsUtf8(::GetCommandLineW());
}

std::vector<std::string> CommandLineArgumentsUtf8(const wchar_t *command_line)
{
    int count = 0;
    wchar_t **split = ::CommandLineToArgvW(command_line, &count);
    if (!split)
        return {};
    std::vector<std::string> arguments;
    // The first element is the program's name.
    for (int i = 1; i < count; ++i)
        arguments.push_back(Utf16ToUtf8(split[i]));
    ::LocalFree(split);
    return arguments;
}

std::string Utf16ToUtf8(const wchar_t *text)
{
    constexpr size_t kMaxUnits = 32767;
    if (!text)
        return {};
    // wcsnlen caps the count at 32,767 units, so longer text is cut there and never read past.
    const int length = static_cast<int>(::wcsnlen(text, kMaxUnits));
    if (length == 0)
        return {};
    // WC_ERR_INVALID_CHARS makes an unpaired surrogate fail this sizing call, which then returns 0
    // and so gives the empty string.
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string utf8(static_cast<size_t>(size), '\0');
    // The second pass writes into the sized string; a size mismatch also yields empty.
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), size, nullptr, nullptr) != size)
        return {};
    return utf8;
}

bool RunMessageLoop()
{
    MSG message;
    BOOL got;
    // GetMessageW answers -1 when it fails; taking that for a message would spin on the same
    // failure for ever.
    while ((got = System().get_message(&message)) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // 0 means the quit message ended the loop; -1, a failure, gives false.
    return got == 0;
}

} // namespace corvane::host
