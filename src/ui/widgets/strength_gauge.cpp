/*
 * Turns a password's entropy estimate into a five-segment bar, a translated level name and an
 * entropy figure, and presents them to assistive technology as one meter. setPassword runs the
 * estimate and pushes the filled count and colour role into the inner Bar, then retranslate
 * refreshes both labels. The constructor ends with setPassword, so the widget is filled in from
 * the start. The Bar holds only its count and role and looks up the theme colours each time it
 * paints.
 */
#include "ui/widgets/strength_gauge.h"

#include "l10n/generated/app_localizations.h"
#include "ui/theme/corvane_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

int strengthSegments(Strength level)
{
    // The enumerator's integer value is the segment count, from veryWeak at 0 up to excellent at
    // 5.
    return int(level);
}

Tone strengthTone(Strength level)
{
    switch (level) {
    case Strength::veryWeak:
    case Strength::weak:
        return Tone::danger;
    case Strength::medium:
        return Tone::warning;
    case Strength::good:
    case Strength::strong:
    case Strength::excellent:
        return Tone::success;
    }
    // Reached only for a value outside the enumerators; falls back to danger.
    return Tone::danger;
}

qint64 roundedBits(double bits)
{
    // llround sends halves away from zero: 63.5 gives 64, and -0.5 gives -1.
    return qint64(std::llround(bits));
}

// The five segments; colours are looked up at paint time so the bar follows theme switches.
class StrengthGauge::Bar final : public QWidget {
public:
    explicit Bar(QWidget *parent) : QWidget(parent) { setFixedHeight(kSegmentHeight); }
    int filled = 0;
    ColorRole role = &CorvaneTokens::danger;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const CorvaneTokens &t = CorvaneContext::tokens(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The gaps come off before dividing: width 120 gives (120 - 16) / 5 = 20.8 per segment.
        const qreal w = (width() - kSegmentGap * (kSegments - 1)) / qreal(kSegments);
        for (int i = 0; i < kSegments; ++i) {
            p.setBrush(i < filled ? t.*role : t.surfaceMuted);
            // Fully rounded ends: the radius of 6 is clamped to half the 4-pixel height.
            p.drawRoundedRect(QRectF(i * (w + kSegmentGap), 0, w, kSegmentHeight), 2, 2);
        }
    }
};

StrengthGauge::StrengthGauge(const QString &password, QWidget *parent)
    : QWidget(parent), m_bar(new Bar(this)), m_level(new QLabel(this)), m_entropy(new QLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_bar);
    auto *line = new QHBoxLayout;
    line->setSpacing(12);
    line->addWidget(m_level, 0);
    line->addWidget(m_entropy, 1);
    column->addLayout(line);

    TextStyle level;
    level.family = kFamilyBody;
    level.size = 13;
    m_level->setFont(level.font());
    m_level->setWordWrap(true);
    m_level->setTextFormat(Qt::PlainText);
    TextStyle mono;
    mono.family = kFamilyMono;
    mono.size = 13;
    m_entropy->setFont(mono.font());
    m_entropy->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_entropy->setTextFormat(Qt::PlainText);
    setTone(m_entropy, Tone::muted);
    enableAccessibleParts();
    setPassword(password);
}

QString StrengthGauge::accessibleText(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name: return levelText();
    case QAccessible::Description: return entropyText();
    default: return {};
    }
}

std::optional<AccessibleNumber> StrengthGauge::accessibleNumber() const
{
    // The value is the filled segment count, in the range 0 to kSegments.
    return AccessibleNumber{double(strengthSegments(m_estimate.strength)), 0, double(kSegments)};
}

void StrengthGauge::setPassword(const QString &password)
{
    // The empty flag only mutes the level label's colour; the estimate still runs on the empty
    // text.
    m_empty = password.isEmpty();
    m_estimate = estimateEntropy(password);
    m_bar->filled = strengthSegments(m_estimate.strength);
    m_bar->role = toneRole(strengthTone(m_estimate.strength));
    m_bar->update();
    setTone(m_level, m_empty ? Tone::muted : strengthTone(m_estimate.strength));
    retranslate();
}

QString StrengthGauge::levelText() const
{
    const AppLocalizations &t = AppLocalizations::of(this);
    switch (m_estimate.strength) {
    case Strength::veryWeak:
        return t.strengthVeryWeak();
    case Strength::weak:
        return t.strengthWeak();
    case Strength::medium:
        return t.strengthMedium();
    case Strength::good:
        return t.strengthGood();
    case Strength::strong:
        return t.strengthStrong();
    case Strength::excellent:
        return t.strengthExcellent();
    }
    return t.strengthVeryWeak();
}

QString StrengthGauge::entropyText() const
{
    return AppLocalizations::of(this).entropyBits(roundedBits(m_estimate.bits));
}

void StrengthGauge::retranslate()
{
    // Compared before setText, so assistive technology hears of a change only when the level name
    // differs, not on every keystroke that keeps the same level.
    const bool changed = m_level->text() != levelText();
    m_level->setText(levelText());
    m_entropy->setText(entropyText());
    if (changed)
        notifyAccessibleTextChanged(this);
}

void StrengthGauge::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

} // namespace corvane
