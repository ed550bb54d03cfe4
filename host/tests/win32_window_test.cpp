// The window base in this process: its class, size, messages and title bar.

#include "engine/engine.h"
#include "system.h"
#include "win32_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace corvane::host {
namespace {

// Looks the class up in the executable's own module, where Create registers it, and hands back the
// class icon when asked.
bool ClassRegistered(HICON *icon = nullptr)
{
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    if (!::GetClassInfoExW(::GetModuleHandleW(nullptr), kWin32WindowClassName, &window_class))
        return false;
    if (icon)
        *icon = window_class.hIcon;
    return true;
}

// The outer rectangle in screen coordinates; left all zero if the call fails.
RECT WindowRect(HWND window)
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

::testing::AssertionResult SameRect(const RECT &actual, const RECT &expected)
{
    // EqualRect compares all four sides; a failure names both rectangles as (left, top, right,
    // bottom).
    if (::EqualRect(&actual, &expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.left << ", " << actual.top << ", " << actual.right << ", "
                                         << actual.bottom << ") instead of (" << expected.left << ", "
                                         << expected.top << ", " << expected.right << ", " << expected.bottom << ")";
}

// Removes the messages a test left in the thread's queue (a quit message among them).
void DrainMessages()
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A leftover quit is dropped rather than dispatched, so it cannot end a later test's loop
        // or show up in its quit checks.
        if (message.message != WM_QUIT)
            ::DispatchMessageW(&message);
    }
}

// A child window for SetContent, parked under a hidden window until it is adopted.
class Content {
public:
    Content()
    {
        // The parking window is a popup without WS_VISIBLE, so the child does not appear on screen
        // before SetContent adopts it.
        parking_ = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        window_ = ::CreateWindowExW(0, L"STATIC", L"content", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parking_, nullptr,
                                    nullptr, nullptr);
    }
    // Destroying the parking window takes the child with it only while the child is still parked;
    // once SetContent has reparented it, the child belongs to the Win32Window.
    ~Content() { ::DestroyWindow(parking_); }
    HWND window() const { return window_; }

private:
    HWND parking_;
    HWND window_;
};

// The client area in screen coordinates, against the child's window rectangle.
::testing::AssertionResult FillsClientArea(HWND window, HWND child)
{
    RECT client;
    ::GetClientRect(window, &client);
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT *>(&client), 2);
    return SameRect(WindowRect(child), client);
}

TEST(Win32Window, RegistersItsClassOnceAndUnregistersItWithTheLastObject)
{
    // Holds only if every earlier test destroyed all its Win32Window objects, since the last one
    // unregisters the class.
    ASSERT_FALSE(ClassRegistered());
    auto first = std::make_unique<Win32Window>();
    auto second = std::make_unique<Win32Window>();
    ASSERT_TRUE(first->Create(L"first", {10, 10}, {300, 200}));
    ASSERT_TRUE(second->Create(L"second", {20, 20}, {300, 200}));
    HICON icon = nullptr;
    ASSERT_TRUE(ClassRegistered(&icon));
    EXPECT_NE(icon, nullptr) << "the class takes the program's icon 101";

    // second still lives, so live_count_ is 1 and Destroy keeps the class.
    first.reset();
    EXPECT_TRUE(ClassRegistered());
    // A window closed while its object lives keeps the class.
    ::DestroyWindow(second->GetHandle());
    // WM_DESTROY clears the handle through HandleMessage, but the object, and so the count,
    // remains.
    EXPECT_EQ(second->GetHandle(), nullptr);
    EXPECT_TRUE(ClassRegistered());
    // The last object's destructor brings live_count_ to zero, and its Destroy unregisters the
    // class.
    second.reset();
    EXPECT_FALSE(ClassRegistered());

    // class_registered_ went back to false, so Create registers the class anew.
    Win32Window again;
    EXPECT_TRUE(again.Create(L"again", {10, 10}, {300, 200}));
    EXPECT_TRUE(ClassRegistered());
}

TEST(Win32Window, CreatesAHiddenUnicodeTitledWindowOfTheScaledOuterSize)
{
    Win32Window window;
    ASSERT_TRUE(window.Create(L"Corvane \u00e9\u65e5\U0001F510", {10, 10}, {1280, 720}));
    HWND handle = window.GetHandle();
    const double scale = engine::GetDpiForMonitor(::MonitorFromPoint({10, 10}, MONITOR_DEFAULTTONEAREST)) / 96.0;
    // Origin and size are scaled and cut separately, as Create does: at 144 DPI the scale is 1.5
    // and the expected rectangle is (15, 15, 1935, 1095).
    const auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
    EXPECT_TRUE(SameRect(WindowRect(handle), {scaled(10), scaled(10), scaled(10) + scaled(1280),
                                              scaled(10) + scaled(720)}));
    wchar_t title[64] = {};
    ::GetWindowTextW(handle, title, 64);
    EXPECT_STREQ(title, L"Corvane \u00e9\u65e5\U0001F510");
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtrW(handle, GWL_STYLE)) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);

    EXPECT_FALSE(::IsWindowVisible(handle));
    // Show answers false here since the window was created hidden.
    EXPECT_FALSE(window.Show());
    EXPECT_TRUE(::IsWindowVisible(handle));
    EXPECT_TRUE(window.Show()) << "Show answers whether the window was visible before";
}

TEST(Win32Window, CreateReplacesTheWindowItHeld)
{
    Win32Window window;
    ASSERT_TRUE(window.Create(L"one", {10, 10}, {300, 200}));
    HWND first = window.GetHandle();
    ASSERT_TRUE(window.Create(L"two", {10, 10}, {300, 200}));
    EXPECT_FALSE(::IsWindow(first));
    EXPECT_TRUE(::IsWindow(window.GetHandle()));
}

TEST(Win32Window, MovesToTheRectangleSuggestedOnADpiChangeWithoutActivating)
{
    Win32Window window;
    Win32Window other;
    ASSERT_TRUE(window.Create(L"moved", {10, 10}, {640, 480}));
    ASSERT_TRUE(other.Create(L"other", {100, 100}, {640, 480}));
    window.Show();
    other.Show();
    ::SetActiveWindow(other.GetHandle());
    ASSERT_EQ(::GetActiveWindow(), other.GetHandle());

    // The outer rectangle the system would suggest in lparam; MAKEWPARAM carries the new DPI for
    // both axes.
    RECT suggested{100, 50, 100 + 1920, 50 + 1080};
    EXPECT_EQ(::SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)),
              0);
    EXPECT_TRUE(SameRect(WindowRect(window.GetHandle()), suggested));
    // SWP_NOACTIVATE and SWP_NOZORDER in the handler keep other active and above window.
    EXPECT_EQ(::GetActiveWindow(), other.GetHandle());
    EXPECT_EQ(::GetWindow(other.GetHandle(), GW_HWNDNEXT), window.GetHandle()) << "the Z order stays";
    // Removes whatever the move and activation posted so later tests start with an empty queue.
    DrainMessages();
}

TEST(Win32Window, ContentFillsTheClientAreaAndTakesTheFocus)
{
    Win32Window window;
    ASSERT_TRUE(window.Create(L"content", {10, 10}, {640, 480}));
    window.Show();
    Content content;
    window.SetContent(content.window());
    EXPECT_EQ(::GetParent(content.window()), window.GetHandle());
    EXPECT_TRUE(FillsClientArea(window.GetHandle(), content.window()));
    EXPECT_EQ(::GetFocus(), content.window());

    ::SetWindowPos(window.GetHandle(), nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(FillsClientArea(window.GetHandle(), content.window())) << "WM_SIZE moves the content";

    ::SetFocus(window.GetHandle());
    // The focus is moved away first so the check after WM_ACTIVATE proves the handler gave it
    // back.
    ASSERT_NE(::GetFocus(), content.window());
    ::SendMessageW(window.GetHandle(), WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(::GetFocus(), content.window()) << "WM_ACTIVATE gives the content the focus";
    DrainMessages();
}

TEST(Win32Window, DestroyingTheWindowEndsTheLoopOnlyWhenAskedTo)
{
    for (const bool end_loop : {false, true}) {
        // Empties the queue first so a quit left by another test or by the previous pass is not
        // taken for this one.
        DrainMessages();
        Win32Window window;
        ASSERT_TRUE(window.Create(L"closing", {10, 10}, {300, 200}));
        window.SetEndLoopOnClose(end_loop);
        ::DestroyWindow(window.GetHandle());
        EXPECT_EQ(window.GetHandle(), nullptr);
        MSG message{};
        // Filters for WM_QUIT only, so other messages from the destruction do not count.
        const bool quit = ::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        EXPECT_EQ(quit, end_loop);
        if (quit) {
            EXPECT_EQ(message.wParam, 0u);
        }
    }
}

// Counts the hooks, and can refuse creation.
class HookedWindow : public Win32Window {
public:
    // What OnCreated answers; false makes Create fail after the window is already made.
    bool created_answer = true;
    int created = 0;
    // Create calls Destroy before making the window, so this is already above zero before any
    // window goes.
    int destroyed = 0;

protected:
    bool OnCreated() override
    {
        ++created;
        return created_answer;
    }
    void OnDestroyed() override { ++destroyed; }
};

TEST(Win32Window, AnswersOnCreatedAndCallsOnDestroyedWhenTheWindowGoes)
{
    HookedWindow refused;
    refused.created_answer = false;
    EXPECT_FALSE(refused.Create(L"refused", {10, 10}, {300, 200}));
    // OnCreated ran, so the window was made before the refusal; it stays with the object until
    // refused goes out of scope.
    EXPECT_EQ(refused.created, 1);

    HookedWindow window;
    ASSERT_TRUE(window.Create(L"hooked", {10, 10}, {300, 200}));
    // A snapshot, because Create's own call to Destroy already counted once.
    const int before = window.destroyed;
    ::DestroyWindow(window.GetHandle());
    EXPECT_GT(window.destroyed, before);
}

// The title bar: the real registry under a key of the test's own, the DWM call recorded.
struct AttributeCall {
    HWND window;
    DWORD attribute;
    BOOL value;
};
std::vector<AttributeCall> attribute_calls;

// Deleting this root in SetUp and TearDown wipes the theme key beneath it, so each test and each
// case starts with no setting stored.
constexpr wchar_t kTestRoot[] = L"Software\\Corvane\\HostTests";
constexpr wchar_t kTestThemeKey[] = L"Software\\Corvane\\HostTests\\Personalize";

class TitleBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot);
        attribute_calls.clear();
        // Points the theme lookup at the test's key so the user's real setting is neither read nor
        // changed.
        System().theme_settings_key = kTestThemeKey;
        System().set_window_attribute = [](HWND window, DWORD attribute, const void *value, DWORD size) {
            // ApplyTitleBarTheme passes a BOOL, so the stub can read the value back as one.
            EXPECT_EQ(size, sizeof(BOOL));
            attribute_calls.push_back({window, attribute, *static_cast<const BOOL *>(value)});
            return S_OK;
        };
    }
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot); }

    static void Store(DWORD type, const void *data, DWORD size)
    {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kTestThemeKey, L"AppsUseLightTheme", type, data, size),
                  ERROR_SUCCESS);
    }
    static void StoreDword(DWORD value) { Store(REG_DWORD, &value, sizeof(value)); }

    ScopedSystemCalls restore_;
};

TEST_F(TitleBar, IsDarkExactlyWhenTheAppsThemeIsZero)
{
    enum class Stored { zero, one, two, text, absent_value, absent_key };
    const struct {
        Stored stored;
        std::vector<BOOL> dark;
    } cases[] = {
        {Stored::zero, {TRUE}}, {Stored::one, {FALSE}}, {Stored::two, {FALSE}},
        {Stored::text, {}},     {Stored::absent_value, {}}, {Stored::absent_key, {}},
    };
    for (const auto &c : cases) {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot);
        attribute_calls.clear();
        switch (c.stored) {
        case Stored::zero: StoreDword(0); break;
        case Stored::one: StoreDword(1); break;
        case Stored::two: StoreDword(2); break;
        // The string is refused by the DWORD-only read even though its text is 0; the size counts
        // the terminator.
        case Stored::text: Store(REG_SZ, L"0", 2 * sizeof(wchar_t)); break;
        case Stored::absent_value: {
            HKEY key = nullptr;
            // A key without the value, unlike absent_key, where the key itself is missing.
            ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kTestThemeKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                        nullptr),
                      ERROR_SUCCESS);
            ::RegCloseKey(key);
            break;
        }
        case Stored::absent_key: break;
        }
        Win32Window window;
        ASSERT_TRUE(window.Create(L"themed", {10, 10}, {300, 200}));
        std::vector<BOOL> dark;
        for (const AttributeCall &call : attribute_calls) {
            EXPECT_EQ(call.window, window.GetHandle());
            EXPECT_EQ(call.attribute, 20u);
            dark.push_back(call.value);
        }
        EXPECT_EQ(dark, c.dark) << "case " << static_cast<int>(c.stored);
    }
}

TEST_F(TitleBar, FollowsAChangeAtTheNextColorizationMessage)
{
    // Light at creation, so the first call sets FALSE; the store of 0 takes effect only when the
    // colorization message arrives.
    StoreDword(1);
    Win32Window window;
    ASSERT_TRUE(window.Create(L"themed", {10, 10}, {300, 200}));
    StoreDword(0);
    EXPECT_EQ(::SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), 0);
    // Exactly two calls: one from Create, one from the message handler.
    ASSERT_EQ(attribute_calls.size(), 2u);
    EXPECT_FALSE(attribute_calls[0].value);
    EXPECT_TRUE(attribute_calls[1].value);
}

} // namespace
} // namespace corvane::host
