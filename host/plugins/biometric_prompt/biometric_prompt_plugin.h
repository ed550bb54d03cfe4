#pragma once
// Biometric prompt: the system's local authentication, for quick unlock.

#include "engine/engine.h"

namespace corvane::host::plugins {

inline constexpr char kBiometricPromptPluginName[] = "corvane.biometric_prompt";

void RegisterBiometricPromptPlugin(const engine::PluginRegistrar &registrar);

} // namespace corvane::host::plugins
