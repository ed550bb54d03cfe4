#pragma once
// The program's one top-level window: it runs the engine's view controller and shows the view.

#include "engine/engine.h"
#include "win32_window.h"

#include <memory>

namespace corvane::host {

class MainWindow : public Win32Window {
public:
    // `loader` opens the project's application library; tests give a fake engine through it.
    explicit MainWindow(const engine::Project &project, engine::ApiLoader loader = engine::LoadApi);
    ~MainWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
    bool OnCreated() override;
    void OnDestroyed() override;

private:
    // Declared in this order so that the controller goes before the project it was made from.
    engine::Project project_;
    engine::ApiLoader loader_;
    std::unique_ptr<engine::ViewController> view_controller_;
};

} // namespace corvane::host
