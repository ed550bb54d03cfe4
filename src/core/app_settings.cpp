/*
 * Loads the user's settings from Preferences into the AppSettings fields and writes every change
 * straight back under the same key. read() passes each integer through readInt with its IntSetting
 * bounds. An absent key silently keeps the default. A present but unusable value is logged first
 * and then also falls back to the default. The biometric flag is written to preferences only by
 * storeBiometricsEnabled, apart from its in-memory switch.
 */
#include "core/app_settings.h"

#include "core/base/log.h"

#include <string>

namespace corvane {

namespace {

// Bounds of the stored settings. A value outside them (or of another type) is treated as
// absent, so a damaged settings file never stops the start.
struct IntSetting {
    const char *key;
    std::int64_t min;
    std::int64_t max;
};
// Bounds are inclusive: auto-lock accepts 1 to 1440 minutes, so a stored 0 or 1441 is logged and
// read as 5.
constexpr IntSetting kAutoLock{"autoLockMinutes", 1, 24 * 60};
constexpr IntSetting kClipboard{"clipboardSeconds", 1, 3600};
constexpr IntSetting kReveal{"revealSeconds", 1, 3600};
constexpr IntSetting kTheme{"themeMode", 0, 2};

std::optional<std::int64_t> readInt(const Preferences &prefs, const IntSetting &s)
{
    const QString key = QLatin1String(s.key);
    // An absent key returns nullopt without a log line; only a present value of the wrong type or
    // range is logged.
    if (!prefs.value(key))
        return std::nullopt;
    auto v = prefs.intValue(key);
    if (!v || *v < s.min || *v > s.max) {
        logLine(std::string("setting ") + s.key + " has an invalid value; using the default");
        return std::nullopt;
    }
    return v;
}

} // namespace

AppSettings::AppSettings(Preferences &prefs) : m_prefs(prefs) {}

void AppSettings::read()
{
    const Preferences &prefs = m_prefs;
    m_autoLockMinutes = readInt(prefs, kAutoLock).value_or(5);
    m_clipboardSeconds = readInt(prefs, kClipboard).value_or(30);
    m_revealSeconds = readInt(prefs, kReveal).value_or(30);
    // readInt keeps the value within 0..2, matching system, light and dark in order, so a stored 1
    // reads as light.
    m_themeMode = AppThemeMode(readInt(prefs, kTheme).value_or(0));
    const QString bio = QStringLiteral("biometricsEnabled");
    // Unlike the other settings, an absent key leaves m_biometricsEnabled as it was instead of
    // resetting it; an invalid value gives false.
    if (prefs.value(bio)) {
        auto b = prefs.boolValue(bio);
        if (!b)
            logLine(std::string("setting biometricsEnabled has an invalid value; using the default"));
        m_biometricsEnabled = b.value_or(false);
    }
    const QString locale = QStringLiteral("locale");
    // The locale is cleared before reading, so if read() runs again, a removed or blank locale
    // goes back to the system language.
    m_localeOverride.reset();
    if (prefs.value(locale)) {
        auto s = prefs.stringValue(locale);
        if (!s || s->trimmed().isEmpty())
            logLine(std::string("setting locale has an invalid value; following the system language"));
        else
            m_localeOverride = s;
    }
}

// The setters store values as given, without read()'s bounds; an out-of-range value is read back
// as the default on the next read().
void AppSettings::setAutoLockMinutes(std::int64_t minutes)
{
    m_autoLockMinutes = minutes;
    m_prefs.setValue(QStringLiteral("autoLockMinutes"), qint64(minutes));
}

void AppSettings::setClipboardSeconds(std::int64_t seconds)
{
    m_clipboardSeconds = seconds;
    m_prefs.setValue(QStringLiteral("clipboardSeconds"), qint64(seconds));
}

void AppSettings::setRevealSeconds(std::int64_t seconds)
{
    m_revealSeconds = seconds;
    m_prefs.setValue(QStringLiteral("revealSeconds"), qint64(seconds));
}

void AppSettings::setThemeMode(AppThemeMode mode)
{
    m_themeMode = mode;
    m_prefs.setValue(QStringLiteral("themeMode"), int(mode));
}

void AppSettings::setLocaleOverride(std::optional<QString> code)
{
    m_localeOverride = std::move(code);
    // An empty override removes the key, so read() finds it absent and follows the system language
    // without logging.
    if (m_localeOverride)
        m_prefs.setValue(QStringLiteral("locale"), *m_localeOverride);
    else
        m_prefs.remove(QStringLiteral("locale"));
}

void AppSettings::storeBiometricsEnabled(bool on)
{
    m_prefs.setValue(QStringLiteral("biometricsEnabled"), on);
}

} // namespace corvane
