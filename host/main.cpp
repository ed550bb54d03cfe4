// corvane.exe: the Windows program the user starts. It opens the one window, runs the engine on
// the application library from the "data" folder beside it, and passes its arguments on.

#include "engine/engine.h"
#include "main_window.h"
#include "utils.h"

#include <objbase.h>
#include <windows.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    using namespace corvane::host;
    ChooseConsole();

    // Plug-ins and the engine use COM on this thread.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    int exit_code = 1;
    {
        engine::Project project(engine::DataFolderBesideProgram());
        project.SetEntryPointArguments(CommandLineArgumentsUtf8());
        MainWindow window(project);
        if (window.Create(L"Corvane", {10, 10}, {1280, 720})) {
            window.SetEndLoopOnClose(true);
            exit_code = RunMessageLoop() ? 0 : 1;
        }
        // The window object, and any engine still running in it, goes while COM is still up.
    }
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return exit_code;
}
