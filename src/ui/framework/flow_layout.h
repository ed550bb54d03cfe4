#pragma once
// A layout that sets its widgets in lines like words: as many on a line as its width holds,
// `spacing` between neighbours and `lineSpacing` between lines, each item centred on the
// height of its line. Each line starts at the left edge (Qt::AlignLeft), is centred in the
// width (Qt::AlignHCenter) or ends at the right edge (Qt::AlignRight: a dialog's buttons). It asks for all items on one line and grows in height with its
// width.

#include <QLayout>
#include <vector>

namespace corvane {

class FlowLayout final : public QLayout {
public:
    FlowLayout(int spacing, int lineSpacing, Qt::Alignment lineAlignment, QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    std::vector<QLayoutItem *> m_items;
    int m_spacing;
    int m_lineSpacing;
    Qt::Alignment m_lineAlignment;
};

} // namespace corvane
