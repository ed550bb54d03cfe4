#pragma once
// A one-line label that cuts its text with an ellipsis when it is too narrow for it; the full
// text is its tooltip.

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

} // namespace corvane
