/*
 * Opens the screen information plug-in's channel, under its own name, through the shared channel
 * helper.
 */
#include "plugins/screen_info/screen_info_plugin.h"

#include "plugins/channel.h"

namespace corvane::host::plugins {

void RegisterScreenInfoPlugin(const engine::PluginRegistrar &registrar)
{
    RegisterChannel(registrar, kScreenInfoPluginName);
}

} // namespace corvane::host::plugins
