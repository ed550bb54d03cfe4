#pragma once

#include "ui/framework/accessible_parts.h"

#include <QStringList>
#include <QWidget>

namespace corvane {

// Exactly one of a few choices, side by side in one outlined bar. Assistive technology sees a
// group of radio buttons, the chosen one checked.
class SegmentedChoice final : public QWidget, public AccessibleParts {
    Q_OBJECT
public:
    explicit SegmentedChoice(QWidget *parent = nullptr);
    void setLabels(const QStringList &labels);
    const QStringList &labels() const { return m_labels; }
    int current() const { return m_current; }
    void setCurrent(int index); // emits nothing
    QRect segmentRect(int index) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    int accessiblePartCount() const override { return int(m_labels.size()); }
    AccessiblePart accessiblePart(int index) const override;
    void pressAccessiblePart(int index) override;

Q_SIGNALS:
    void chosen(int index); // by the user: a click, or the arrow keys

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void choose(int index);

    QStringList m_labels;
    int m_current = 0;
};

} // namespace corvane
