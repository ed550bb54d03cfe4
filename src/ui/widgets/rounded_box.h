#pragma once
// A rounded box filled with a colour role (or a fixed colour) and outlined in another: the
// ground of value boxes, notices and floating panels.

#include "ui/theme/corvane_theme.h"

#include <QWidget>
#include <optional>

namespace corvane {

class RoundedBox final : public QWidget {
    Q_OBJECT
public:
    // `padding`: the contents margins on every side, for a layout set on the box.
    RoundedBox(ColorRole fill, std::optional<ColorRole> outline, qreal radius, int padding, QWidget *parent = nullptr);
    void setFixedFill(const QColor &color) { m_fixedFill = color; update(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ColorRole m_fill;
    std::optional<QColor> m_fixedFill;
    std::optional<ColorRole> m_outline;
    qreal m_radius;
};

} // namespace corvane
