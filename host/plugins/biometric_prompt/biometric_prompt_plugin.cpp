/*
 * Opens the biometric prompt plug-in's channel, under its own name, through the shared channel
 * helper.
 */
#include "plugins/biometric_prompt/biometric_prompt_plugin.h"

#include "plugins/channel.h"

namespace corvane::host::plugins {

void RegisterBiometricPromptPlugin(const engine::PluginRegistrar &registrar)
{
    RegisterChannel(registrar, kBiometricPromptPluginName);
}

} // namespace corvane::host::plugins
