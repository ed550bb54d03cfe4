#include "ui/theme/icons.h"

#include "core/base/log.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <map>
#include <memory>

namespace corvane {

namespace {

QString iconPath(const QString &name)
{
    return QStringLiteral(":/corvane/icons/") + name + QStringLiteral(".svg");
}

// One renderer per icon for the life of the process; the set is small and fixed.
QSvgRenderer *renderer(const QString &name)
{
    static std::map<QString, std::unique_ptr<QSvgRenderer>> cache;
    if (auto it = cache.find(name); it != cache.end())
        return it->second.get();
    std::unique_ptr<QSvgRenderer> r;
    if (QFile::exists(iconPath(name))) {
        r = std::make_unique<QSvgRenderer>(iconPath(name));
        if (!r->isValid())
            r.reset();
    }
    if (!r)
        logLine(QStringLiteral("icon missing: ") + name);
    return cache.emplace(name, std::move(r)).first->second.get();
}

} // namespace

bool hasIcon(const QString &name)
{
    return QFile::exists(iconPath(name));
}

QPixmap iconPixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    const int px = int(std::ceil(size * devicePixelRatio));
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    if (QSvgRenderer *r = renderer(name)) {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        r->render(&p, QRectF(0, 0, px, px));
        // Keep the shape's coverage, replace its colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pm.rect(), color);
    }
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

QPixmap IconPixmapCache::pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    const QString key = name + QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|') + QString::number(size)
        + QLatin1Char('|') + QString::number(devicePixelRatio);
    auto it = m_pixmaps.constFind(key);
    if (it != m_pixmaps.constEnd())
        return *it;
    QPixmap pm = iconPixmap(name, color, size, devicePixelRatio);
    m_pixmaps.insert(key, pm);
    return pm;
}

QIcon icon(const QString &name, const QColor &color, int size)
{
    QIcon ic;
    ic.addPixmap(iconPixmap(name, color, size, 1.0));
    ic.addPixmap(iconPixmap(name, color, size, 2.0));
    return ic;
}

void setButtonIcon(QAbstractButton *button, const QString &name, const QColor &color, int size)
{
    QIcon i;
    i.addPixmap(iconPixmap(name, color, size, button->devicePixelRatioF()), QIcon::Normal);
    button->setIcon(i);
    button->setIconSize(QSize(size, size));
}

void setButtonIcon(QAbstractButton *button, const QString &name, ColorRole role, int size)
{
    setButtonIcon(button, name, CorvaneContext::tokens(button).*role, size);
}

IconView::IconView(QString name, ColorRole role, int size, QWidget *parent)
    : QWidget(parent), m_name(std::move(name)), m_role(role), m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void IconView::setIcon(const QString &name)
{
    if (name != m_name) {
        m_name = name;
        update();
    }
}

void IconView::setRole(ColorRole role)
{
    m_role = role;
    m_color.reset();
    update();
}

void IconView::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void IconView::paintEvent(QPaintEvent *)
{
    const QColor color = m_color ? *m_color : CorvaneContext::tokens(this).*m_role;
    QPainter p(this);
    p.drawPixmap(QPoint(0, 0), iconPixmap(m_name, color, m_size, devicePixelRatioF()));
}

} // namespace corvane
