#include "ui/widgets/breach_badge.h"

#include "core/breach/breach_checker.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/app_scope.h"
#include "l10n/generated/app_localizations.h"
#include "platform/clock.h"
#include "ui/framework/page_stack.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace corvane {

namespace {

TextStyle badgeTextStyle()
{
    TextStyle s;
    s.family = kFamilyBody;
    s.size = 12;
    return s;
}

ColorRole roleOf(BreachBadge::Phase phase)
{
    switch (phase) {
    case BreachBadge::Phase::clean:
        return &CorvaneTokens::success;
    case BreachBadge::Phase::breached:
        return &CorvaneTokens::danger;
    case BreachBadge::Phase::idle:
    case BreachBadge::Phase::checking:
    case BreachBadge::Phase::offline:
        break;
    }
    return &CorvaneTokens::textMuted;
}

} // namespace

BreachBadge::BreachBadge(const QString &password, bool compact, QWidget *parent)
    : BreachBadge(password, compact, Scheduler::qt(), {}, parent)
{
}

BreachBadge::BreachBadge(const QString &password, bool compact, Scheduler &scheduler, BreachLookup lookup, QWidget *parent)
    : QWidget(parent), m_password(password), m_compact(compact), m_scheduler(scheduler), m_lookup(std::move(lookup))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(badgeTextStyle().font());
    setSizePolicy(compact ? QSizePolicy::Fixed : QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A notification named by its text: a screen reader hears it appear and hears each result.
    setAccessibleRole(this, QAccessible::Notification);
    setVisible(false);
    schedule();
}

// Leaving the badge drops its pending timer with the handle; a lookup already in flight
// completes and finds the badge gone.
BreachBadge::~BreachBadge() = default;

void BreachBadge::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    schedule();
}

void BreachBadge::schedule()
{
    m_debounce.reset();
    if (m_password.size() < kMinLength) {
        setPhase(Phase::idle); // the last result is kept for when the same text comes back
        return;
    }
    // The shown result stays while the text is the one it belongs to. "Checking" is no
    // result: when the text comes back to the last checked one before another lookup ended,
    // it is looked up again (from the cache of the shared checker, as a rule) rather than
    // left showing "Checking" for good.
    const bool showsResultForText = m_password == m_lastChecked && m_phase != Phase::idle && m_phase != Phase::checking;
    if (showsResultForText)
        return;
    setPhase(Phase::checking);
    const QPointer<BreachBadge> self(this);
    m_debounce = m_scheduler.oneShot(kDebounce, [self] {
        if (!self)
            return;
        BreachLookup lookup = self->m_lookup;
        if (!lookup) {
            BreachChecker *checker = &AppScope::breaches(self);
            lookup = [checker](QString password) { return checker->breachCount(password); };
        }
        auto running = check(self, std::move(lookup), self->m_password);
    });
}

QCoro::Task<void> BreachBadge::check(QPointer<BreachBadge> self, BreachLookup lookup, QString text)
{
    std::optional<std::int64_t> count;
    try {
        auto counted = lookup(text);
        count = co_await counted;
    } catch (...) {
        // Any failure shows the offline state for this text.
    }
    if (!self || !isMounted(self) || self->m_password != text)
        co_return; // the badge went away, or the field holds another text by now
    self->m_lastChecked = text;
    if (count) {
        self->m_count = *count;
        self->setPhase(*count >= 1 ? Phase::breached : Phase::clean);
    } else {
        self->setPhase(Phase::offline);
    }
    self->retranslate(); // the count may have changed within the same phase
    announceAccessibly(self);
}

void BreachBadge::setPhase(Phase phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    retranslate();
    setVisible(phase != Phase::idle);
    updateGeometry();
    update();
}

QString BreachBadge::text() const
{
    const AppLocalizations &t = AppLocalizations::of(this);
    switch (m_phase) {
    case Phase::idle:
        return {};
    case Phase::checking:
        return t.breachChecking();
    case Phase::clean:
        return t.breachClean();
    case Phase::breached:
        return t.breachCompromised(m_count);
    case Phase::offline:
        return t.breachOffline();
    }
    return {};
}

QString BreachBadge::iconName() const
{
    switch (m_phase) {
    case Phase::checking:
        return QStringLiteral("hourglass_empty");
    case Phase::clean:
        return QStringLiteral("verified_user");
    case Phase::breached:
        return QStringLiteral("gpp_bad");
    case Phase::offline:
        return QStringLiteral("cloud_off");
    case Phase::idle:
        break;
    }
    return {};
}

void BreachBadge::retranslate()
{
    const QString t = text();
    setToolTip(t);
    setAccessibleName(t);
    updateGeometry();
    update();
}

QSize BreachBadge::sizeHint() const
{
    if (m_compact)
        return {kCompactIconSize + 2 * kCompactPadding, kCompactIconSize + 2 * kCompactPadding};
    // Rounded up, with a pixel to spare: a text that just fits must not be cut at paint time.
    const QFontMetricsF fm(font());
    return {kIconSize + kGap + int(std::ceil(fm.horizontalAdvance(text()))) + 1, std::max(kIconSize, int(std::ceil(fm.height())))};
}

QSize BreachBadge::minimumSizeHint() const
{
    if (m_compact)
        return sizeHint();
    return {kIconSize, std::max(kIconSize, QFontMetrics(font()).height())};
}

void BreachBadge::paintEvent(QPaintEvent *)
{
    if (m_phase == Phase::idle)
        return;
    const QColor color = CorvaneContext::tokens(this).*roleOf(m_phase);
    QPainter p(this);
    if (m_compact) {
        p.drawPixmap(kCompactPadding, kCompactPadding, iconPixmap(iconName(), color, kCompactIconSize, devicePixelRatioF()));
        return;
    }
    const int iconTop = (height() - kIconSize) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int iconLeft = rtl ? width() - kIconSize : 0;
    p.drawPixmap(iconLeft, iconTop, iconPixmap(iconName(), color, kIconSize, devicePixelRatioF()));
    const int textWidth = width() - kIconSize - kGap;
    if (textWidth <= 0)
        return;
    const QFontMetrics fm(font());
    const QRect textRect(rtl ? 0 : kIconSize + kGap, 0, textWidth, height());
    p.setPen(color);
    p.setFont(font());
    p.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), fm.elidedText(text(), Qt::ElideRight, textWidth));
}

void BreachBadge::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

} // namespace corvane
