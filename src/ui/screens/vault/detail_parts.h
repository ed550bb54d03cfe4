#pragma once
// What the item detail and its rows share: labels that never read their text as markup, and
// the sizes of the icons on their buttons.

#include <QLabel>

namespace corvane::item_detail {

inline constexpr int kActionIconSize = 18;

inline QLabel *plainLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace corvane::item_detail
