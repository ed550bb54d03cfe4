#pragma once
// The product's logo: a crenellated shield with a keyhole, painted from its geometry on a
// 64 × 64 grid scaled to the size asked.

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>
#include <optional>

class QPainter;

namespace corvane {

struct BrandMarkPaths {
    QPainterPath shield;
    QPainterPath keyholeHead;
    QPainterPath keyholeStem;
};

// The three figures of the mark for a square of `size` logical pixels.
BrandMarkPaths brandMarkPaths(qreal size);
// Paints the mark into the square of `size` at the painter's origin: shield, head, stem.
void paintBrandMark(QPainter &painter, qreal size, const QColor &shield, const QColor &accent);

class BrandMark final : public QWidget {
    Q_OBJECT
public:
    // Without colours the shield takes `primary` and the keyhole `gold` of the theme in force.
    explicit BrandMark(int size, std::optional<QColor> color = std::nullopt, std::optional<QColor> accent = std::nullopt,
                       QWidget *parent = nullptr);

    void setColors(std::optional<QColor> color, std::optional<QColor> accent);
    QColor shieldColor() const;
    QColor accentColor() const;
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_size;
    std::optional<QColor> m_color;
    std::optional<QColor> m_accent;
    // The mark is drawn again only when a colour or the pixel ratio changes.
    QPixmap m_cache;
    QColor m_cachedShield;
    QColor m_cachedAccent;
};

} // namespace corvane
