#pragma once
// Screen information: the monitors and their scale, for the window manager.

#include "engine/engine.h"

namespace corvane::host::plugins {

inline constexpr char kScreenInfoPluginName[] = "corvane.screen_info";

void RegisterScreenInfoPlugin(const engine::PluginRegistrar &registrar);

} // namespace corvane::host::plugins
