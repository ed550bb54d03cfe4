#pragma once
// The settings the user chooses: auto-lock time, clipboard and reveal times, biometric unlock,
// theme and language. Read once at the start; every change is stored at once.

#include "platform/preferences.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace corvane {

enum class AppThemeMode { system, light, dark };

class AppSettings {
public:
    explicit AppSettings(Preferences &prefs);
    AppSettings(const AppSettings &) = delete;
    AppSettings &operator=(const AppSettings &) = delete;

    // A stored value outside its bounds (or of another type) is logged and read as the default,
    // so a damaged settings file never stops the start.
    void read();

    std::int64_t autoLockMinutes() const { return m_autoLockMinutes; }
    std::int64_t clipboardSeconds() const { return m_clipboardSeconds; }
    std::int64_t revealSeconds() const { return m_revealSeconds; }
    bool biometricsEnabled() const { return m_biometricsEnabled; }
    AppThemeMode themeMode() const { return m_themeMode; }
    const std::optional<QString> &localeOverride() const { return m_localeOverride; }

    void setAutoLockMinutes(std::int64_t minutes);
    void setClipboardSeconds(std::int64_t seconds);
    void setRevealSeconds(std::int64_t seconds);
    void setThemeMode(AppThemeMode mode);
    void setLocaleOverride(std::optional<QString> code);
    // The biometric switch takes effect at once (an unlock under way follows it); it is stored
    // with storeBiometricsEnabled() once the copy of the key has been written or deleted.
    void setBiometricsEnabled(bool on) { m_biometricsEnabled = on; }
    void storeBiometricsEnabled(bool on);

    Preferences &preferences() { return m_prefs; }

private:
    Preferences &m_prefs;
    std::int64_t m_autoLockMinutes = 5;
    std::int64_t m_clipboardSeconds = 30;
    std::int64_t m_revealSeconds = 30;
    bool m_biometricsEnabled = false;
    AppThemeMode m_themeMode = AppThemeMode::system;
    std::optional<QString> m_localeOverride;
};

} // namespace corvane
