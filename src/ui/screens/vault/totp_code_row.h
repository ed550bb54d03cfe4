#pragma once

#include "core/base/task.h"
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace corvane {

class TotpRing;

namespace item_detail {

// The one-time code of the item: the heading, the code with its ring, and a copy button
// that copies the code of the moment it is pressed.
class TotpCodeRow final : public QWidget {
    Q_OBJECT
public:
    explicit TotpCodeRow(const QString &secret, QWidget *parent = nullptr);
    void setSecret(const QString &secret);
    TotpRing *ring() const { return m_ring; }
    QToolButton *copyButton() const { return m_copy; }
    QCoro::Task<void> copy();

protected:
    void changeEvent(QEvent *) override;

private:
    void restyle();
    void retranslate();

    QLabel *m_heading;
    TotpRing *m_ring;
    QToolButton *m_copy;
};

} // namespace item_detail

} // namespace corvane
