/*
 * Shows the current one-time code of a secret beside a ring counting down the seconds, and keeps
 * it current while visible. refresh is where the code is worked out: it calls totpNow with the
 * time from the model's clock (or the system clock), records the exception text on failure, asks
 * for a new size and a repaint, and notifies assistive technology only when the spoken name
 * changes. showEvent starts a one-second periodic timer from the app scope's scheduler that calls
 * refresh, hideEvent releases that timer handle, and setSecret drops the old code and failure
 * before refreshing.
 */
#include "ui/widgets/totp_ring.h"

#include "core/app_model.h"
#include "platform/clock.h"
#include "ui/framework/app_scope.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QShowEvent>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr QChar kDash(0x2014);

// A small monospace style for the seconds number drawn inside the ring.
TextStyle countStyle()
{
    TextStyle s;
    s.family = kFamilyMono;
    s.size = 10;
    return s;
}

// The model's clock (a fake one in tests); the system clock for a ring outside any model.
Timestamp nowFor(const QWidget *widget)
{
    if (AppModel *model = AppScope::find(widget))
        return model->clock().now();
    return Clock::system().now();
}

} // namespace

TotpRing::TotpRing(const QString &secret, QWidget *parent) : QWidget(parent), m_secret(secret)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Set up before the first refresh, which may already notify assistive technology.
    enableAccessibleParts();
    refresh();
}

QString TotpRing::accessibleText(QAccessible::Text t) const
{
    // Without a code the name is the dash, matching what paintEvent draws.
    if (t == QAccessible::Name)
        return showsCode() ? m_code->grouped() : QStringLiteral("\u2014");
    // The seconds the ring counts down, as it shows them.
    if ((t == QAccessible::Value || t == QAccessible::Description) && showsCode())
        return QString::number(m_code->secondsLeft);
    return {};
}

TotpRing::~TotpRing() = default;

void TotpRing::setSecret(const QString &secret)
{
    // The same secret keeps its current code and failure, and sends no accessibility notice.
    if (secret == m_secret)
        return;
    m_secret = secret;
    // Cleared first, so code() does not go on reporting the previous secret's code if the new
    // secret fails.
    m_code.reset();
    m_failure.reset();
    refresh();
}

void TotpRing::refresh()
{
    // Captured before recomputing, so the check below can tell whether the spoken code or dash
    // changed.
    const QString before = accessibleText(QAccessible::Name);
    try {
        m_code = totpNow(m_secret, nowFor(this));
        // A secret that gives a code again (another item's, in a reused detail pane) must not
        // keep the dash of an earlier failure.
        m_failure.reset();
    } catch (const TotpException &e) {
        // m_code keeps its earlier value here. showsCode stays false while m_failure is set.
        m_failure = QString::fromUtf8(e.what());
    }
    // The hinted width depends on whether the dash or the grouped code is shown.
    updateGeometry();
    update();
    // A reader hears a new code, not every second that passes.
    if (accessibleText(QAccessible::Name) != before)
        notifyAccessibleTextChanged(this);
}

ColorRole TotpRing::ringRole() const
{
    // With kWarnAt at 6, a secondsLeft of 6 or fewer picks the warning colour and 7 picks gold.
    // Without a code the colour is gold.
    return m_code && m_code->secondsLeft <= kWarnAt ? &CorvaneTokens::warning : &CorvaneTokens::gold;
}

bool TotpRing::ticking() const
{
    return m_timer && m_timer->active();
}

QSize TotpRing::sizeHint() const
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    const TextStyle code = otpStyle(t);
    const QFontMetricsF fm(code.font());
    // The height is the larger of the code's line height and the 28 ring, rounded up.
    const int h = int(std::ceil(std::max<qreal>(code.lineHeightPx(), kRingSize)));
    if (!showsCode())
        return {int(std::ceil(fm.horizontalAdvance(kDash))), h};
    // The code's width plus the 14 gap and the 28 ring. The dash alone needs no ring.
    return {int(std::ceil(fm.horizontalAdvance(m_code->grouped()))) + kGap + kRingSize, h};
}

void TotpRing::paintEvent(QPaintEvent *)
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TextStyle code = otpStyle(t);
    p.setFont(code.font());
    if (!showsCode()) {
        p.setPen(t.textMuted);
        p.drawText(QRectF(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, QString(kDash));
        return;
    }
    const QString text = m_code->grouped();
    const qreal textWidth = QFontMetricsF(code.font()).horizontalAdvance(text);
    p.setPen(t.text);
    p.drawText(QRectF(0, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text);

    const QRectF square(textWidth + kGap, (height() - kRingSize) / 2.0, kRingSize, kRingSize);
    // Inset by half the 2.5 stroke (1.25 on each side), so the stroked circle fits inside the 28
    // square.
    const QRectF ring = square.adjusted(kStroke / 2, kStroke / 2, -kStroke / 2, -kStroke / 2);
    QPen track(t.border, kStroke);
    p.setPen(track);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    // A zero or negative period from the code falls back to kTotpPeriod, so there is no division
    // by zero.
    const int period = m_code->period > 0 ? m_code->period : kTotpPeriod;
    // For example, 15 seconds left of 30 gives 0.5, and the arc below spans 2880 sixteenths of a
    // degree.
    const qreal fraction = std::clamp(m_code->secondsLeft / qreal(period), 0.0, 1.0);
    QPen arc(t.*ringRole(), kStroke);
    arc.setCapStyle(Qt::FlatCap);
    p.setPen(arc);
    // From the top, clockwise (Qt's angles run counter-clockwise, in 1/16 degree).
    p.drawArc(ring, 90 * 16, -int(std::lround(fraction * 360 * 16)));

    p.setFont(countStyle().font());
    p.setPen(t.textMuted);
    // The number is drawn centred in the whole square, inside the ring.
    p.drawText(square, Qt::AlignCenter, QString::number(m_code->secondsLeft));
}

void TotpRing::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A repeated show while a timer is still held does not start a second timer.
    if (ticking())
        return;
    // Refreshes at once, so a code that changed while the ring was hidden is not shown stale for
    // up to a second.
    refresh();
    m_timer = AppScope::read(this).scheduler().periodic(std::chrono::seconds(1), [this] {
        // The callback checks visibility too, so it does nothing while the widget is not visible.
        if (isVisible())
            refresh();
    });
}

void TotpRing::hideEvent(QHideEvent *e)
{
    // Releasing the handle makes ticking() false, so the next show refreshes and starts a new
    // timer.
    m_timer.reset();
    QWidget::hideEvent(e);
}

} // namespace corvane
