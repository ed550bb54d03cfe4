#pragma once
// The desktop's light or dark preference, heard while the application runs, so that the
// theme setting "system" follows a change made in the desktop's settings at once.
//
// On Linux the freedesktop settings portal answers (org.freedesktop.portal.Settings, the
// namespace "org.freedesktop.appearance", the key "color-scheme"); on Windows the registry
// value "AppsUseLightTheme" and the WM_SETTINGCHANGE broadcast. Nothing here waits: the first
// answer arrives through changed() once the event loop runs, and a desktop that does not
// tell (no bus, no portal, no answer in time, "no preference") stays unknown, which leaves
// the platform palette's guess in force. Tests use a fake (tests/support/fake_color_scheme.h).

#include <QObject>
#include <QVariant>
#include <memory>

namespace corvane {

enum class ColorScheme { unknown, light, dark };

class ColorSchemeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The preference last heard; unknown until the desktop answered.
    virtual ColorScheme current() const = 0;

Q_SIGNALS:
    void changed(ColorScheme scheme);
};

// The desktop's source on this platform (a source that stays unknown where there is none).
std::unique_ptr<ColorSchemeSource> makeDesktopColorScheme(QObject *parent = nullptr);

// The portal's "color-scheme" value: 1 dark, 2 light, anything else (0: no preference, a value
// of another type) unknown. Variants inside the value are unwrapped: an older portal's Read
// answers the value in a second variant.
ColorScheme colorSchemeFromPortal(const QVariant &value);

// How long the portal may take to answer the first question.
inline constexpr int kPortalTimeoutMs = 1500;

} // namespace corvane
