#pragma once
// The system calls behind the console choice, the title bar and the message loop, gathered in one
// table so that tests can stand in for the ones whose effect they cannot observe (wine answers
// the dark-mode attribute without showing anything) or must not cause (a console, a debugger).
// Production code always goes through System(); a test swaps entries with ScopedSystemCalls.

#include <windows.h>

#include <cstdio>

namespace corvane::host {

struct SystemCalls {
    // Console: attaching to the parent's, the debugger check, a console of our own, reopening a
    // standard stream on "CONOUT$", dup2, and telling the engine about the reopened streams.
    BOOL (*attach_parent_console)();
    BOOL (*debugger_present)();
    BOOL (*alloc_console)();
    bool (*reopen_on_console)(FILE *stream);
    int (*duplicate_descriptor)(int from, int to);
    void (*resync_output_streams)();

    // Title bar: the key under HKEY_CURRENT_USER that holds "AppsUseLightTheme", and the DWM
    // attribute setter.
    const wchar_t *theme_settings_key;
    HRESULT (*set_window_attribute)(HWND window, DWORD attribute, const void *value, DWORD size);

    // The message loop's source of messages (GetMessageW for any window of the thread).
    BOOL (*get_message)(MSG *message);
};

SystemCalls &System();

// Puts the table back as it was when it goes; tests change System() only through one.
class ScopedSystemCalls {
public:
    ScopedSystemCalls() : saved_(System()) {}
    ~ScopedSystemCalls() { System() = saved_; }
    ScopedSystemCalls(const ScopedSystemCalls &) = delete;
    ScopedSystemCalls &operator=(const ScopedSystemCalls &) = delete;

private:
    SystemCalls saved_;
};

} // namespace corvane::host
