#pragma once

#include <QAbstractButton>
#include <QString>

namespace corvane {

// A compact switch with its title at the start and the switch at the end; checkable.
class SwitchTile final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchTile(const QString &title = {}, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    bool hitButton(const QPoint &pos) const override;
};

} // namespace corvane
