/*
 * Registers every native plug-in by walking a fixed table of name and registration-function pairs,
 * asking the engine for the registrar under each name and passing it to that plug-in's function;
 * the table's order is the order in which plug-ins register.
 */
#include "plugin_registration.h"

#include "plugins/biometric_prompt/biometric_prompt_plugin.h"
#include "plugins/deep_links/deep_links_plugin.h"
#include "plugins/printing/printing_plugin.h"
#include "plugins/screen_info/screen_info_plugin.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "plugins/window_manager/window_manager_plugin.h"

namespace corvane::host {

void RegisterPlatformPlugins(const engine::Engine &engine)
{
    struct Plugin {
        const char *name;
        void (*register_with)(const engine::PluginRegistrar &registrar);
    };
    using namespace plugins;
    // Built at compile time. Adding a plug-in takes one row here plus its header include, and the
    // row's position decides when it registers.
    static constexpr Plugin kPlugins[] = {
        {kDeepLinksPluginName, RegisterDeepLinksPlugin},
        {kSecureStoragePluginName, RegisterSecureStoragePlugin},
        {kBiometricPromptPluginName, RegisterBiometricPromptPlugin},
        {kPrintingPluginName, RegisterPrintingPlugin},
        {kScreenInfoPluginName, RegisterScreenInfoPlugin},
        {kUrlLauncherPluginName, RegisterUrlLauncherPlugin},
        {kWindowManagerPluginName, RegisterWindowManagerPlugin},
    };
    for (const Plugin &plugin : kPlugins)
        plugin.register_with(engine.GetRegistrarForPlugin(plugin.name));
}

} // namespace corvane::host
