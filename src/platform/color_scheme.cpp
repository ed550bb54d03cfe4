#include "platform/color_scheme.h"

#include <QDBusVariant>

namespace corvane {

ColorScheme colorSchemeFromPortal(const QVariant &value)
{
    QVariant v = value;
    // A value may come wrapped once or twice (Read of an older portal, the signal's variant).
    for (int i = 0; i < 4 && v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++i)
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = v.metaType() == QMetaType::fromType<uint>() || v.metaType() == QMetaType::fromType<int>() ? v.toUInt(&ok) : 0;
    if (!ok)
        return ColorScheme::unknown;
    switch (scheme) {
    case 1: return ColorScheme::dark;
    case 2: return ColorScheme::light;
    default: return ColorScheme::unknown;
    }
}

#if !defined(Q_OS_WIN) && !defined(Q_OS_LINUX)
namespace {
// Nothing to ask on this platform: the palette's guess stays.
class SilentColorScheme final : public ColorSchemeSource {
public:
    using ColorSchemeSource::ColorSchemeSource;
    ColorScheme current() const override { return ColorScheme::unknown; }
};
} // namespace

std::unique_ptr<ColorSchemeSource> makeDesktopColorScheme(QObject *parent)
{
    return std::make_unique<SilentColorScheme>(parent);
}
#endif

} // namespace corvane
