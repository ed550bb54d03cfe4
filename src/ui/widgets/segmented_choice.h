#pragma once

#include <QStringList>
#include <QWidget>

namespace corvane {

// Exactly one of a few choices, side by side in one outlined bar.
class SegmentedChoice final : public QWidget {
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

Q_SIGNALS:
    void chosen(int index); // by the user: a click, or the arrow keys

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void changeEvent(QEvent *) override;

private:
    QStringList m_labels;
    int m_current = 0;
};

} // namespace corvane
