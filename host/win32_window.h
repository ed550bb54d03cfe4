#pragma once
// A DPI-aware top-level window that hosts one child window filling its client area.

#include <windows.h>

#include <string>

namespace corvane::host {

class Win32Window {
public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window, hidden, at `origin` with the outer size `size`, both in logical
    // pixels: multiplied by the DPI of the monitor nearest to the origin, divided by 96. Any
    // window the object held is destroyed first. Answers OnCreated().
    bool Create(const std::wstring &title, const Point &origin, const Size &size);
    // Destroys the window, if any.
    void Destroy();

    // Makes `content` the child that fills the client area and has the keyboard focus.
    void SetContent(HWND content);
    RECT ClientArea() const;
    // When set, destroying the window ends the message loop.
    void SetEndLoopOnClose(bool value) { quit_on_close_ = value; }
    // Shows the window in its normal state; answers whether it was visible before.
    bool Show();

    HWND GetHandle() const { return window_handle_; }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    // After the window was made; false makes Create fail.
    virtual bool OnCreated();
    // The window is going (or gone); may run more than once.
    virtual void OnDestroyed();

private:
    bool quit_on_close_ = false;
    HWND window_handle_ = nullptr;
    HWND child_content_ = nullptr;

    // Every object counts, created window or not: the class goes with the last object.
    static int live_count_;
    static bool class_registered_;
};

// The class name of every Win32Window.
inline constexpr wchar_t kWin32WindowClassName[] = L"HOST_WIN32_WINDOW";

// Dark title bar when the user's apps theme is dark ("AppsUseLightTheme" 0), light when it is
// 1; the system's default when the setting cannot be read as a number.
void ApplyTitleBarTheme(HWND window);

} // namespace corvane::host
