#pragma once
// URL launching: web pages open in the user's browser.

#include "engine/engine.h"

namespace corvane::host::plugins {

inline constexpr char kUrlLauncherPluginName[] = "corvane.url_launcher";

void RegisterUrlLauncherPlugin(const engine::PluginRegistrar &registrar);

} // namespace corvane::host::plugins
