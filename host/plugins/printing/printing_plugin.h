#pragma once
// Printing: the paper vault and recovery kit documents.

#include "engine/engine.h"

namespace corvane::host::plugins {

inline constexpr char kPrintingPluginName[] = "corvane.printing";

void RegisterPrintingPlugin(const engine::PluginRegistrar &registrar);

} // namespace corvane::host::plugins
