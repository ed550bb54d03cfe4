#include "main_window.h"

#include "plugin_registration.h"

namespace corvane::host {

MainWindow::MainWindow(const engine::Project &project, engine::ApiLoader loader) : project_(project), loader_(loader) {}

MainWindow::~MainWindow()
{
    // Before the base destroys the window: the engine's view is a child of it.
    view_controller_.reset();
}

bool MainWindow::OnCreated()
{
    if (!Win32Window::OnCreated())
        return false;
    const RECT frame = ClientArea();
    view_controller_.reset();
    view_controller_ =
        engine::ViewController::Create(frame.right - frame.left, frame.bottom - frame.top, project_, loader_);
    if (!view_controller_ || !view_controller_->engine() || !view_controller_->view())
        return false;
    RegisterPlatformPlugins(*view_controller_->engine());
    SetContent(view_controller_->view()->GetNativeWindow());
    // Hidden until the engine has a first frame to show, so the window never opens empty.
    view_controller_->engine()->SetNextFrameCallback([this] { Show(); });
    view_controller_->ForceRedraw();
    return true;
}

void MainWindow::OnDestroyed()
{
    view_controller_.reset();
}

LRESULT MainWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    if (view_controller_) {
        if (std::optional<LRESULT> result = view_controller_->HandleTopLevelWindowProc(window, message, wparam, lparam))
            return *result;
    }
    if (message == WM_FONTCHANGE && view_controller_ && view_controller_->engine())
        view_controller_->engine()->ReloadSystemFonts();
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

} // namespace corvane::host
