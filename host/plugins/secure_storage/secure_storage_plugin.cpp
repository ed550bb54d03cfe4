/*
 * Opens the secure storage plug-in's channel, under its own name, through the shared channel
 * helper.
 */
#include "plugins/secure_storage/secure_storage_plugin.h"

#include "plugins/channel.h"

namespace corvane::host::plugins {

void RegisterSecureStoragePlugin(const engine::PluginRegistrar &registrar)
{
    RegisterChannel(registrar, kSecureStoragePluginName);
}

} // namespace corvane::host::plugins
