// The desktop's colour-scheme preference from the freedesktop settings portal: the values it
// sends, and the real client against a portal served on a private session bus (the same
// program run inside dbus-run-session: test_color_scheme_session).
#include "platform/color_scheme.h"
#include "support/async.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::spinUntil;

QVariant wrapped(const QVariant &v, int times)
{
    QVariant out = v;
    for (int i = 0; i < times; ++i)
        out = QVariant::fromValue(QDBusVariant(out));
    return out;
}

TEST(PortalValue, OneIsDarkTwoIsLightAnythingElseSaysNothing)
{
    struct Case {
        QVariant value;
        ColorScheme expected;
    };
    const Case cases[] = {
        {QVariant(uint(1)), ColorScheme::dark},
        {QVariant(uint(2)), ColorScheme::light},
        {wrapped(QVariant(uint(1)), 1), ColorScheme::dark},  // the signal's variant
        {wrapped(QVariant(uint(2)), 2), ColorScheme::light}, // Read of an older portal
        {QVariant(uint(0)), ColorScheme::unknown},           // no preference
        {QVariant(uint(3)), ColorScheme::unknown},
        {QVariant(QStringLiteral("1")), ColorScheme::unknown},
        {QVariant(), ColorScheme::unknown},
    };
    for (const Case &c : cases)
        EXPECT_EQ(colorSchemeFromPortal(c.value), c.expected) << c.value.typeName();
}

// Without a session bus the source asks nobody, stays unknown and says nothing.
TEST(PortalSource, NoBusStaysUnknown)
{
    if (qEnvironmentVariableIsSet("CORVANE_DBUS_SESSION"))
        GTEST_SKIP() << "a session bus is there";
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::unique_ptr<ColorSchemeSource> source = makeDesktopColorScheme();
    QSignalSpy changed(source.get(), &ColorSchemeSource::changed);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(source->current(), ColorScheme::unknown);
    EXPECT_EQ(changed.count(), 0);
    if (!saved.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

// A portal as the desktops of this distribution serve it: Read only (no ReadOne), answering
// the value inside a second variant, and SettingChanged when the user switches.
class FakePortal final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 1;
    int reads = 0;

public Q_SLOTS:
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        ++reads;
        if (ns != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant(QString()));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme))));
    }
};

class PortalSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("CORVANE_DBUS_SESSION"))
            GTEST_SKIP() << "runs inside a private session bus (test_color_scheme_session)";
    }
    // The portal on a connection of its own, so that calls cross the bus as from a desktop.
    QDBusConnection serve(FakePortal &portal)
    {
        QDBusConnection conn = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
        EXPECT_TRUE(conn.isConnected());
        EXPECT_TRUE(conn.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(conn.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        return conn;
    }
    void unserve(QDBusConnection &conn)
    {
        conn.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        conn.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }
    static void announce(QDBusConnection &conn, const QString &ns, const QString &key, uint value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << ns << key << QVariant::fromValue(QDBusVariant(QVariant(value)));
        conn.send(signal);
    }
};

TEST_F(PortalSession, ReadsThePreferenceThenFollowsItsChanges)
{
    FakePortal portal;
    QDBusConnection conn = serve(portal);
    std::unique_ptr<ColorSchemeSource> source = makeDesktopColorScheme();
    EXPECT_EQ(source->current(), ColorScheme::unknown) << "nothing is asked before the event loop runs";
    ASSERT_TRUE(spinUntil([&] { return source->current() == ColorScheme::dark; }));
    EXPECT_EQ(portal.reads, 1);

    QSignalSpy changed(source.get(), &ColorSchemeSource::changed);
    announce(conn, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
    ASSERT_TRUE(spinUntil([&] { return source->current() == ColorScheme::light; }));
    // Other settings, and "no preference", change nothing the theme could use.
    announce(conn, QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1);
    announce(conn, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1);
    announce(conn, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
    ASSERT_TRUE(spinUntil([&] { return source->current() == ColorScheme::dark; }));
    EXPECT_EQ(changed.count(), 2);
    announce(conn, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0);
    ASSERT_TRUE(spinUntil([&] { return source->current() == ColorScheme::unknown; }));
    unserve(conn);
}

TEST_F(PortalSession, NoPortalOnTheBusStaysUnknown)
{
    std::unique_ptr<ColorSchemeSource> source = makeDesktopColorScheme();
    QSignalSpy changed(source.get(), &ColorSchemeSource::changed);
    // The bus answers at once that nobody owns the name.
    spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(source->current(), ColorScheme::unknown);
    EXPECT_EQ(changed.count(), 0);
}

} // namespace
} // namespace corvane

#include "test_color_scheme.moc"
