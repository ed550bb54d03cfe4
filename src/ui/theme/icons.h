#pragma once
// The shipped icons (Material Symbols, outlined) drawn in a colour through QtSvg. The SVGs
// are single-colour shapes; they are rendered as a mask and filled with the role colour, so
// one file serves every theme.

#include "ui/theme/corvane_theme.h"

#include <QAbstractButton>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace corvane {

// Whether the resources hold the icon `name` ("key", "star-fill").
bool hasIcon(const QString &name);

// `name` at `size` logical pixels in `color`, for a device pixel ratio. An unknown name
// gives a transparent pixmap (and a log line naming the icon).
QPixmap iconPixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 1.0);
// The pixmaps a hand-painted list draws on every row, made once per name, colour, size and
// pixel ratio. The owner clears it when the theme changes.
class IconPixmapCache {
public:
    QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio);
    void clear() { m_pixmaps.clear(); }

private:
    QHash<QString, QPixmap> m_pixmaps;
};
// The same as a QIcon for buttons and menus (rendered at 1x and 2x).
QIcon icon(const QString &name, const QColor &color, int size);

// Gives `button` the icon `name` in `color` (or in a colour role of the theme in force), drawn
// at `size` logical pixels for the button's device pixel ratio, and an icon size to match.
// Callers set it again when the theme changes.
void setButtonIcon(QAbstractButton *button, const QString &name, const QColor &color, int size);
void setButtonIcon(QAbstractButton *button, const QString &name, ColorRole role, int size);

// A widget that shows one icon in a colour role of the theme in force, so that it follows
// theme switches without help.
class IconView final : public QWidget {
    Q_OBJECT
public:
    IconView(QString name, ColorRole role, int size, QWidget *parent = nullptr);
    void setIcon(const QString &name);
    void setRole(ColorRole role);
    // A fixed colour instead of a role (for fixed grounds such as the privacy cover).
    void setColor(const QColor &color);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_name;
    ColorRole m_role;
    std::optional<QColor> m_color;
    int m_size;
};

} // namespace corvane
