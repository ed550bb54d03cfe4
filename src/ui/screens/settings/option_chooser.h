#pragma once
// The chooser of a settings row: every option on a row of its own, a check mark (18) after
// the current one. From 840 logical pixels of window width it is a dialog of 400 titled with
// the row's title, below that an untitled sheet from the bottom edge. The list scrolls when
// it is taller than the room it gets. Up and Down move between the options, Enter or Space
// chooses one, Escape or the scrim dismisses the chooser.

#include "core/base/task.h"
#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

class QScrollArea;

namespace corvane::settings {

struct OptionChoice {
    QString title;           // the dialog's title; a sheet has none
    QStringList labels;      // in order
    QStringList objectNames; // of the option rows, one per label (or none at all)
    std::optional<int> current;
    bool fullHeight = false; // the sheet may take the whole height of the window
};

class OptionChooser final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;

    OptionChooser(const OptionChoice &choice, bool dialog, QWidget *parent = nullptr);

    // Presents a chooser above the window of `from` and completes with the index of the
    // chosen option; none when it was dismissed (or there is no overlay host).
    static QCoro::Task<std::optional<int>> choose(QWidget *from, OptionChoice choice);

    int optionCount() const { return int(m_rows.size()); }
    QAbstractButton *option(int index) const { return m_rows.at(std::size_t(index)); }
    // The row with the check mark; null when the current value is not among the options.
    QAbstractButton *checkedOption() const;
    bool isDialog() const { return m_dialog; }
    QString title() const { return m_title; }
    QScrollArea *scrollArea() const { return m_scroll; }

    QSize sizeHint() const override;

private:
    bool m_dialog;
    QString m_title;
    std::vector<QAbstractButton *> m_rows;
    QScrollArea *m_scroll;
};

} // namespace corvane::settings
