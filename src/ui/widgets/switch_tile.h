#pragma once

#include <QAbstractButton>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvane {

struct CorvaneTokens;

// The track and thumb of a switch, 52 x 32, with its right edge at `right` and centred on
// `centreY`: filled in the primary role when on, outlined when off, muted when disabled, with
// the focus ring when `focused`.
inline constexpr int kSwitchTrackWidth = 52;
inline constexpr int kSwitchTrackHeight = 32;
void paintSwitch(QPainter &p, qreal right, qreal centreY, bool on, bool enabled, bool focused,
                 const CorvaneTokens &t);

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
