/*
 * Opens the window manager plug-in's channel, under its own name, through the shared channel
 * helper.
 */
#include "plugins/window_manager/window_manager_plugin.h"

#include "plugins/channel.h"

namespace corvane::host::plugins {

void RegisterWindowManagerPlugin(const engine::PluginRegistrar &registrar)
{
    RegisterChannel(registrar, kWindowManagerPluginName);
}

} // namespace corvane::host::plugins
