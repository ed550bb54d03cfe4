#pragma once
// The system's print, open-file and save-file dialogs, and a small chooser of actions, behind
// interfaces so that the flows that use them run against fakes in tests
// (tests/support/fake_dialogs.h). None of them runs a nested event loop: each dialog is
// opened window-modal and the task completes when it closes. A dialog whose parent window
// goes away while it is open completes as cancelled.

#include "core/base/task.h"
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class QPrinter;
class QWidget;

namespace corvane {

// One entry of a chooser: its text and the name of its icon ("print", "download").
struct DialogChoice {
    QString label;
    QString icon;
};

class ChoiceDialog {
public:
    virtual ~ChoiceDialog() = default;
    // The index of the entry the user picked, or none when the dialog was dismissed.
    virtual QCoro::Task<std::optional<int>> choose(QWidget *parent, QString title, QList<DialogChoice> choices) = 0;
};

class PrintDialog {
public:
    virtual ~PrintDialog() = default;
    // Lets the user pick a printer and its options for `printer`, whose job name and page
    // size the caller has set. True when the user confirmed. `printer` must outlive the task.
    virtual QCoro::Task<bool> setUp(QWidget *parent, QPrinter *printer) = 0;
};

class SaveFileDialog {
public:
    virtual ~SaveFileDialog() = default;
    // The path the user chose for a new file, or none when cancelled. `suggestedName` is a
    // bare file name offered in the user's documents folder.
    virtual QCoro::Task<std::optional<QString>> choosePath(QWidget *parent, QString title, QString suggestedName) = 0;
};

class OpenFileDialog {
public:
    virtual ~OpenFileDialog() = default;
    // The path of one existing file the user picked (any name, no filter), or none when
    // cancelled.
    virtual QCoro::Task<std::optional<QString>> choosePath(QWidget *parent, QString title) = 0;
};

} // namespace corvane
