#include "core/store_channel.h"

#ifndef CORVANE_STORE_CHANNEL
#define CORVANE_STORE_CHANNEL "direct"
#endif

namespace corvane {

StoreChannel StoreChannels::parse(const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("apple"))
        return StoreChannel::apple;
    if (t == QLatin1String("google"))
        return StoreChannel::google;
    return StoreChannel::direct;
}

StoreChannel StoreChannels::current()
{
    static const StoreChannel channel = parse(QStringLiteral(CORVANE_STORE_CHANNEL));
    return channel;
}

const char *StoreChannels::name(StoreChannel channel)
{
    switch (channel) {
    case StoreChannel::apple: return "apple";
    case StoreChannel::google: return "google";
    case StoreChannel::direct: break;
    }
    return "direct";
}

} // namespace corvane
