#pragma once
// The message channel every plug-in opens under its own name.

#include "engine/engine.h"

namespace corvane::host::plugins {

// Opens the channel `name`, so that the application finds the plug-in registered. Each call on it
// is answered as not implemented until the plug-in does its work on Windows.
void RegisterChannel(const engine::PluginRegistrar &registrar, const char *name);

} // namespace corvane::host::plugins
