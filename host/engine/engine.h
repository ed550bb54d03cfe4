#pragma once
// The host's side of the engine: the application library's C interface (engine_abi.h) wrapped in
// a few owning C++ types, plus the two engine services the host needs before any library is
// loaded (a monitor's DPI, resynchronising output streams).

#include "engine/engine_abi.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::host::engine {

// The application library's entry points, resolved by name.
struct Api {
#define CORVANE_API_MEMBER(name) decltype(&::name) name = nullptr;
    CORVANE_ENGINE_ENTRY_POINTS(CORVANE_API_MEMBER)
#undef CORVANE_API_MEMBER
};

// Loads the application library at `library_path` and resolves every entry point. The path must
// be absolute: the library and what it imports are looked up in its own folder and in System32
// only, never in the working folder or on PATH. nullptr when the file is missing or lacks an
// entry point. A loaded library stays loaded for the rest of the process, since an engine may
// leave threads or callbacks behind when its controller goes.
const Api *LoadApi(const std::wstring &library_path);
using ApiLoader = const Api *(*)(const std::wstring &library_path);

// The folder "data" beside the program file, whatever the working folder is; empty when the
// program's own path cannot be read.
std::wstring DataFolderBesideProgram();

// What the engine runs: the data folder's assets, Unicode data and application library, plus the
// arguments for the application's entry point.
class Project {
public:
    explicit Project(const std::wstring &data_folder);

    const std::wstring &assets_path() const { return assets_path_; }
    const std::wstring &unicode_data_path() const { return unicode_data_path_; }
    const std::wstring &library_path() const { return library_path_; }

    void SetEntryPointArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
    const std::vector<std::string> &entry_point_arguments() const { return arguments_; }

private:
    std::wstring assets_path_;
    std::wstring unicode_data_path_;
    std::wstring library_path_;
    std::vector<std::string> arguments_;
};

// A plug-in's handle on the engine. An empty registrar (the engine gave none) ignores calls.
class PluginRegistrar {
public:
    PluginRegistrar(const Api *api, CorvaneRegistrarRef registrar) : api_(api), registrar_(registrar) {}

    void SetMessageHandler(const char *channel, CorvaneMessageHandler handler, void *user_data) const;
    void Reply(CorvaneReplyRef reply, const uint8_t *data, size_t size) const;
    const Api *api() const { return api_; }

private:
    const Api *api_;
    CorvaneRegistrarRef registrar_;
};

class Engine {
public:
    Engine(const Api *api, CorvaneEngineRef engine) : api_(api), engine_(engine) {}
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    PluginRegistrar GetRegistrarForPlugin(const char *plugin_name) const;
    // `callback` runs once, on the next frame the engine renders.
    void SetNextFrameCallback(std::function<void()> callback);
    void ReloadSystemFonts() const;

private:
    static void OnNextFrame(void *user_data);

    const Api *api_;
    CorvaneEngineRef engine_;
    std::function<void()> next_frame_;
};

class View {
public:
    View(const Api *api, CorvaneViewRef view) : api_(api), view_(view) {}
    HWND GetNativeWindow() const;

private:
    const Api *api_;
    CorvaneViewRef view_;
};

// Owns the library's view controller and, through it, the engine and the view.
class ViewController {
public:
    // nullptr when the library cannot be loaded or gives no controller.
    static std::unique_ptr<ViewController> Create(int width, int height, const Project &project,
                                                  ApiLoader loader = LoadApi);
    ~ViewController();
    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    // nullptr when the controller has none.
    Engine *engine() const { return engine_.get(); }
    View *view() const { return view_.get(); }

    void ForceRedraw() const;
    // The message's result when the engine handled it.
    std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) const;

private:
    ViewController(const Api *api, CorvaneViewControllerRef controller);

    const Api *api_;
    CorvaneViewControllerRef controller_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<View> view_;
};

// The effective DPI of `monitor`: Shcore's GetDpiForMonitor where the system has it, else the
// screen's LOGPIXELSX.
int GetDpiForMonitor(HMONITOR monitor);

// Standard output and error were reopened: every loaded library follows now, and one loaded
// later follows as soon as it is loaded.
void ResyncOutputStreams();

// GetProcAddress with the function type of the entry point.
template <typename Function>
Function ProcAddress(HMODULE module, const char *name)
{
    // Through the generic function pointer type, which the compiler accepts as a cast source.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

} // namespace corvane::host::engine
