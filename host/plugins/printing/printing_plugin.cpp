/*
 * Opens the printing plug-in's channel, under its own name, through the shared channel helper.
 */
#include "plugins/printing/printing_plugin.h"

#include "plugins/channel.h"

namespace corvane::host::plugins {

void RegisterPrintingPlugin(const engine::PluginRegistrar &registrar)
{
    RegisterChannel(registrar, kPrintingPluginName);
}

} // namespace corvane::host::plugins
