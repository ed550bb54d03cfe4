// The desktop's colour-scheme preference on Windows: the registry value that the Settings app
// writes, read again whenever Windows broadcasts that it changed.
#include "platform/color_scheme.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QSettings>
#include <QTimer>

#include <windows.h>

namespace corvane {

namespace {

const QString kPersonalize = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");

ColorScheme readRegistry()
{
    const QSettings key(kPersonalize, QSettings::NativeFormat);
    const QVariant light = key.value(QStringLiteral("AppsUseLightTheme"));
    if (!light.isValid())
        return ColorScheme::unknown;
    return light.toInt() == 0 ? ColorScheme::dark : ColorScheme::light;
}

class RegistryColorScheme final : public ColorSchemeSource, public QAbstractNativeEventFilter {
public:
    explicit RegistryColorScheme(QObject *parent) : ColorSchemeSource(parent)
    {
        QTimer::singleShot(0, this, [this] { update(); });
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~RegistryColorScheme() override
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    ColorScheme current() const override { return m_scheme; }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        // The switch in the Settings app broadcasts WM_SETTINGCHANGE for "ImmersiveColorSet".
        if (type == "windows_generic_MSG") {
            const MSG *msg = static_cast<const MSG *>(message);
            if (msg->message == WM_SETTINGCHANGE && msg->lParam
                && lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"ImmersiveColorSet") == 0)
                update();
        }
        return false;
    }

private:
    void update()
    {
        const ColorScheme scheme = readRegistry();
        if (scheme == m_scheme)
            return;
        m_scheme = scheme;
        Q_EMIT changed(scheme);
    }

    ColorScheme m_scheme = ColorScheme::unknown;
};

} // namespace

std::unique_ptr<ColorSchemeSource> makeDesktopColorScheme(QObject *parent)
{
    return std::make_unique<RegistryColorScheme>(parent);
}

} // namespace corvane
