// A stand-in for the application library, for the host's smoke runs: it exports the engine
// interface, shows a view that paints the brand colours and the product's name, and writes every
// call it receives, in order, to the file named by CORVANE_STANDIN_RECORD (one UTF-8 line each).
//
// Frames are drawn into a bitmap, as an engine renders off screen; the view's WM_PAINT shows the
// latest one. The next-frame callback fires after the first frame drawn once it was set.

#include "engine/engine_abi.h"
#include "standin/record_format.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

// Only the plug-in name is kept; it labels the channel lines written to the record.
struct CorvaneRegistrarState {
    std::string name;
};

struct CorvaneEngineState {
    // A deque, because appending to it does not move earlier elements, so every
    // CorvaneRegistrarRef handed out stays valid while more registrars are added.
    std::deque<CorvaneRegistrarState> registrars;
    // At most one pending callback. It is cleared before it runs, so it fires only once.
    CorvaneFrameCallback next_frame = nullptr;
    void *next_frame_data = nullptr;
};

struct CorvaneViewState {
    HWND window = nullptr;
};

// Owns the engine and view by value, so the refs returned for them are addresses inside this
// object and stay valid until CorvaneViewControllerDestroy.
struct CorvaneViewControllerState {
    CorvaneEngineState engine;
    CorvaneViewState view;
    HWND parking = nullptr; // the view's parent until the host adopts it
    // Off-screen bitmap holding the latest frame, recreated only when the view's size changes.
    // frame_size is what WM_PAINT copies.
    HBITMAP frame = nullptr;
    SIZE frame_size{};
    // Counters that appear only in the "destroy" record line.
    int frames = 0;
    int top_level_messages = 0;
};

namespace {

using corvane::host::standin::EscapeRecordText;

constexpr wchar_t kViewClass[] = L"CorvaneStandinView";
constexpr wchar_t kParkingClass[] = L"CorvaneStandinParking";
// Private message posted after a frame is drawn, so the next-frame callback runs later from the
// message loop rather than inside the drawing call the host may still be in.
constexpr UINT kFrameReady = WM_APP + 1;
constexpr COLORREF kNavy = RGB(0x1D, 0x3A, 0x60);
constexpr COLORREF kGold = RGB(0xC8, 0x93, 0x2F);
constexpr COLORREF kPale = RGB(0xDC, 0xE6, 0xF3);

// Finds this library's own handle from an address inside it, without raising its reference count,
// so nothing has to free it.
HMODULE ThisModule()
{
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<const wchar_t *>(&ThisModule), &module);
    return module;
}

// Two-pass conversion. With length -1 the first call counts the terminating NUL, which is then
// trimmed: L"ab" gives size 3, buffer "ab\0", result "ab". If the conversion fails (size 0), a
// one-byte buffer is trimmed to empty.
std::string Utf8(const wchar_t *text)
{
    if (!text || !*text)
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size > 0 ? size : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(utf8.size() - 1);
    return utf8;
}

// Appends one line to the record; without the variable nothing is written.
void Record(const std::string &line)
{
    wchar_t path[32768];
    // When the buffer is too small, the call returns the size it needs, which is at least 32768
    // here, so that case is treated like a missing variable.
    const DWORD length = ::GetEnvironmentVariableW(corvane::host::standin::kRecordVariable, path, 32768);
    if (length == 0 || length >= 32768)
        return;
    // The file is opened per line in append mode and created on first use, so no handle is kept
    // between calls. FILE_SHARE_READ lets a reader open the record while it grows.
    HANDLE file = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string text = line + "\n";
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

// Looks at the root ancestor: the parking popup before the host adopts the view, the host's
// top-level window after.
const char *Shown(HWND view)
{
    return ::IsWindowVisible(::GetAncestor(view, GA_ROOT)) ? "visible" : "hidden";
}

// Renders one frame into the bitmap, then asks for a repaint, and posts kFrameReady only when a
// next-frame callback is pending at that moment.
void DrawFrame(CorvaneViewControllerState &controller)
{
    RECT client;
    ::GetClientRect(controller.view.window, &client);
    // An empty client area is clamped to 1x1 so the bitmap is never created with a zero size.
    const SIZE size{client.right > 0 ? client.right : 1, client.bottom > 0 ? client.bottom : 1};
    HDC screen = ::GetDC(controller.view.window);
    if (!controller.frame || size.cx != controller.frame_size.cx || size.cy != controller.frame_size.cy) {
        if (controller.frame)
            ::DeleteObject(controller.frame);
        controller.frame = ::CreateCompatibleBitmap(screen, size.cx, size.cy);
        controller.frame_size = size;
    }
    HDC dc = ::CreateCompatibleDC(screen);
    HGDIOBJ old_bitmap = ::SelectObject(dc, controller.frame);

    const RECT all{0, 0, size.cx, size.cy};
    HBRUSH navy = ::CreateSolidBrush(kNavy);
    ::FillRect(dc, &all, navy);
    ::DeleteObject(navy);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    // Scaled from 96 DPI: an 8-pixel band becomes MulDiv(8, 144, 96) = 12 pixels at 144 DPI.
    const int band = ::MulDiv(8, dpi, 96);
    const RECT stripe{0, size.cy - band, size.cx, size.cy};
    HBRUSH gold = ::CreateSolidBrush(kGold);
    ::FillRect(dc, &stripe, gold);
    ::DeleteObject(gold);

    ::SetBkMode(dc, TRANSPARENT);
    // A negative height asks for a character height of 72 pixels at 96 DPI, scaled by the same
    // MulDiv rule.
    HFONT title = ::CreateFontW(-::MulDiv(72, dpi, 96), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma");
    HGDIOBJ old_font = ::SelectObject(dc, title);
    ::SetTextColor(dc, kGold);
    // The title sits on a line just below the middle and the note starts 16 scaled pixels lower:
    // at 96 DPI in a 720-pixel-high view, the title ends at 400 and the note starts at 416.
    RECT upper{0, 0, size.cx, size.cy / 2 + ::MulDiv(40, dpi, 96)};
    ::DrawTextW(dc, L"Corvane", -1, &upper, DT_CENTER | DT_BOTTOM | DT_SINGLELINE);
    HFONT note = ::CreateFontW(-::MulDiv(18, dpi, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma");
    ::SelectObject(dc, note);
    ::SetTextColor(dc, kPale);
    RECT lower{0, size.cy / 2 + ::MulDiv(56, dpi, 96), size.cx, size.cy};
    ::DrawTextW(dc, L"stand-in application library", -1, &lower, DT_CENTER | DT_TOP | DT_SINGLELINE);
    ::SelectObject(dc, old_font);
    ::DeleteObject(title);
    ::DeleteObject(note);

    ::SelectObject(dc, old_bitmap);
    ::DeleteDC(dc);
    ::ReleaseDC(controller.view.window, screen);

    // FALSE skips erasing, and WM_ERASEBKGND is swallowed anyway, so the old frame stays until the
    // blit replaces it.
    ++controller.frames;
    ::InvalidateRect(controller.view.window, nullptr, FALSE);
    if (controller.engine.next_frame)
        ::PostMessageW(controller.view.window, kFrameReady, 0, 0);
}

// The controller pointer comes from GWLP_USERDATA, which WM_NCCREATE fills from CreateWindowExW's
// last argument. Messages that arrive before it see null.
LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *controller = reinterpret_cast<CorvaneViewControllerState *>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW *>(lparam)->lpCreateParams));
        break;
    case WM_SIZE:
        // WM_SIZE already arrives during CreateWindowExW, before view.window is assigned, so that
        // first one draws nothing.
        if (controller && controller->view.window)
            DrawFrame(*controller);
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased, so no fill flashes between frames.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window, &paint);
        // Only frame_size pixels are copied. Before the first frame nothing is drawn.
        if (controller && controller->frame) {
            HDC source = ::CreateCompatibleDC(dc);
            HGDIOBJ old = ::SelectObject(source, controller->frame);
            ::BitBlt(dc, 0, 0, controller->frame_size.cx, controller->frame_size.cy, source, 0, 0, SRCCOPY);
            ::SelectObject(source, old);
            ::DeleteDC(source);
        }
        ::EndPaint(window, &paint);
        return 0;
    }
    case kFrameReady:
        // The callback is cleared before it is called, so one that installs a new callback is not
        // overwritten. The two record lines show whether the top-level window became visible
        // during the callback.
        if (controller && controller->engine.next_frame) {
            const CorvaneFrameCallback callback = controller->engine.next_frame;
            controller->engine.next_frame = nullptr;
            Record(std::string("next_frame top_level=") + Shown(window));
            callback(controller->engine.next_frame_data);
            Record(std::string("after_next_frame top_level=") + Shown(window));
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// A process-wide flag makes later controllers reuse the two classes. The flag is set after both
// registration attempts.
void RegisterClasses()
{
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSEXW view{};
    view.cbSize = sizeof(view);
    view.lpfnWndProc = &ViewProc;
    view.hInstance = ThisModule();
    view.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    view.lpszClassName = kViewClass;
    ::RegisterClassExW(&view);
    WNDCLASSEXW parking{};
    parking.cbSize = sizeof(parking);
    // The parking window needs no behaviour of its own, so DefWindowProcW serves as its procedure.
    parking.lpfnWndProc = &::DefWindowProcW;
    parking.hInstance = ThisModule();
    parking.lpszClassName = kParkingClass;
    ::RegisterClassExW(&parking);
    registered = true;
}

} // namespace

extern "C" {

CORVANE_ENGINE_EXPORT CorvaneViewControllerRef CorvaneViewControllerCreate(int width, int height,
                                                                           const CorvaneProject *project)
{
    wchar_t own_path[32768];
    ::GetModuleFileNameW(ThisModule(), own_path, 32768);
    // The library path and size are recorded before the project is checked, so even a rejected
    // call leaves a trace.
    Record("library " + EscapeRecordText(Utf8(own_path)));
    Record("create " + std::to_string(width) + " " + std::to_string(height));
    // A project smaller than this header's struct is refused.
    if (!project || project->struct_size < sizeof(CorvaneProject))
        return nullptr;
    Record("assets " + EscapeRecordText(Utf8(project->assets_path)));
    Record("unicode_data " + EscapeRecordText(Utf8(project->unicode_data_path)));
    Record("library_path " + EscapeRecordText(Utf8(project->library_path)));
    Record("argument_count " + std::to_string(project->argument_count));
    for (int i = 0; i < project->argument_count; ++i)
        Record("argument " + EscapeRecordText(project->arguments[i]));

    RegisterClasses();
    // Held in a unique_ptr, so every failure return frees it. release() on success hands ownership
    // to the caller, who must end it with CorvaneViewControllerDestroy.
    auto controller = std::make_unique<CorvaneViewControllerState>();
    // Created without WS_VISIBLE, so the view, though WS_VISIBLE itself, stays off screen until
    // the host reparents it.
    controller->parking = ::CreateWindowExW(0, kParkingClass, L"", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                            ThisModule(), nullptr);
    // Passing controller.get() here is what WM_NCCREATE stores in the view's user data.
    controller->view.window =
        ::CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width, height,
                          controller->parking, nullptr, ThisModule(), controller.get());
    if (!controller->parking || !controller->view.window) {
        if (controller->parking)
            ::DestroyWindow(controller->parking);
        return nullptr;
    }
    return controller.release();
}

CORVANE_ENGINE_EXPORT void CorvaneViewControllerDestroy(CorvaneViewControllerRef controller)
{
    // Counts are recorded first, while the controller is intact.
    Record("destroy frames=" + std::to_string(controller->frames) +
           " top_level_messages=" + std::to_string(controller->top_level_messages));
    // The view may already be gone if a parent it was moved to was destroyed first, since
    // destroying a window destroys its children.
    if (::IsWindow(controller->view.window))
        ::DestroyWindow(controller->view.window);
    ::DestroyWindow(controller->parking);
    if (controller->frame)
        ::DeleteObject(controller->frame);
    delete controller;
}

// Records the call and returns the embedded engine. Nothing is allocated.
CORVANE_ENGINE_EXPORT CorvaneEngineRef CorvaneViewControllerGetEngine(CorvaneViewControllerRef controller)
{
    Record("get_engine");
    return &controller->engine;
}

CORVANE_ENGINE_EXPORT CorvaneViewRef CorvaneViewControllerGetView(CorvaneViewControllerRef controller)
{
    Record("get_view");
    return &controller->view;
}

CORVANE_ENGINE_EXPORT void CorvaneViewControllerForceRedraw(CorvaneViewControllerRef controller)
{
    Record("force_redraw");
    DrawFrame(*controller);
}

// Counts and declines every message, so the host always handles them itself.
CORVANE_ENGINE_EXPORT BOOL CorvaneViewControllerHandleTopLevelMessage(CorvaneViewControllerRef controller, HWND, UINT,
                                                                      WPARAM, LPARAM, LRESULT *)
{
    ++controller->top_level_messages;
    return FALSE;
}

CORVANE_ENGINE_EXPORT HWND CorvaneViewGetWindow(CorvaneViewRef view)
{
    Record("get_window");
    return view->window;
}

// Every call appends a new registrar, even for a name asked for before. The returned address lives
// until the controller is destroyed.
CORVANE_ENGINE_EXPORT CorvaneRegistrarRef CorvaneEngineGetRegistrarForPlugin(CorvaneEngineRef engine,
                                                                             const char *plugin_name)
{
    Record("registrar " + EscapeRecordText(plugin_name));
    return &engine->registrars.emplace_back(CorvaneRegistrarState{plugin_name});
}

// Replaces any pending callback, and NULL clears it. Nothing is drawn here; the callback waits for
// the next DrawFrame.
CORVANE_ENGINE_EXPORT void CorvaneEngineSetNextFrameCallback(CorvaneEngineRef engine, CorvaneFrameCallback callback,
                                                             void *user_data)
{
    Record("next_frame_callback");
    engine->next_frame = callback;
    engine->next_frame_data = user_data;
}

CORVANE_ENGINE_EXPORT void CorvaneEngineReloadSystemFonts(CorvaneEngineRef)
{
    Record("reload_system_fonts");
}

// Only records the call. The handler and its data are not kept, so no message is ever delivered to
// it.
CORVANE_ENGINE_EXPORT void CorvaneRegistrarSetMessageHandler(CorvaneRegistrarRef registrar, const char *channel,
                                                             CorvaneMessageHandler handler, void *)
{
    Record(std::string(handler ? "channel " : "channel_removed ") + EscapeRecordText(channel) + " of " +
           EscapeRecordText(registrar->name));
}

// Does nothing, since no message ever reaches a handler.
CORVANE_ENGINE_EXPORT void CorvaneReplySend(CorvaneReplyRef, const uint8_t *, size_t) {}

// Only records the call; this library's output goes to the record file, not to the standard
// streams.
CORVANE_ENGINE_EXPORT void CorvaneResyncOutputStreams(void)
{
    Record("resync_output_streams");
}

} // extern "C"
