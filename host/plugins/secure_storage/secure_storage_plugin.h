#pragma once
// Secure storage: the secrets that outlive the program (sign-in tokens, the quick-unlock key).

#include "engine/engine.h"

namespace corvane::host::plugins {

inline constexpr char kSecureStoragePluginName[] = "corvane.secure_storage";

void RegisterSecureStoragePlugin(const engine::PluginRegistrar &registrar);

} // namespace corvane::host::plugins
