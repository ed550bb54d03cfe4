#pragma once
// Window management: the window's size, position and visibility at start-up.

#include "engine/engine.h"

namespace corvane::host::plugins {

inline constexpr char kWindowManagerPluginName[] = "corvane.window_manager";

void RegisterWindowManagerPlugin(const engine::PluginRegistrar &registrar);

} // namespace corvane::host::plugins
