/*
 * Builds the production table of system calls, each entry a thin lambda over the real Windows, C
 * runtime or engine call, and hands out one mutable copy that tests may overwrite.
 */
#include "system.h"

#include "engine/engine.h"

#include <dwmapi.h>
#include <io.h>

namespace corvane::host {

namespace {

const SystemCalls kSystem{
    [] { return ::AttachConsole(ATTACH_PARENT_PROCESS); },
    [] { return ::IsDebuggerPresent(); },
    [] { return ::AllocConsole(); },
    [](FILE *stream) { return std::freopen("CONOUT$", "w", stream) != nullptr; },
    [](int from, int to) { return ::_dup2(from, to); },
    [] { engine::ResyncOutputStreams(); },
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
    [](HWND window, DWORD attribute, const void *value, DWORD size) {
        return ::DwmSetWindowAttribute(window, attribute, value, size);
    },
    [](MSG *message) { return ::GetMessageW(message, nullptr, 0, 0); },
};

} // namespace

SystemCalls &System()
{
    // Copied from the constant on first use, so a ScopedSystemCalls can assign to it while kSystem
    // keeps the originals.
    static SystemCalls calls = kSystem;
    return calls;
}

} // namespace corvane::host
