#pragma once
// A one-line label that cuts its text with an ellipsis when it is too narrow for it; the full
// text is its tooltip and its accessible name.

#include <QFontMetrics>
#include <QLabel>
#include <QString>

namespace corvane {

class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    void setFullText(const QString &text); // shown as plain text

protected:
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void apply();

    QString m_full;
};

// A painted row's tooltip: its title and subtitle in full, one a line, when `width` cuts either
// of them; empty when both fit, so that no tooltip repeats what the row shows.
QString cutRowTooltip(const QFontMetrics &titleMetrics, const QString &title, const QFontMetrics &subtitleMetrics,
                      const QString &subtitle, int width);

} // namespace corvane
