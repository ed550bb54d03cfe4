#pragma once
// A chooser of actions drawn inside the window, like the app's other choosers: a centred
// card on wide windows, a bottom sheet on narrow ones, over the window's pages. A parent
// without an overlay host (a widget outside the app's window) gets the platform's dialog.

#include "platform/dialogs.h"

#include <QAbstractButton>
#include <QWidget>
#include <vector>

namespace corvane {

class OverlayChoiceDialog final : public ChoiceDialog {
public:
    QCoro::Task<std::optional<int>> choose(QWidget *parent, QString title, QList<DialogChoice> choices) override;
};

// The content the chooser presents: the title and one row per entry; a row closes the
// presentation with its index.
class ChoiceList final : public QWidget {
    Q_OBJECT
public:
    ChoiceList(const QString &title, const QList<DialogChoice> &choices, bool dialog, QWidget *parent = nullptr);
    QAbstractButton *row(int index) const { return m_rows.at(std::size_t(index)); }
    int rowCount() const { return int(m_rows.size()); }
    QSize sizeHint() const override;

private:
    std::vector<QAbstractButton *> m_rows;
    bool m_dialog;
};

} // namespace corvane
