#include "plugins/channel.h"

namespace corvane::host::plugins {

namespace {

void AnswerNotImplemented(const uint8_t *, size_t, CorvaneReplyRef reply, void *user_data)
{
    static_cast<const engine::Api *>(user_data)->CorvaneReplySend(reply, nullptr, 0);
}

} // namespace

void RegisterChannel(const engine::PluginRegistrar &registrar, const char *name)
{
    // The library's entry points live as long as the process, so they can serve as the handler's data.
    registrar.SetMessageHandler(name, &AnswerNotImplemented, const_cast<engine::Api *>(registrar.api()));
}

} // namespace corvane::host::plugins
