#pragma once
// A chooser of actions drawn inside the window, like the app's other choosers: a centred
// card on wide windows, a bottom sheet on narrow ones, over the window's pages. A parent
// without an overlay host (a widget outside the app's window) gets the platform's dialog.

#include "platform/dialogs.h"
#include "ui/theme/corvane_theme.h"

#include <QAbstractButton>
#include <QWidget>
#include <vector>

namespace corvane {

// A full-width row of a chooser: a graphic and the label; pressable, with the hover, pressed
// and keyboard-focus states of list rows. The graphic leads (an action's icon) or trails the
// label (the check mark of the current option).
class ChooserRow : public QAbstractButton {
public:
    enum class Graphic { leading, trailing };
    ChooserRow(const QString &label, int inset, int leadSize, QWidget *parent, Graphic at = Graphic::leading);
    QSize sizeHint() const override { return {320, kHeight}; }
    static constexpr int kHeight = 56;

protected:
    // Draws the graphic into `lead`, a square of the lead size centred in the height, at the
    // row's start or end.
    virtual void paintLead(QPainter &painter, const QRect &lead, const CorvaneTokens &tokens) = 0;
    void paintEvent(QPaintEvent *) override;

private:
    int m_inset;
    int m_leadSize;
    Graphic m_at;
};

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
