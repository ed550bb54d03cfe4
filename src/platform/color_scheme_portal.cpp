// The desktop's colour-scheme preference on Linux, from the freedesktop settings portal.
#include "platform/color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace corvane {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Whether a session bus is there to connect to without starting one: connecting to an absent
// bus would make the bus library try to launch one, which takes its time on the UI thread.
bool sessionBusAround()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

} // namespace

class PortalColorScheme final : public ColorSchemeSource {
    Q_OBJECT
public:
    explicit PortalColorScheme(QObject *parent) : ColorSchemeSource(parent)
    {
        // Once the event loop runs: start-up goes on meanwhile.
        QTimer::singleShot(0, this, &PortalColorScheme::ask);
    }

    ColorScheme current() const override { return m_scheme; }

private Q_SLOTS:
    // org.freedesktop.portal.Settings.SettingChanged (s namespace, s key, v value).
    void settingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
    {
        if (ns == kNamespace && key == kKey)
            take(colorSchemeFromPortal(value.variant()));
    }

private:
    void ask()
    {
        if (!sessionBusAround())
            return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        // D-Bus signals are connected by name: Qt offers no typed form for them.
        bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
        // Read, not ReadOne: the portals of older desktops have only Read, which answers the
        // value wrapped in a second variant.
        QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
        read << kNamespace << kKey;
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, kPortalTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            // No portal, no such setting, or no answer in time: the palette's guess stays. A
            // change heard meanwhile is newer than this answer.
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() || m_heardChange)
                return;
            take(colorSchemeFromPortal(reply.arguments().constFirst()), false);
        });
    }

    void take(ColorScheme scheme, bool isChange = true)
    {
        m_heardChange = m_heardChange || isChange;
        if (scheme == m_scheme)
            return;
        m_scheme = scheme;
        Q_EMIT changed(scheme);
    }

    ColorScheme m_scheme = ColorScheme::unknown;
    bool m_heardChange = false;
};

std::unique_ptr<ColorSchemeSource> makeDesktopColorScheme(QObject *parent)
{
    return std::make_unique<PortalColorScheme>(parent);
}

} // namespace corvane

#include "color_scheme_portal.moc"
