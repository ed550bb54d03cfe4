/*
 * Draws a floating label over QLineEdit's own painting: while the field is empty and unfocused,
 * the label sits inside it like a hint; otherwise paintRaisedLabel draws it smaller on the
 * outline's top edge. Focus changes trigger a repaint because labelFloating() depends on focus.
 * The free functions expose form errors to assistive technology, as a field's accessible
 * description and as a notification role on the error line.
 */
#include "ui/framework/text_field.h"

#include "ui/framework/accessible_parts.h"
#include "ui/theme/corvane_theme.h"

#include <QLabel>

#include <QPainter>
#include <QStyleOptionFrame>

namespace corvane {

namespace {
// The style sheet lifts the outline by this much to make room for the raised label.
constexpr int kLabelRoom = 8;
constexpr int kSidePadding = 14;
} // namespace

TextField::TextField(QWidget *parent) : QLineEdit(parent)
{
    setMinimumHeight(56);
}

TextField::TextField(const QString &label, QWidget *parent) : TextField(parent)
{
    setLabel(label);
}

void TextField::setLabel(const QString &label)
{
    m_label = label;
    setAccessibleName(label);
    update();
}

void setFieldError(QWidget *field, const QString &error)
{
    // An unchanged error is not set again, and an empty string clears the description.
    if (field && error != field->accessibleDescription())
        field->setAccessibleDescription(error);
}

void markErrorLine(QLabel *label)
{
    setAccessibleRole(label, QAccessible::Notification);
}

bool TextField::labelFloating() const
{
    return hasFocus() || !text().isEmpty();
}

void TextField::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    // The repaint comes after the base handling, once hasFocus() reflects the new state.
    update();
}

void TextField::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    update();
}

void TextField::paintEvent(QPaintEvent *e)
{
    QLineEdit::paintEvent(e);
    // Outside any theme nothing is drawn, because the colours and font come from the theme.
    if (m_label.isEmpty() || !ThemeController::find(this))
        return;
    if (labelFloating()) {
        paintRaisedLabel(this, m_label);
        return;
    }
    const CorvaneTheme &th = CorvaneContext::theme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TextStyle style = th.components.fieldLabel;
    p.setFont(style.font());
    p.setPen(*style.color);
    // For a 300×56 field this is (15, 8, 272, 48): inside the side padding and below the room left
    // above the outline.
    const QRect area(kSidePadding + 1, kLabelRoom, width() - 2 * kSidePadding, height() - kLabelRoom);
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(p.font()).elidedText(m_label, Qt::ElideRight, area.width()));
}

void paintRaisedLabel(QWidget *field, const QString &label)
{
    if (label.isEmpty() || !ThemeController::find(field))
        return;
    const CorvaneTheme &th = CorvaneContext::theme(field);
    QPainter p(field);
    p.setRenderHint(QPainter::Antialiasing);
    // Smaller than in the empty field; the outline (1 or 2 px) is cut where the label crosses
    // it, so the label reads as sitting in a gap of the border.
    TextStyle style = th.components.fieldLabel;
    style.size = 12;
    const QFont f = style.font();
    const QFontMetrics fm(f);
    // The patch is 4 px wider than the text on each side, starts 4 px left of the padding, and is
    // centred on y = kLabelRoom, the outline's top edge; a 16 px font height gives y from 0 to 16.
    const int w = fm.horizontalAdvance(label) + 8;
    const QRect patch(kSidePadding - 4, kLabelRoom - fm.height() / 2, w, fm.height());
    // A 2 px strip in the surface colour covers the border where the label crosses it.
    p.fillRect(QRect(patch.left(), kLabelRoom, patch.width(), 2), th.tokens->surface);
    p.setFont(f);
    p.setPen(th.tokens->textMuted);
    p.drawText(patch, Qt::AlignCenter | Qt::TextSingleLine, label);
}

} // namespace corvane
