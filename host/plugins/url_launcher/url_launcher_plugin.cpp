/*
 * Opens the URL launcher plug-in's channel, under its own name, through the shared channel helper.
 */
#include "plugins/url_launcher/url_launcher_plugin.h"

#include "plugins/channel.h"

namespace corvane::host::plugins {

void RegisterUrlLauncherPlugin(const engine::PluginRegistrar &registrar)
{
    RegisterChannel(registrar, kUrlLauncherPluginName);
}

} // namespace corvane::host::plugins
