#pragma once
// Registers the native plug-ins with the engine, each with the registrar of its own name.

#include "engine/engine.h"

namespace corvane::host {

// In a fixed order: deep links, secure storage, biometric prompt, printing, screen information,
// URL launching, window management (the window manager reads the screen information).
void RegisterPlatformPlugins(const engine::Engine &engine);

} // namespace corvane::host
