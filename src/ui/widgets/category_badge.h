#pragma once
// The icon of an item type on a square tinted with the type's colour (14 % opacity), the
// icon half the square's size in the full colour.

#include "core/vault/models.h"

#include <QWidget>

namespace corvane {

class CategoryBadge final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRadius = 10;
    static constexpr qreal kTintOpacity = 0.14;

    CategoryBadge(ItemType type, int size, QWidget *parent = nullptr);
    void setType(ItemType type);
    ItemType type() const { return m_type; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ItemType m_type;
    int m_size;
};

} // namespace corvane
