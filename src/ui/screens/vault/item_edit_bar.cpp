#include "ui/screens/vault/item_edit_bar.h"

#include "ui/framework/accessible_parts.h"
#include "ui/framework/top_bar.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/elided_label.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

namespace corvane {

ItemEditBar::ItemEditBar(ItemType type, QWidget *parent)
    : QWidget(parent)
    , m_back(new QToolButton(this))
    , m_badge(new CategoryBadge(type, 30, this))
    , m_title(new ElidedLabel(this))
    , m_save(new QPushButton(this))
{
    QHBoxLayout *row = topBarRow(this);
    m_back->setObjectName(QStringLiteral("editBack"));
    labelBackButton(m_back);
    restyle();
    row->addWidget(m_back);
    row->addSpacing(8);
    row->addWidget(m_badge);
    row->addSpacing(10);
    row->addWidget(m_title, 1);
    setAccessibleRole(m_title, QAccessible::Heading);
    m_save->setProperty("variant", "text");
    m_save->setObjectName(QStringLiteral("editTopSave"));
    row->addWidget(m_save);
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &ItemEditBar::restyle);
}

void ItemEditBar::setTitle(const QString &title)
{
    applyTextStyle(m_title, CorvaneContext::theme(this).components.topBarTitle);
    m_title->setFullText(title);
}

void ItemEditBar::restyle()
{
    setButtonIcon(m_back, QStringLiteral("arrow_back"), &CorvaneTokens::text, 24);
}

} // namespace corvane
