// The main window over a fake engine, the plug-in order, and the engine layer's loading rules.

#include "engine/engine.h"
#include "main_window.h"
#include "standin/record_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::host {
namespace {

// What the fake engine is told to do, and what it was asked.
struct Fake {
    // Each switch, when false, makes its fake step fail: the loader, FakeCreate, FakeGetEngine or
    // FakeGetView then returns null.
    bool library = true;
    bool controller = true;
    bool engine = true;
    bool view = true;
    // Empty by default, so FakeHandleTopLevel declines every message until a test names one.
    std::optional<UINT> handles; // a message the engine handles, answering 42

    // Every engine call that matters to the tests, in order, as short strings compared against
    // expected lists.
    std::vector<std::string> calls;
    std::wstring library_path;
    std::vector<std::string> arguments;
    // Raised by FakeCreate and lowered by FakeDestroy; zero after a window goes means its
    // controller was released.
    int live_controllers = 0;
    CorvaneFrameCallback frame = nullptr;
    void *frame_data = nullptr;
} fake;

// One controller behind an opaque ref: a hidden popup holds the view until the window under test
// takes it as its child.
struct CorvaneFakeController {
    int id;
    HWND parking;
    HWND view;
};
// Never reset between tests, so ids keep rising over the whole run and a test reads it right after
// Create to learn the newest id.
int next_controller_id = 0;

CorvaneFakeController *Controller(CorvaneViewControllerRef ref)
{
    return reinterpret_cast<CorvaneFakeController *>(ref);
}

CorvaneViewControllerRef FakeCreate(int width, int height, const CorvaneProject *project)
{
    fake.calls.push_back("create " + std::to_string(width) + "x" + std::to_string(height));
    // Copies the project's arguments before the controller switch is checked, so they are recorded
    // even when creation fails.
    fake.arguments.assign(project->arguments, project->arguments + project->argument_count);
    if (!fake.controller)
        return nullptr;
    // The STATIC class needs no registration; the view is made at the requested size so tests can
    // compare it with the client area.
    HWND parking = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND view = ::CreateWindowExW(0, L"STATIC", L"view", WS_CHILD | WS_VISIBLE, 0, 0, width, height, parking, nullptr,
                                  nullptr, nullptr);
    ++fake.live_controllers;
    // The ref is the controller pointer itself; the engine and view refs below hand out that same
    // pointer.
    return reinterpret_cast<CorvaneViewControllerRef>(new CorvaneFakeController{++next_controller_id, parking, view});
}

void FakeDestroy(CorvaneViewControllerRef ref)
{
    CorvaneFakeController *controller = Controller(ref);
    // Records the id so a test can tell which controller went, then frees both windows and the
    // struct.
    fake.calls.push_back("destroy " + std::to_string(controller->id));
    ::DestroyWindow(controller->view);
    ::DestroyWindow(controller->parking);
    delete controller;
    --fake.live_controllers;
}

CorvaneEngineRef FakeGetEngine(CorvaneViewControllerRef ref)
{
    return fake.engine ? reinterpret_cast<CorvaneEngineRef>(ref) : nullptr;
}

CorvaneViewRef FakeGetView(CorvaneViewControllerRef ref)
{
    return fake.view ? reinterpret_cast<CorvaneViewRef>(ref) : nullptr;
}

void FakeForceRedraw(CorvaneViewControllerRef)
{
    fake.calls.push_back("force_redraw");
}

BOOL FakeHandleTopLevel(CorvaneViewControllerRef, HWND, UINT message, WPARAM, LPARAM, LRESULT *result)
{
    // Claims and answers 42 only for the message named in fake.handles; an empty optional compares
    // unequal to every message.
    if (fake.handles != message)
        return FALSE;
    *result = 42;
    return TRUE;
}

HWND FakeGetWindow(CorvaneViewRef ref)
{
    // Valid because FakeGetView hands out the controller pointer as the view ref.
    return reinterpret_cast<CorvaneFakeController *>(ref)->view;
}

CorvaneRegistrarRef FakeGetRegistrar(CorvaneEngineRef, const char *name)
{
    fake.calls.push_back(std::string("registrar ") + name);
    static char registrar;
    return reinterpret_cast<CorvaneRegistrarRef>(&registrar);
}

void FakeSetNextFrame(CorvaneEngineRef, CorvaneFrameCallback callback, void *user_data)
{
    fake.calls.push_back("next_frame_callback");
    fake.frame = callback;
    fake.frame_data = user_data;
}

void FakeReloadFonts(CorvaneEngineRef)
{
    fake.calls.push_back("reload_system_fonts");
}

void FakeSetHandler(CorvaneRegistrarRef, const char *channel, CorvaneMessageHandler handler, void *)
{
    // Records whether a handler was installed or cleared, so a null handler shows up as no
    // channel.
    fake.calls.push_back(std::string(handler ? "channel " : "no channel ") + channel);
}

void FakeReply(CorvaneReplyRef, const uint8_t *, size_t) {}
void FakeResync() {}

const engine::Api kFakeApi{FakeCreate,        FakeDestroy,      FakeGetEngine,    FakeGetView,
                           FakeForceRedraw,   FakeHandleTopLevel, FakeGetWindow,  FakeGetRegistrar,
                           FakeSetNextFrame,  FakeReloadFonts,  FakeSetHandler,   FakeReply,
                           FakeResync};

// Takes the real loader's place: records the path it was asked for and answers the fake table
// unless fake.library is false.
const engine::Api *FakeLoader(const std::wstring &library_path)
{
    fake.library_path = library_path;
    return fake.library ? &kFakeApi : nullptr;
}

class MainWindowTest : public ::testing::Test {
protected:
    // Resets the shared fake before each test so one test's calls and switches do not carry into
    // the next.
    void SetUp() override { fake = Fake{}; }

    static engine::Project TestProject()
    {
        engine::Project project(L"C:\\Program Files\\Corvane\\data");
        // A non-ASCII, an empty and a plain argument; all three, the empty one included, must
        // reach the engine unchanged and in order.
        project.SetEntryPointArguments({"Gr\xc3\xbc\xc3\x9f" "e", "", "last"});
        return project;
    }
};

// The seven plug-ins in the order the window must register them, each a registrar lookup followed
// by its channel.
const std::vector<std::string> kRegistrations = {
    "registrar corvane.deep_links",       "channel corvane.deep_links",
    "registrar corvane.secure_storage",   "channel corvane.secure_storage",
    "registrar corvane.biometric_prompt", "channel corvane.biometric_prompt",
    "registrar corvane.printing",         "channel corvane.printing",
    "registrar corvane.screen_info",      "channel corvane.screen_info",
    "registrar corvane.url_launcher",     "channel corvane.url_launcher",
    "registrar corvane.window_manager",   "channel corvane.window_manager",
};

TEST_F(MainWindowTest, RunsTheProjectRegistersThePluginsInOrderAndShowsOnTheFirstFrame)
{
    MainWindow window(TestProject(), FakeLoader);
    ASSERT_TRUE(window.Create(L"Corvane", {10, 10}, {800, 600}));
    HWND handle = window.GetHandle();

    const RECT client = window.ClientArea();
    // The engine is created at the window's client size, not at the 800 x 600 outer size passed to
    // Create.
    std::vector<std::string> expected = {"create " + std::to_string(client.right) + "x" + std::to_string(client.bottom)};
    expected.insert(expected.end(), kRegistrations.begin(), kRegistrations.end());
    // Registration finishes before the frame callback is set and the redraw forced; the list pins
    // that order exactly.
    expected.insert(expected.end(), {"next_frame_callback", "force_redraw"});
    EXPECT_EQ(fake.calls, expected);
    // The library path is the project's data folder plus app.dll.
    EXPECT_EQ(fake.library_path, L"C:\\Program Files\\Corvane\\data\\app.dll");
    EXPECT_EQ(fake.arguments, (std::vector<std::string>{"Gr\xc3\xbc\xc3\x9f" "e", "", "last"}));

    // The fake's view is expected as the window's first child, sized to the client area.
    HWND view = ::GetWindow(handle, GW_CHILD);
    ASSERT_NE(view, nullptr);
    RECT view_rect;
    ::GetClientRect(view, &view_rect);
    EXPECT_TRUE(::EqualRect(&view_rect, &client)) << "the view fills the client area";

    EXPECT_FALSE(::IsWindowVisible(handle)) << "nothing to show before the first frame";
    ASSERT_NE(fake.frame, nullptr);
    // Firing the stored callback plays the engine's first frame, which is what makes the window
    // visible.
    fake.frame(fake.frame_data);
    EXPECT_TRUE(::IsWindowVisible(handle));
}

// Each case fails a different step; a failed Create must leave the window hidden, register no
// plug-in and, once the window is gone, leave no controller alive.
TEST_F(MainWindowTest, FailsWithoutALibraryAControllerAnEngineOrAView)
{
    const struct {
        const char *what;
        bool library, controller, engine, view;
    } cases[] = {
        {"no library", false, true, true, true},
        {"no controller", true, false, true, true},
        {"no engine", true, true, false, true},
        {"no view", true, true, true, false},
    };
    for (const auto &c : cases) {
        // Reset per case, since SetUp runs only once for the whole loop.
        fake = Fake{};
        fake.library = c.library;
        fake.controller = c.controller;
        fake.engine = c.engine;
        fake.view = c.view;
        {
            MainWindow window(TestProject(), FakeLoader);
            EXPECT_FALSE(window.Create(L"Corvane", {10, 10}, {800, 600})) << c.what;
            EXPECT_FALSE(::IsWindowVisible(window.GetHandle())) << c.what;
            // rfind from position 0 is a starts-with test: no recorded call may begin with
            // registrar.
            for (const std::string &call : fake.calls)
                EXPECT_EQ(call.rfind("registrar", 0), std::string::npos) << c.what << ": " << call;
        }
        // Checked after the inner scope ends, so the MainWindow destructor has already run.
        EXPECT_EQ(fake.live_controllers, 0) << c.what << ": the controller goes with the window";
    }
}

TEST_F(MainWindowTest, OffersMessagesToTheEngineFirst)
{
    MainWindow window(TestProject(), FakeLoader);
    ASSERT_TRUE(window.Create(L"Corvane", {10, 10}, {800, 600}));
    HWND handle = window.GetHandle();
    HWND view = ::GetWindow(handle, GW_CHILD);

    // A private message the fake engine claims; SendMessageW returns the engine's 42, so the
    // engine's answer is the one that counts.
    fake.handles = WM_USER + 7;
    EXPECT_EQ(::SendMessageW(handle, WM_USER + 7, 0, 0), 42);

    // Handled by the engine, WM_SIZE no longer reaches the base, which would move the view.
    RECT before;
    ::GetWindowRect(view, &before);
    // Once the engine claims WM_SIZE, resizing to 1200 x 900 must leave the view's rectangle
    // untouched.
    fake.handles = WM_SIZE;
    ::SetWindowPos(handle, nullptr, 0, 0, 1200, 900, SWP_NOMOVE | SWP_NOZORDER);
    RECT after;
    ::GetWindowRect(view, &after);
    EXPECT_TRUE(::EqualRect(&before, &after));

    // With nothing claimed, a font change must reach the engine as one reload_system_fonts call
    // and nothing else.
    fake.handles.reset();
    fake.calls.clear();
    ::SendMessageW(handle, WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"reload_system_fonts"});
}

TEST_F(MainWindowTest, ReleasesTheControllerWithTheWindowAndOnANewCreate)
{
    {
        MainWindow window(TestProject(), FakeLoader);
        ASSERT_TRUE(window.Create(L"Corvane", {10, 10}, {800, 600}));
        // The id of the controller made by the first Create, which the second Create must destroy,
        // leaving one alive.
        const int first = next_controller_id;
        ASSERT_TRUE(window.Create(L"Corvane", {10, 10}, {800, 600}));
        EXPECT_EQ(fake.live_controllers, 1);
        EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), "destroy " + std::to_string(first)),
                  fake.calls.end());

        ::DestroyWindow(window.GetHandle());
        // Destroying the window itself, before the MainWindow object goes, already drops the count
        // to zero.
        EXPECT_EQ(fake.live_controllers, 0) << "closing the window releases the engine";
    }
    {
        MainWindow window(TestProject(), FakeLoader);
        ASSERT_TRUE(window.Create(L"Corvane", {10, 10}, {800, 600}));
    }
    EXPECT_EQ(fake.live_controllers, 0) << "the destructor releases it";
}

// The engine layer's loader on real libraries: the stand-in and one without the entry points
// are built beside this program.
std::wstring BesideThisProgram(const wchar_t *name)
{
    // GetModuleFileNameW with a null module gives this test program's own path.
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // Keeps the folder with its trailing backslash: C:\build\host_tests.exe with data gives
    // C:\build\data, and an empty name gives C:\build\.
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

TEST(EngineLayer, TheDataFolderIsBesideTheProgramWhateverTheWorkingFolder)
{
    wchar_t previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    ::SetCurrentDirectoryW(L"C:\\");
    EXPECT_EQ(engine::DataFolderBesideProgram(), BesideThisProgram(L"data"));
    ::SetCurrentDirectoryW(previous);

    const engine::Project project(L"D:\\Corvane\\data");
    EXPECT_EQ(project.assets_path(), L"D:\\Corvane\\data\\assets");
    EXPECT_EQ(project.unicode_data_path(), L"D:\\Corvane\\data\\unicode.dat");
    EXPECT_EQ(project.library_path(), L"D:\\Corvane\\data\\app.dll");
    // An empty data folder yields an empty library path rather than a bare app.dll.
    EXPECT_EQ(engine::Project(L"").library_path(), L"");
}

TEST(EngineLayer, LoadsOnlyAnAbsolutePathWithEveryEntryPoint)
{
    // The stand-in lies in the working folder too: a relative name must not find it there.
    wchar_t previous[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    const std::wstring folder = BesideThisProgram(L"");
    ::SetCurrentDirectoryW(folder.c_str());
    // Relative and empty names are refused even though app.dll lies in the working folder set just
    // above.
    EXPECT_EQ(engine::LoadApi(L"app.dll"), nullptr);
    EXPECT_EQ(engine::LoadApi(L".\\app.dll"), nullptr);
    EXPECT_EQ(engine::LoadApi(L""), nullptr);
    ::SetCurrentDirectoryW(previous);

    // A library lacking the entry points and a file that does not exist both give null.
    EXPECT_EQ(engine::LoadApi(BesideThisProgram(L"no_entry_points.dll")), nullptr);
    EXPECT_EQ(engine::LoadApi(BesideThisProgram(L"missing.dll")), nullptr);
    const engine::Api *api = engine::LoadApi(BesideThisProgram(L"app.dll"));
    ASSERT_NE(api, nullptr);
    EXPECT_NE(api->CorvaneResyncOutputStreams, nullptr);
    EXPECT_EQ(engine::LoadApi(BesideThisProgram(L"app.dll")), api) << "loaded once";
}

TEST(EngineLayer, AResyncAskedForBeforeLoadingReachesTheLibraryWhenItLoads)
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // The record file is deleted first and named through the variable, so only lines from this
    // test can appear in it.
    const std::wstring record = std::wstring(temp) + L"corvane-host-tests-record.txt";
    ::DeleteFileW(record.c_str());
    ::SetEnvironmentVariableW(standin::kRecordVariable, record.c_str());

    // Asked for before the load below; the record must then hold exactly this one line.
    engine::ResyncOutputStreams();
    ASSERT_NE(engine::LoadApi(BesideThisProgram(L"app.dll")), nullptr);

    ::SetEnvironmentVariableW(standin::kRecordVariable, nullptr);
    std::ifstream file(std::filesystem::path(record), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    file.close();
    ::DeleteFileW(record.c_str());
    EXPECT_EQ(text.str(), "resync_output_streams\n");
}

} // namespace
} // namespace corvane::host
