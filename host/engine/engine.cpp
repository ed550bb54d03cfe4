#include "engine/engine.h"

#include <cstring>
#include <map>
#include <shellscalingapi.h>

namespace corvane::host::engine {

namespace {

// The libraries loaded so far, by path. They are never unloaded (see LoadApi).
std::map<std::wstring, Api> &LoadedLibraries()
{
    static std::map<std::wstring, Api> libraries;
    return libraries;
}

bool resync_requested = false;

// "C:\..." or a UNC / device path ("\\server\...", "\\?\C:\...").
bool IsAbsolutePath(const std::wstring &path)
{
    if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'))
        return true;
    return path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\';
}

void Report(const std::wstring &text)
{
    ::OutputDebugStringW((L"corvane: " + text + L"\n").c_str());
}

void ReportMissingEntryPoint(const std::wstring &library_path, const char *name)
{
    // Entry point names are ASCII.
    Report(library_path + L" has no entry point " + std::wstring(name, name + std::strlen(name)));
}

} // namespace

const Api *LoadApi(const std::wstring &library_path)
{
    auto &libraries = LoadedLibraries();
    if (auto found = libraries.find(library_path); found != libraries.end())
        return &found->second;
    if (!IsAbsolutePath(library_path)) {
        Report(L"the application library's path is not absolute: " + library_path);
        return nullptr;
    }
    HMODULE module =
        ::LoadLibraryExW(library_path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        Report(L"cannot load " + library_path + L" (error " + std::to_wstring(::GetLastError()) + L")");
        return nullptr;
    }
    Api api;
    bool complete = true;
#define CORVANE_RESOLVE(name)                                                                                          \
    api.name = ProcAddress<decltype(&::name)>(module, #name);                                                          \
    if (!api.name) {                                                                                                   \
        ReportMissingEntryPoint(library_path, #name);                                                                  \
        complete = false;                                                                                              \
    }
    CORVANE_ENGINE_ENTRY_POINTS(CORVANE_RESOLVE)
#undef CORVANE_RESOLVE
    if (!complete) {
        ::FreeLibrary(module);
        return nullptr;
    }
    const Api &loaded = libraries.emplace(library_path, api).first->second;
    if (resync_requested)
        loaded.CorvaneResyncOutputStreams();
    return &loaded;
}

std::wstring DataFolderBesideProgram()
{
    // Paths may be longer than MAX_PATH: grow until the whole path fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
    const size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return {};
    return path.substr(0, separator + 1) + L"data";
}

Project::Project(const std::wstring &data_folder)
{
    if (data_folder.empty())
        return;
    assets_path_ = data_folder + L"\\assets";
    unicode_data_path_ = data_folder + L"\\unicode.dat";
    library_path_ = data_folder + L"\\app.dll";
}

void PluginRegistrar::SetMessageHandler(const char *channel, CorvaneMessageHandler handler, void *user_data) const
{
    if (registrar_)
        api_->CorvaneRegistrarSetMessageHandler(registrar_, channel, handler, user_data);
}

void PluginRegistrar::Reply(CorvaneReplyRef reply, const uint8_t *data, size_t size) const
{
    api_->CorvaneReplySend(reply, data, size);
}

PluginRegistrar Engine::GetRegistrarForPlugin(const char *plugin_name) const
{
    return {api_, api_->CorvaneEngineGetRegistrarForPlugin(engine_, plugin_name)};
}

void Engine::SetNextFrameCallback(std::function<void()> callback)
{
    next_frame_ = std::move(callback);
    api_->CorvaneEngineSetNextFrameCallback(engine_, &Engine::OnNextFrame, this);
}

void Engine::OnNextFrame(void *user_data)
{
    auto *engine = static_cast<Engine *>(user_data);
    // Taken out first: the callback may set the next one.
    std::function<void()> callback = std::move(engine->next_frame_);
    engine->next_frame_ = nullptr;
    if (callback)
        callback();
}

void Engine::ReloadSystemFonts() const
{
    api_->CorvaneEngineReloadSystemFonts(engine_);
}

HWND View::GetNativeWindow() const
{
    return api_->CorvaneViewGetWindow(view_);
}

std::unique_ptr<ViewController> ViewController::Create(int width, int height, const Project &project, ApiLoader loader)
{
    const Api *api = loader(project.library_path());
    if (!api)
        return nullptr;
    std::vector<const char *> arguments;
    for (const std::string &argument : project.entry_point_arguments())
        arguments.push_back(argument.c_str());
    const CorvaneProject description{
        sizeof(CorvaneProject),
        project.assets_path().c_str(),
        project.unicode_data_path().c_str(),
        project.library_path().c_str(),
        static_cast<int>(arguments.size()),
        arguments.data(),
    };
    CorvaneViewControllerRef controller = api->CorvaneViewControllerCreate(width, height, &description);
    if (!controller) {
        Report(L"the application library started no view controller");
        return nullptr;
    }
    return std::unique_ptr<ViewController>(new ViewController(api, controller));
}

ViewController::ViewController(const Api *api, CorvaneViewControllerRef controller)
    : api_(api), controller_(controller)
{
    if (CorvaneEngineRef engine = api->CorvaneViewControllerGetEngine(controller))
        engine_ = std::make_unique<Engine>(api, engine);
    if (CorvaneViewRef view = api->CorvaneViewControllerGetView(controller))
        view_ = std::make_unique<View>(api, view);
}

ViewController::~ViewController()
{
    api_->CorvaneViewControllerDestroy(controller_);
}

void ViewController::ForceRedraw() const
{
    api_->CorvaneViewControllerForceRedraw(controller_);
}

std::optional<LRESULT> ViewController::HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                                LPARAM lparam) const
{
    LRESULT result = 0;
    if (api_->CorvaneViewControllerHandleTopLevelMessage(controller_, window, message, wparam, lparam, &result))
        return result;
    return std::nullopt;
}

int GetDpiForMonitor(HMONITOR monitor)
{
    using GetDpiForMonitorFunction = HRESULT(WINAPI *)(HMONITOR, MONITOR_DPI_TYPE, UINT *, UINT *);
    // Shcore stays loaded: it is a system library, and the lookup is made once.
    static const GetDpiForMonitorFunction get_dpi = [] {
        HMODULE shcore = ::LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return shcore ? ProcAddress<GetDpiForMonitorFunction>(shcore, "GetDpiForMonitor") : nullptr;
    }();
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    if (get_dpi && monitor && SUCCEEDED(get_dpi(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x > 0)
        return static_cast<int>(dpi_x);
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

void ResyncOutputStreams()
{
    resync_requested = true;
    for (const auto &[path, api] : LoadedLibraries())
        api.CorvaneResyncOutputStreams();
}

} // namespace corvane::host::engine
