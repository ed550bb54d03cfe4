#include "ui/screens/vault/new_item_chooser.h"

#include "l10n/generated/app_localizations.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/overlay_choice.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/plain_scroll.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/item_presentation.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

// One type in the new-item chooser: its badge and its label.
class TypeChooserRow final : public ChooserRow {
public:
    TypeChooserRow(ItemType type, int inset, QWidget *parent)
        : ChooserRow(categoryLabel(parent, type), inset, kBadge, parent), m_type(type)
    {
    }

protected:
    void paintLead(QPainter &p, const QRect &badge, const CorvaneTokens &t) override
    {
        const QColor color = categoryColor(t, m_type);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(color, CategoryBadge::kTintOpacity));
        p.drawRoundedRect(QRectF(badge), CategoryBadge::kRadius, CategoryBadge::kRadius);
        p.drawPixmap(badge.left() + kBadge / 4, badge.top() + kBadge / 4,
                     iconPixmap(categoryIcon(m_type), color, kBadge / 2, devicePixelRatioF()));
    }

private:
    static constexpr int kBadge = 36;
    ItemType m_type;
};

} // namespace

NewItemChooser::NewItemChooser(bool dialog, QWidget *parent) : QWidget(parent), m_dialog(dialog)
{
    setObjectName(QStringLiteral("newItemChooser"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, dialog ? 24 : 0, 0, dialog ? 16 : 8);
    outer->setSpacing(0);
    // Read by its title also as a sheet, which shows none.
    setAccessibleName(AppLocalizations::of(this).newItem());
    if (dialog) {
        auto *title = new QLabel(AppLocalizations::of(this).newItem(), this);
        setAccessibleRole(title, QAccessible::Heading);
        title->setTextFormat(Qt::PlainText);
        title->setContentsMargins(24, 0, 24, 12);
        title->setFont(CorvaneContext::theme(this).components.dialogTitle.font());
        setTone(title, Tone::text);
        outer->addWidget(title);
    }
    auto *scroll = new QScrollArea(this);
    setPlainScrolling(scroll);
    auto *rows = new QWidget;
    auto *col = new QVBoxLayout(rows);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (ItemType type : kAllItemTypes) {
        auto *row = new TypeChooserRow(type, dialog ? 24 : 16, rows);
        col->addWidget(row);
        m_rows.push_back(row);
        connect(row, &QAbstractButton::clicked, this, [this, type] {
            if (OverlayHost *host = OverlayHost::of(this))
                host->close(this, int(type));
        });
    }
    scroll->setWidget(rows);
    rows->setAutoFillBackground(false); // setWidget turned it on: the card shows through
    outer->addWidget(scroll, 1);
    setFocusProxy(m_rows.front());
}

QAbstractButton *NewItemChooser::row(ItemType type) const
{
    return m_rows[std::size_t(type)];
}

QSize NewItemChooser::sizeHint() const
{
    const int rows = int(m_rows.size()) * 56;
    return {m_dialog ? 448 : 640, rows + (m_dialog ? 24 + 40 + 16 : 8)};
}

} // namespace corvane
