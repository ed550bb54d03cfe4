#pragma once
// A dialog of the window's overlay host that asks a question or a few masked texts (master
// passwords): a title, an optional body, the fields, and a row of buttons at its end. Any
// button closes it with its index; the scrim and Escape dismiss it without one.
//
// Typed texts leave the fields the moment a button is pressed and travel in the answer,
// which overwrites them when it goes; a dialog dismissed or taken away empties its fields.

#include "core/base/task.h"
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace corvane {

class TextField;

struct FormDialogContent {
    enum class Look { text, outlined, filled };
    struct Field {
        QString label;
        QString objectName;
    };
    struct Button {
        QString text;
        QString objectName;
        Look look = Look::text;
    };

    QString title;
    QString body; // none when empty
    std::vector<Field> fields;
    std::vector<Button> buttons;
    // The button that Enter in the last field presses (Enter in an earlier field moves on to
    // the next one); none when negative.
    int enterPresses = -1;
    QString objectName;
};

// The pressed button and the texts typed into the fields, in their order.
struct FormDialogAnswer {
    int button = -1;
    std::vector<QString> texts;

    FormDialogAnswer() = default;
    FormDialogAnswer(FormDialogAnswer &&) = default;
    FormDialogAnswer &operator=(FormDialogAnswer &&) = default;
    FormDialogAnswer(const FormDialogAnswer &) = delete;
    FormDialogAnswer &operator=(const FormDialogAnswer &) = delete;
    ~FormDialogAnswer();
};

class FormDialog final : public QWidget {
    Q_OBJECT
public:
    explicit FormDialog(const FormDialogContent &content, QWidget *parent = nullptr);
    ~FormDialog() override;

    // Presents a new dialog above the window of `from` (read only before it is shown) and
    // completes with the answer; none when it was dismissed or there is no overlay host.
    static QCoro::Task<std::optional<FormDialogAnswer>> ask(QWidget *from, FormDialogContent content);

    TextField *field(int index) const { return m_fields.at(std::size_t(index)); }
    QPushButton *button(int index) const { return m_buttons.at(std::size_t(index)); }
    QLabel *titleLabel() const { return m_title; }

    QSize sizeHint() const override;

private:
    void press(int index);
    void clearFields();

    QLabel *m_title;
    std::vector<TextField *> m_fields;
    std::vector<QPushButton *> m_buttons;
    // Filled when a button is pressed; shared with the presenting coroutine, which may resume
    // only after this widget has gone.
    std::shared_ptr<FormDialogAnswer> m_answer = std::make_shared<FormDialogAnswer>();
};

} // namespace corvane
