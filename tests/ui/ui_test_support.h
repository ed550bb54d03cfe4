#pragma once
// Shared set-up of the widget tests: one theme controller for the test program (driven by a
// fake scheduler, so theme switches run without waiting) and the English text table.

#include "l10n/current_localizations.h"
#include "support/fake_clock.h"
#include "ui/theme/corvane_theme.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QTest>
#include <QToolTip>
#include <QWidget>

namespace corvane::testing {

struct UiEnvironment {
    FakeClock clock;
    FakeScheduler scheduler{clock};
    ThemeController theme{scheduler};

    UiEnvironment()
    {
        theme.install(*qApp);
        installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"en")));
    }

    // Sets the brightness at once (tests that need the blend drive the scheduler).
    void use(Brightness b)
    {
        theme.setBrightness(b, false);
    }
};

inline UiEnvironment &ui()
{
    static UiEnvironment env;
    return env;
}

// The widget rendered at 1x, after polishing with the theme in force.
inline QImage render(QWidget &w)
{
    w.ensurePolished();
    return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The tooltip `w` shows for a hover at `pos` (empty when it shows none).
inline QString tooltipAt(QWidget *w, QPoint pos)
{
    // A tooltip hides after a delay: let the last one go first.
    QToolTip::hideText();
    for (int i = 0; i < 100 && QToolTip::isVisible(); ++i)
        QTest::qWait(10);
    QHelpEvent e(QEvent::ToolTip, pos, w->mapToGlobal(pos));
    QCoreApplication::sendEvent(w, &e);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace corvane::testing
