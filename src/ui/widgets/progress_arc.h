#pragma once
// A small arc that turns once a second while it is shown: a progress indicator inside a
// button, in the text colour at 38 % (the disabled look of the button it sits in).

#include <QWidget>

class QVariantAnimation;

namespace corvane {

class ProgressArc final : public QWidget {
public:
    ProgressArc(int size, qreal stroke, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    int m_size;
    qreal m_stroke;
    QVariantAnimation *m_turn;
};

} // namespace corvane
