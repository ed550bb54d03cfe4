#include "ui/screens/vault/item_menu.h"

#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"

#include <QAction>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace corvane {

ItemMenu::ItemMenu(QWidget *parent) : QMenu(parent)
{
    setObjectName(QStringLiteral("itemMenu"));
}

namespace {
constexpr int kMenuIcon = 18;
constexpr int kMenuInset = 12;
} // namespace

QAction *ItemMenu::addEntry(const QString &value, const QString &iconName, const QString &label, bool danger)
{
    QAction *a = addAction(label);
    a->setData(value);
    a->setProperty("danger", danger);
    a->setProperty("corvane.icon", iconName);
    // Room for the icon, its gap and the label, whatever the style sheet reserves.
    const int needed = kMenuInset + kMenuIcon + 12 + fontMetrics().horizontalAdvance(label) + 28;
    setMinimumWidth(std::max(minimumWidth(), needed));
    return a;
}

QAction *ItemMenu::entry(const QString &value) const
{
    for (QAction *a : actions())
        if (!a->isSeparator() && a->data().toString() == value)
            return a;
    return nullptr;
}

QStringList ItemMenu::values() const
{
    QStringList out;
    for (QAction *a : actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->data().toString());
    return out;
}

void ItemMenu::paintEvent(QPaintEvent *e)
{
    QMenu::paintEvent(e); // the card and the dividers
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal dpr = devicePixelRatioF();
    for (QAction *a : actions()) {
        if (a->isSeparator())
            continue;
        const QRect r = actionGeometry(a);
        if (!r.intersects(e->rect()))
            continue;
        const bool danger = a->property("danger").toBool();
        p.fillRect(r, a == activeAction() ? t.primarySoft : t.surface);
        const QColor iconColor = danger ? t.danger : t.textMuted;
        const int iconX = rtl ? r.right() + 1 - kMenuInset - kMenuIcon : r.left() + kMenuInset;
        p.drawPixmap(iconX, r.top() + (r.height() - kMenuIcon) / 2,
                     iconPixmap(a->property("corvane.icon").toString(), iconColor, kMenuIcon, dpr));
        const int textStart = kMenuInset + kMenuIcon + 12;
        const QRect text = rtl ? QRect(r.left() + kMenuInset, r.top(), r.width() - textStart - kMenuInset, r.height())
                               : QRect(r.left() + textStart, r.top(), r.width() - textStart - kMenuInset, r.height());
        p.setPen(danger ? t.danger : t.text);
        p.drawText(text, (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, fontMetrics().elidedText(a->text(), Qt::ElideRight, text.width()));
    }
}

} // namespace corvane
