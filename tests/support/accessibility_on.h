#pragma once
// Turns Qt's accessibility events on inside a widget test.
//
// QAccessible::updateAccessibility() drops every event (the update handler a test installs
// included) unless the platform's accessibility reports itself active, and Qt 6.4 offers no
// public switch for it: QAccessible::setActive() only tells observers. The platform layer's own
// switch, QPlatformAccessibility::setActive(), is exported for Qt's plugins; this reaches it
// through the exported symbols without Qt's private headers (not part of the build's packages).
// The offscreen platform keeps the default accessibility object of QPlatformIntegration, which
// is what the non-virtual call below returns; accessibilityOnForTests() answers whether
// QAccessible then reports itself active, so a test can say so when it does not.

#include <QAccessible>

class QPlatformAccessibility {
public:
    void setActive(bool active);
};
class QPlatformIntegration {
public:
    QPlatformAccessibility *accessibility() const;
};
class QGuiApplicationPrivate {
public:
    static QPlatformIntegration *platform_integration;
};

namespace corvane::testing {

inline bool accessibilityOnForTests()
{
    if (!QAccessible::isActive() && QGuiApplicationPrivate::platform_integration)
        if (QPlatformAccessibility *a = QGuiApplicationPrivate::platform_integration->accessibility())
            a->setActive(true);
    return QAccessible::isActive();
}

} // namespace corvane::testing
