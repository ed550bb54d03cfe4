#include "ui/framework/message_host.h"

#include "platform/clock.h"
#include "ui/theme/corvane_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>
#include <algorithm>

namespace corvane {

namespace {
constexpr int kMargin = 16;
constexpr int kMaxWidth = 560;

// The text as lines that each fit `width`: broken at word boundaries, and inside a word only
// where the word alone is wider than a line (a long folder name in a path). QLabel breaks
// plain text at word boundaries only, so such a word would run past the edge and be cut off.
QString fittedLines(const QString &text, const QFont &font, int width)
{
    QString prepared = text;
    prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(prepared, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        QString part = prepared.mid(line.textStart(), line.textLength());
        part.remove(QChar::LineSeparator);
        while (part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        lines.push_back(part);
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}
} // namespace

MessageHost::MessageHost(Scheduler &scheduler, QWidget *parent) : QWidget(parent), m_scheduler(scheduler), m_label(new QLabel(this))
{
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(16, 14, 16, 14);
    l->addWidget(m_label);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    setAttribute(Qt::WA_TranslucentBackground);
    enableAccessibleParts();
    hide();
}

MessageHost::~MessageHost() = default;

void MessageHost::showMessage(const QString &text, std::chrono::milliseconds duration)
{
    m_timer.reset();
    const bool wasShown = isVisible();
    m_text = text;
    m_label->setText(text);
    restyle();
    if (parentWidget())
        place(parentWidget()->rect());
    show();
    raise();
    announce(!wasShown);
    const quint64 serial = ++m_serial;
    m_timer = m_scheduler.oneShot(duration, [this, serial] {
        // A message replaced meanwhile keeps its own, later timer.
        if (serial == m_serial)
            hide();
    });
}

void MessageHost::hideMessage()
{
    m_timer.reset();
    ++m_serial;
    hide();
}

QString MessageHost::accessibleText(QAccessible::Text t) const
{
    return t == QAccessible::Name ? text() : QString();
}

void MessageHost::announce(bool shownNow)
{
    // show() already told of a host that just appeared; a message replacing another is a new
    // appearance too.
    if (!shownNow) {
        QAccessibleEvent appeared(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&appeared);
    }
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
}

QString MessageHost::text() const
{
    return isVisible() ? m_text : QString();
}

void MessageHost::place(const QRect &area)
{
    const int w = std::min(kMaxWidth, area.width() - 2 * kMargin);
    const QMargins inner = layout()->contentsMargins();
    m_label->setText(fittedLines(m_text, m_label->font(), w - inner.left() - inner.right()));
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : sizeHint().height();
    setGeometry(area.left() + (area.width() - w) / 2, area.bottom() + 1 - kMargin - h, w, h);
}

MessageHost *MessageHost::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *h = qobject_cast<MessageHost *>(const_cast<QWidget *>(w)))
            return h;
        for (QObject *child : w->children())
            if (auto *h = qobject_cast<MessageHost *>(child))
                return h;
    }
    return nullptr;
}

void MessageHost::restyle()
{
    const CorvaneTheme &th = CorvaneContext::theme(this);
    applyTextStyle(m_label, th.components.messageText.withColor(th.components.messageForeground));
}

void MessageHost::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
        if (ThemeController::find(this)) {
            restyle();
            // The lines were fitted in the old font.
            if (isVisible() && parentWidget())
                place(parentWidget()->rect());
        }
    QWidget::changeEvent(e);
}

void MessageHost::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(CorvaneContext::theme(this).components.messageBackground);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace corvane
