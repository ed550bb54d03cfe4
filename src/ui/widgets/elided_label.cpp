#include "ui/widgets/elided_label.h"

#include <QEvent>
#include <QResizeEvent>
#include <algorithm>

namespace corvane {

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setMinimumWidth(20);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    setToolTip(text);
    // A reader hears the whole text, not the cut one.
    setAccessibleName(text);
    apply();
}

void ElidedLabel::resizeEvent(QResizeEvent *e)
{
    QLabel::resizeEvent(e);
    apply();
}

void ElidedLabel::changeEvent(QEvent *e)
{
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        apply();
}

void ElidedLabel::apply()
{
    setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(1, width())));
}

QString cutRowTooltip(const QFontMetrics &titleMetrics, const QString &title, const QFontMetrics &subtitleMetrics,
                      const QString &subtitle, int width)
{
    const bool cut = titleMetrics.horizontalAdvance(title) > width || subtitleMetrics.horizontalAdvance(subtitle) > width;
    if (!cut)
        return {};
    return subtitle.isEmpty() ? title : title + QLatin1Char('\n') + subtitle;
}

} // namespace corvane
