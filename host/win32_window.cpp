/*
 * Wraps a top-level Win32 window: Create registers a shared window class on first use, scales
 * origin and size by the monitor's DPI and hands the object's pointer to CreateWindowExW, which
 * WindowProc stores on WM_NCCREATE so later messages reach HandleMessage. The class lives as long
 * as any Win32Window object, counted in live_count_, and Destroy unregisters it when that count is
 * zero. HandleMessage refits and focuses the one child set by SetContent, follows DPI moves, and
 * reapplies the dark or light title bar from the user's registry setting.
 */
#include "win32_window.h"

#include "engine/engine.h"
#include "resources/resource.h"
#include "system.h"

#include <optional>
#include <utility>

namespace corvane::host {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE, missing from the mingw-w64 headers.
constexpr DWORD kImmersiveDarkModeAttribute = 20;

// The scaled coordinate, cut toward zero.
int Scale(int value, double scale)
{
    // For example 1280 at scale 1.25 gives 1600, and 10 gives 12, the .5 cut off.
    return static_cast<int>(value * scale);
}

// Per-monitor scaling of the title bar and frame on systems that need it asked for (before the
// manifest's per-monitor v2 awareness took care of it).
void EnableNonClientDpiScalingIfAvailable(HWND window)
{
    // Loaded from the system directory only, and looked up by name so the call is skipped where
    // User32 lacks it.
    HMODULE user32 = ::LoadLibraryExW(L"User32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!user32)
        return;
    using EnableFunction = BOOL(WINAPI *)(HWND);
    if (auto enable = engine::ProcAddress<EnableFunction>(user32, "EnableNonClientDpiScaling"))
        enable(window);
    ::FreeLibrary(user32);
}

std::optional<DWORD> ReadUserDword(const wchar_t *key, const wchar_t *name)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // RRF_RT_REG_DWORD refuses values of other types, so a string, a missing value or a missing
    // key all give nullopt.
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

void FillClientArea(HWND window, HWND child)
{
    RECT frame;
    ::GetClientRect(window, &frame);
    ::MoveWindow(child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
}

} // namespace

int Win32Window::live_count_ = 0;
bool Win32Window::class_registered_ = false;

Win32Window::Win32Window()
{
    ++live_count_;
}

Win32Window::~Win32Window()
{
    // Counted down before Destroy so the last object's Destroy sees zero and unregisters the
    // class.
    --live_count_;
    Destroy();
}

bool Win32Window::Create(const std::wstring &title, const Point &origin, const Size &size)
{
    // Any earlier window goes first, which also runs OnDestroyed.
    Destroy();
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    if (!class_registered_) {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.style = CS_HREDRAW | CS_VREDRAW;
        window_class.lpfnWndProc = &Win32Window::WindowProc;
        window_class.hInstance = module;
        window_class.hIcon = ::LoadIconW(module, MAKEINTRESOURCEW(IDI_APP_ICON));
        window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        window_class.lpszClassName = kWin32WindowClassName;
        // If registration fails the flag stays false and the next Create tries again.
        class_registered_ = ::RegisterClassExW(&window_class) != 0;
    }

    const HMONITOR monitor = ::MonitorFromPoint({origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
    const double scale = engine::GetDpiForMonitor(monitor) / 96.0;
    HWND window = ::CreateWindowExW(0, kWin32WindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                    Scale(origin.x, scale), Scale(origin.y, scale), Scale(size.width, scale),
                                    Scale(size.height, scale), nullptr, nullptr, module, this);
    if (!window)
        return false;
    ApplyTitleBarTheme(window);
    // The window stays when OnCreated refuses; Create just answers false.
    return OnCreated();
}

void Win32Window::Destroy()
{
    OnDestroyed();
    // The child goes with the window; its handle may name another window later.
    child_content_ = nullptr;
    if (HWND window = std::exchange(window_handle_, nullptr))
        ::DestroyWindow(window);
    // While a window of the class is being destroyed this fails and the class stays marked; the
    // outer call, after DestroyWindow, then succeeds.
    if (live_count_ == 0 && class_registered_ && ::UnregisterClassW(kWin32WindowClassName, ::GetModuleHandleW(nullptr)))
        class_registered_ = false;
}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    if (message == WM_NCCREATE) {
        auto *created = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *that = static_cast<Win32Window *>(created->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(that));
        EnableNonClientDpiScalingIfAvailable(window);
        // Set here rather than after CreateWindowExW returns, so messages sent during creation
        // already find the handle.
        that->window_handle_ = window;
    } else if (auto *that = reinterpret_cast<Win32Window *>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return that->HandleMessage(window, message, wparam, lparam);
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    switch (message) {
    case WM_DESTROY:
        // Cleared before Destroy so it does not call DestroyWindow on the window already being
        // destroyed.
        window_handle_ = nullptr;
        Destroy();
        if (quit_on_close_)
            ::PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED:
        // lparam carries the outer rectangle the system proposes for the new DPI.
        if (const auto *suggested = reinterpret_cast<const RECT *>(lparam)) {
            ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return 0;
    case WM_SIZE:
        if (child_content_)
            FillClientArea(window, child_content_);
        return 0;
    case WM_ACTIVATE:
        if (child_content_)
            ::SetFocus(child_content_);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    }
    // The message's own window: after WM_DESTROY the object no longer holds it, yet the last
    // messages (WM_NCDESTROY) still need the default processing.
    return ::DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::OnCreated()
{
    return true;
}

void Win32Window::OnDestroyed() {}

void Win32Window::SetContent(HWND content)
{
    // Replaces any earlier content as the child that WM_SIZE and WM_ACTIVATE act on.
    child_content_ = content;
    ::SetParent(content, window_handle_);
    FillClientArea(window_handle_, content);
    ::SetFocus(content);
}

RECT Win32Window::ClientArea() const
{
    RECT frame{};
    ::GetClientRect(window_handle_, &frame);
    return frame;
}

bool Win32Window::Show()
{
    // ShowWindow answers nonzero when the window was visible before, so the first call on a hidden
    // window gives false.
    return ::ShowWindow(window_handle_, SW_SHOWNORMAL);
}

void ApplyTitleBarTheme(HWND window)
{
    const SystemCalls &system = System();
    const std::optional<DWORD> light = ReadUserDword(system.theme_settings_key, L"AppsUseLightTheme");
    if (!light)
        return;
    // Dark only for exactly 0: 1 or any other number, such as 2, gives a light bar.
    const BOOL dark = *light == 0;
    system.set_window_attribute(window, kImmersiveDarkModeAttribute, &dark, sizeof(dark));
}

} // namespace corvane::host
