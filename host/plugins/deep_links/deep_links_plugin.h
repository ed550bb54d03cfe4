#pragma once
// Deep links: the corvane:// links the program is opened with.

#include "engine/engine.h"

namespace corvane::host::plugins {

inline constexpr char kDeepLinksPluginName[] = "corvane.deep_links";

void RegisterDeepLinksPlugin(const engine::PluginRegistrar &registrar);

} // namespace corvane::host::plugins
