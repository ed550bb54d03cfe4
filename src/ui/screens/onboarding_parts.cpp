/*
 * Builds the shared pieces of the onboarding screens: plain-text tone labels, theme-following
 * icons, masked secret fields, a page laid out as a top bar over a centred scrolling column, and
 * form status handling. NewPasswordRows forwards every edit of its password field to the strength
 * gauge and, once added, the breach badge, and wipe() clears those two before overwriting both
 * fields. CentredColumn hides widgets marked with readInColumnSlot from its content's accessible
 * children. Spinner animates only while shown. BusyButton swaps its label for a spinner row while
 * busy, and showFormState drives it together with a message row.
 */
#include "ui/screens/onboarding_parts.h"

#include "ui/framework/secret_text.h"

#include "core/passwords/passwords.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/plain_scroll.h"
#include "ui/framework/text_field.h"
#include "ui/framework/top_bar.h"
#include "ui/theme/icons.h"
#include "ui/widgets/breach_badge.h"
#include "ui/widgets/strength_gauge.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace corvane {

QLabel *toneLabel(const TextStyle &style, Tone tone, QWidget *parent, Qt::Alignment align)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(align);
    label->setFont(style.font());
    setTone(label, tone);
    return label;
}

void setThemedIcon(QAbstractButton *button, const QString &name, ColorRole role, int size)
{
    // The lambda captures copies of its arguments, so the theme connection can rerun it after this
    // function has returned; it reads the tokens again on each run.
    const auto apply = [button, name, role, size] { button->setIcon(icon(name, CorvaneContext::tokens(button).*role, size)); };
    button->setIconSize(QSize(size, size));
    apply();
    // Without a ThemeController above the button, the icon is painted once and does not follow
    // later theme changes.
    if (ThemeController *theme = ThemeController::find(button))
        QObject::connect(theme, &ThemeController::tokensChanged, button, apply);
}

TextField *secretField(qreal size, QWidget *parent)
{
    auto *field = new TextField(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setFont(secretStyle(CorvaneContext::tokens(parent), size).font());
    // U+2022: the masking bullet, whatever the style would pick.
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
    return field;
}

QVBoxLayout *pageUnderTopBar(QWidget *page, int maxWidth, TopBar *&bar)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bar = new TopBar(page);
    bar->setBackVisible(true);
    layout->addWidget(bar);
    auto *body = new CentredColumn(maxWidth, 24, page);
    layout->addWidget(body, 1);
    return body->column();
}

bool marksDisposal(const QWidget *page, const QEvent *e)
{
    // Only a dynamic property change on a page that is no longer mounted counts; the same event on
    // a mounted page is ignored.
    return e->type() == QEvent::DynamicPropertyChange && !isMounted(page);
}

void wipeLine(QLineEdit *field)
{
    // Taken out of the field and overwritten: the field's last buffer goes with it.
    eraseLine(field);
}

void showFormState(QLabel *label, QWidget *row, const QString &message, BusyButton *button, bool busy)
{
    label->setText(message);
    // An empty message hides the whole row, so no blank space stays under the form.
    row->setVisible(!message.isEmpty());
    button->setBusy(busy);
    // BusyButton::apply only ever disables, so a button that stops being busy is enabled again by
    // this line.
    button->setEnabled(!busy);
}

// ---- NewPasswordRows ----

NewPasswordRows::NewPasswordRows(QVBoxLayout *column, qreal size, const QString &prefix, QWidget *page)
    : QObject(page), m_prefix(prefix), m_page(page)
{
    m_password = secretField(size, page);
    m_password->setObjectName(prefix + QStringLiteral("Password"));
    column->addWidget(m_password);
    column->addSpacing(10);

    // The meter row holds the gauge at stretch 1; a badge added later goes beside it at stretch 0,
    // taking only its own width.
    m_meter = new QHBoxLayout;
    m_meter->setSpacing(10);
    m_gauge = new StrengthGauge(QString(), page);
    m_meter->addWidget(m_gauge, 1);
    column->addLayout(m_meter);
    column->addSpacing(16);

    m_confirm = secretField(size, page);
    m_confirm->setObjectName(prefix + QStringLiteral("Confirm"));
    column->addWidget(m_confirm);

    // Only the first field feeds the gauge and badge; the confirmation is compared in check() and
    // nowhere else.
    connect(m_password, &QLineEdit::textChanged, this, &NewPasswordRows::edited);
}

void NewPasswordRows::addBadge(Scheduler &scheduler)
{
    // A second call returns here, so there is never more than one badge in the meter row.
    if (m_badge)
        return;
    // Seeded with the text already typed, so a badge added after typing starts from the current
    // password rather than from empty.
    m_badge = new BreachBadge(m_password->text(), false, scheduler, {}, m_page);
    m_badge->setObjectName(m_prefix + QStringLiteral("BreachBadge"));
    m_meter->addWidget(m_badge, 0, Qt::AlignTop);
    // Made after the other rows, but read beside the gauge, before the confirmation.
    m_badge->stackUnder(m_confirm);
}

NewPasswordRows::Verdict NewPasswordRows::check(double minimumBits) const
{
    const QString password = m_password->text();
    // Mismatch is tested first: "abc" against "abd" is reported as a mismatch even though it would
    // also be too weak.
    if (password != m_confirm->text())
        return Verdict::mismatch;
    // The comparison is strict, so a password whose estimate equals `minimumBits` passes.
    if (estimateEntropy(password).bits < minimumBits)
        return Verdict::tooWeak;
    return Verdict::ok;
}

void NewPasswordRows::wipe()
{
    // The gauge and the badge share the field's text: they let go first, so that the fields
    // hold the only copies when they are overwritten.
    m_gauge->setPassword(QString());
    if (m_badge)
        m_badge->setPassword(QString());
    wipeLine(m_password);
    wipeLine(m_confirm);
}

void NewPasswordRows::edited(const QString &text)
{
    m_gauge->setPassword(text);
    if (m_badge)
        m_badge->setPassword(text);
}

// ---- CentredColumn ----

namespace {

const char *const kReadInSlot = "corvane.readInSlot";

// The column's content: its children, but a widget read in a slot of the column is read there.
class ColumnContent final : public QWidget, public AccessibleContainer {
public:
    ColumnContent() { enableAccessibleParts(); }
    QList<QWidget *> accessibleChildren() const override
    {
        QList<QWidget *> out;
        // Only direct, non-window children are considered. A child whose kReadInSlot property
        // holds a non-null widget is left out, since that slot offers it instead.
        for (QWidget *w : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!w->isWindow() && !w->property(kReadInSlot).value<QWidget *>())
                out << w;
        return out;
    }
};

} // namespace

void readInColumnSlot(QWidget *widget, QWidget *slot)
{
    widget->setProperty(kReadInSlot, QVariant::fromValue(slot));
}

CentredColumn::CentredColumn(int maxWidth, int margin, QWidget *parent) : QScrollArea(parent)
{
    setPlainScrolling(this);
    auto *content = new ColumnContent;
    content->setObjectName(QStringLiteral("centredColumnContent"));
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(margin, margin, margin, margin);
    // Equal stretches above and below the row keep the column vertically centred while the content
    // is shorter than the viewport.
    outer->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *column = new QWidget(content);
    column->setMaximumWidth(maxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // The column gets stretch 100 against 1 on each side, so it takes nearly all spare width up to
    // `maxWidth`. Past that cap, the side stretches split the rest equally, which centres it.
    row->addWidget(column, 100);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    setWidget(content);
}

// ---- Spinner ----

Spinner::Spinner(int size, qreal stroke, ColorRole role, QWidget *parent)
    : QWidget(parent), m_size(size), m_stroke(stroke), m_role(role), m_turn(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    // The spinner lets clicks pass through, so pressing over it reaches the widget beneath, such
    // as a BusyButton.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(1.0);
    m_turn->setDuration(1400);
    // A loop count of -1 repeats forever; each cycle runs t from 0 to 1 in 1400 ms and repaints on
    // every value.
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

bool Spinner::spinning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void Spinner::showEvent(QShowEvent *)
{
    // The animation runs only while the widget is shown and stops on hide, so spinning() is true
    // only while it is visible.
    m_turn->start();
}

void Spinner::hideEvent(QHideEvent *)
{
    m_turn->stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    const qreal t = m_turn->currentValue().toReal();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(CorvaneContext::tokens(this).*m_role, m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Pulling the rectangle in by half the stroke plus half a pixel keeps the round-capped arc
    // from being clipped at the widget's edge.
    const qreal inset = m_stroke / 2 + 0.5;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The arc turns and breathes between a quarter and three quarters of the circle.
    const qreal sweep = 90 + 180 * (0.5 - 0.5 * std::cos(t * 2 * M_PI));
    // Qt angles are in sixteenths of a degree, and negative values turn clockwise. Each cycle the
    // start turns through 720 degrees, two full turns; at t = 0.25 the start is -180 * 16 = -2880.
    const int start = int((-t * 720.0) * 16);
    p.drawArc(r, start, int(-sweep * 16));
}

// ---- BusyButton ----

BusyButton::BusyButton(int spinnerSize, qreal stroke, QWidget *parent)
    : QPushButton(parent), m_busyRow(new QWidget(this)), m_spinner(new Spinner(spinnerSize, stroke, &CorvaneTokens::primary, m_busyRow)),
      m_busyText(new QLabel(m_busyRow))
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_busyRow, 0, Qt::AlignCenter);
    auto *row = new QHBoxLayout(m_busyRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(m_spinner);
    row->addWidget(m_busyText);
    m_busyText->setTextFormat(Qt::PlainText);
    m_busyText->setFont(CorvaneContext::theme(this).components.buttonLabel.font());
    setTone(m_busyText, Tone::muted);
    // Clicks fall through the busy row to the button itself.
    m_busyRow->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The busy text stays hidden until setBusyText gives it a non-empty text.
    m_busyText->hide();
    m_busyRow->hide();
}

void BusyButton::setLabel(const QString &label)
{
    m_label = label;
    apply();
}

void BusyButton::setBusyText(const QString &text)
{
    m_busyText->setText(text);
    m_busyText->setVisible(!text.isEmpty());
}

void BusyButton::setBusy(bool busy)
{
    // Repeating the current state skips apply(), so it does not disable the button again.
    if (busy == m_busy)
        return;
    m_busy = busy;
    apply();
}

void BusyButton::apply()
{
    // While busy the visible text is emptied so the spinner row stands alone. The accessible name
    // keeps the label, so assistive tools still name the button.
    setText(m_busy ? QString() : m_label);
    setAccessibleName(m_label);
    m_busyRow->setVisible(m_busy);
    if (m_busy)
        setEnabled(false);
}

} // namespace corvane
