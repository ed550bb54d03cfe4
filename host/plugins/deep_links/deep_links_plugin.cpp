/*
 * Opens the deep links plug-in's channel, under its own name, through the shared channel helper.
 */
#include "plugins/deep_links/deep_links_plugin.h"

#include "plugins/channel.h"

namespace corvane::host::plugins {

void RegisterDeepLinksPlugin(const engine::PluginRegistrar &registrar)
{
    RegisterChannel(registrar, kDeepLinksPluginName);
}

} // namespace corvane::host::plugins
