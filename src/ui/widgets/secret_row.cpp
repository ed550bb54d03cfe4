#include "ui/widgets/secret_row.h"

#include "core/app_model.h"
#include "l10n/generated/app_localizations.h"
#include "platform/clock.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/app_scope.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"
#include "ui/widgets/copy_secret.h"
#include "ui/widgets/wrap_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

void setRowIcon(QToolButton *button, const QString &name)
{
    button->setIcon(icon(name, CorvaneContext::tokens(button).textMuted, SecretRow::kIconSize));
}

} // namespace

// The value, or the mask, laid out in at most a given number of lines; the last line ends
// with an ellipsis when the text does not fit. A change of text cross-fades.
//
// Assistive technology reads it as read-only text named by the row's label, with the text on
// screen: the value when shown; while masked, the mask as a protected text, so that a reader
// says the value is hidden and never hears it.
class SecretRow::ValueText final : public QWidget, public AccessibleParts {
    Q_OBJECT
public:
    explicit ValueText(SecretRow *row) : QWidget(row), m_row(row), m_fade(new QVariantAnimation(this))
    {
        enableAccessibleParts();
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        m_fade->setDuration(int(kFade.count()));
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
        connect(m_fade, &QVariantAnimation::finished, this, [this] {
            m_previous.clear();
            update();
        });
    }

    void set(const QString &text, const TextStyle &style, int maxLines, bool animate)
    {
        const bool changed = text != m_text;
        if (changed && animate && isVisible()) {
            m_previous = m_text;
            m_previousStyle = m_style;
            m_previousLines = m_maxLines;
            m_fade->stop();
            m_fade->start();
        } else if (!animate) {
            m_fade->stop();
            m_previous.clear();
        }
        m_text = text;
        m_style = style;
        m_maxLines = maxLines;
        updateGeometry();
        update();
        if (changed)
            notifyAccessibleTextChanged(this);
    }

    // Drops a text still fading out (it may be a secret that was just masked).
    void settle()
    {
        m_fade->stop();
        m_previous.clear();
        update();
    }

    const QString &text() const { return m_text; }

    QAccessible::Role accessibleRole() const override { return QAccessible::EditableText; }
    QString accessibleText(QAccessible::Text t) const override { return t == QAccessible::Name ? m_row->label() : QString(); }
    QAccessible::State accessibleState(QAccessible::State state) const override
    {
        state.readOnly = true;
        state.passwordEdit = !m_row->shown();
        return state;
    }
    std::optional<QString> accessibleContent() const override { return m_text; }
    int accessiblePartCount() const override { return 0; }
    AccessiblePart accessiblePart(int) const override { return {}; }
    void pressAccessiblePart(int) override {}

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        return int(std::ceil(lines(m_text, m_style, m_maxLines, w).size() * m_style.lineHeightPx()));
    }
    QSize sizeHint() const override
    {
        return {200, int(std::ceil(m_style.lineHeightPx()))};
    }
    QSize minimumSizeHint() const override { return {40, int(std::ceil(m_style.lineHeightPx()))}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const qreal t = m_previous.isNull() ? 1.0 : m_fade->currentValue().toReal();
        if (!m_previous.isNull()) {
            p.setOpacity(1.0 - t);
            draw(p, m_previous, m_previousStyle, m_previousLines);
        }
        p.setOpacity(t);
        draw(p, m_text, m_style, m_maxLines);
    }

private:
    void draw(QPainter &p, const QString &text, const TextStyle &style, int maxLines) const
    {
        p.setFont(style.font());
        p.setPen(style.color.value_or(CorvaneContext::tokens(this).text));
        const qreal lh = style.lineHeightPx();
        const QFontMetricsF fm(style.font());
        const qreal offset = (lh - fm.height()) / 2 + fm.ascent();
        const std::vector<QString> shown = lines(text, style, maxLines, width());
        for (std::size_t i = 0; i < shown.size(); ++i)
            p.drawText(QPointF(0, i * lh + offset), shown[i]);
    }

    static std::vector<QString> lines(const QString &text, const TextStyle &style, int maxLines, int width)
    {
        return wrappedLines(text, style.font(), maxLines, width);
    }

    SecretRow *m_row;
    QString m_text;
    TextStyle m_style;
    int m_maxLines = kMaxLines;
    QString m_previous;
    TextStyle m_previousStyle;
    int m_previousLines = kMaxLines;
    QVariantAnimation *m_fade;
};

QString SecretRow::mask()
{
    return QString(kMaskLength, QChar(0x2022));
}

std::chrono::milliseconds SecretRow::confirmationTime(std::int64_t clipboardSeconds)
{
    return std::chrono::seconds(std::clamp<std::int64_t>(clipboardSeconds, kConfirmMin.count(), kConfirmMax.count()));
}

SecretRow::SecretRow(const QString &label, const QString &value, bool secret, bool monospace, bool multiline,
                     QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_value(value)
    , m_secret(secret)
    , m_monospace(monospace)
    , m_multiline(multiline)
    , m_caption(new QLabel(this))
    , m_text(new ValueText(this))
    , m_reveal(new QToolButton(this))
    , m_copy(new QToolButton(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(4);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_caption);
    column->addWidget(m_text);
    row->addLayout(column, 1);
    row->addWidget(m_reveal, 0, Qt::AlignVCenter);
    row->addWidget(m_copy, 0, Qt::AlignVCenter);

    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setBuddy(m_text); // the caption labels the value
    // A long label wraps rather than widening the row past a narrow window.
    m_caption->setWordWrap(true);
    m_reveal->setIconSize(QSize(kIconSize, kIconSize));
    m_copy->setIconSize(QSize(kIconSize, kIconSize));
    m_reveal->setObjectName(QStringLiteral("secretRowReveal"));
    m_copy->setObjectName(QStringLiteral("secretRowCopy"));
    // A toggle: checked while the value is shown.
    m_reveal->setCheckable(true);
    m_reveal->setVisible(m_secret);
    // A click, Space or a reader's toggle action all reveal or mask.
    connect(m_reveal, &QToolButton::toggled, this, [this](bool on) {
        if (on != m_revealed)
            toggleReveal();
    });
    connect(m_copy, &QToolButton::clicked, this, [this] { copy(); });
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &SecretRow::restyle);

    restyle();
    updateView(false);
}

SecretRow::~SecretRow() = default;

void SecretRow::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    retranslate();
}

void SecretRow::setValue(const QString &value)
{
    if (value == m_value)
        return;
    // A value is shown in clear only when the user revealed that very value.
    m_hideTimer.reset();
    m_revealed = false;
    m_value = value;
    m_text->settle();
    updateView(false);
}

QString SecretRow::displayText() const
{
    return shown() ? m_value : mask();
}

bool SecretRow::hideTimerRunning() const
{
    return m_hideTimer && m_hideTimer->active();
}

void SecretRow::toggleReveal()
{
    if (!m_secret)
        return;
    m_revealed = !m_revealed;
    m_hideTimer.reset();
    if (m_revealed) {
        // The setting of this moment; a later change applies to the next reveal.
        AppModel &model = AppScope::read(this);
        m_hideTimer = model.scheduler().oneShot(std::chrono::seconds(model.revealSeconds()), [this] {
            if (!m_revealed)
                return;
            m_revealed = false;
            updateView(true);
        });
    }
    updateView(true);
}

void SecretRow::conceal()
{
    m_hideTimer.reset();
    if (!m_revealed)
        return;
    m_revealed = false;
    m_text->settle();
    updateView(false);
}

QCoro::Task<void> SecretRow::copy()
{
    return copySecretAndConfirm(QPointer<QWidget>(this), m_value, &SecretRow::confirmationTime);
}

void SecretRow::updateView(bool animate)
{
    const CorvaneTheme &th = CorvaneContext::theme(this);
    const TextStyle style = secretStyled() ? secretStyle(*th.tokens, 16) : th.text.bodyLarge.withColor(th.tokens->text);
    m_text->set(displayText(), style, maxLines(), animate);
    setRowIcon(m_reveal, shown() ? QStringLiteral("visibility_off") : QStringLiteral("visibility"));
    m_reveal->setChecked(m_revealed);
    m_copy->setEnabled(!m_value.isEmpty());
    retranslate();
}

void SecretRow::restyle()
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    m_caption->setFont(labelSmallCaps(t).font());
    setTone(m_caption, Tone::muted);
    setRowIcon(m_copy, QStringLiteral("content_copy"));
    updateView(false);
}

void SecretRow::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_caption->setText(m_label.toUpper());
    // The tooltip says what a click does; a reader hears the toggle by what it does when on
    // and whether it is on.
    m_reveal->setToolTip(shown() ? t.hide() : t.reveal());
    m_reveal->setAccessibleName(t.reveal());
    m_copy->setToolTip(t.copyAction());
    m_copy->setAccessibleName(t.copyAction());
    // Every row has the same two buttons: the label says whose they are.
    m_reveal->setAccessibleDescription(m_label);
    m_copy->setAccessibleDescription(m_label);
    m_caption->setAccessibleName(m_label);
}

void SecretRow::hideEvent(QHideEvent *e)
{
    // A row that leaves the screen (another page, another item, a minimised window) never
    // comes back revealed.
    conceal();
    QWidget::hideEvent(e);
}

void SecretRow::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    // A new style (the row moved under another parent) re-polishes the caption, which
    // drops its font: set it again.
    if (e->type() == QEvent::StyleChange && ThemeController::find(this))
        restyle();
    QWidget::changeEvent(e);
}

} // namespace corvane

#include "secret_row.moc"
