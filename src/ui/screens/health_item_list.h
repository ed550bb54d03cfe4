#pragma once

#include "core/vault/models.h"
#include "ui/framework/accessible_parts.h"

#include <QString>
#include <QWidget>
#include <vector>

class QPainter;

namespace corvane::health_detail {

// One section's card of item rows, painted row by row (a section can list thousands of
// items). Rows open with a click, or with Enter or Space on the current row; Up and Down move
// the current row and scroll it into view. Assistive technology sees one list item per row,
// named by the item, described by its subtitle (or the breach note).
class ItemList final : public QWidget, public AccessibleParts {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64; // the breach note's row grows with the wrapped note
    static constexpr int kBadgeSize = 34;
    static constexpr int kInset = 16;

    struct Row {
        QString id;
        ItemType type = ItemType::secureNote;
        QString name;
        QString subtitle;
        bool breachNote = false; // the subtitle is the breach note, in the danger colour
    };

    explicit ItemList(QWidget *parent = nullptr);
    void setRows(std::vector<Row> rows);
    const std::vector<Row> &rows() const { return m_rows; }
    QRect rowRect(int index) const;
    int current() const { return m_current; }
    QSize sizeHint() const override;

    int accessiblePartCount() const override { return int(m_rows.size()); }
    AccessiblePart accessiblePart(int index) const override;
    void pressAccessiblePart(int index) override;

Q_SIGNALS:
    void activated(const QString &id);

protected:
    bool event(QEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;

private:
    int rowAt(const QPoint &pos) const;
    void setCurrent(int index);
    int textLeft() const;
    int textWidth() const;
    void relayout();
    void paintBadge(QPainter &p, const QRect &r, ItemType type) const;

    std::vector<Row> m_rows;
    std::vector<int> m_tops{0}; // top of each row, and the total height last
    int m_hover = -1;
    int m_pressed = -1;
    int m_current = 0;
};

} // namespace corvane::health_detail
