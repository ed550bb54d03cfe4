#pragma once
// A confirmation by typed name: the destructive button is enabled only while the typed text,
// trimmed, equals the expected name, trimmed (exact, case-sensitive). It guards moving an
// item to the trash and deleting it for good, from the vault list's menu and from the item
// detail.
//
// The dialog is shown through the window's overlay host (no nested event loop); ask()
// completes with yes (true), no (false, the cancel button) or none (dismissed by the scrim
// or Escape, or no host to show it in).

#include "core/base/task.h"
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class NameConfirmDialog final : public QWidget {
    Q_OBJECT
public:
    NameConfirmDialog(QString title, QString body, QString expectedName, QString actionLabel, QWidget *parent = nullptr);
    ~NameConfirmDialog() override;

    // Presents a new dialog above the window of `from` and completes with the answer.
    // `from` is read only before the dialog is shown.
    static QCoro::Task<std::optional<bool>> ask(QWidget *from, QString title, QString body, QString expectedName,
                                                QString actionLabel);

    // Whether the typed text confirms: trimmed, it equals the trimmed expected name.
    static bool matches(const QString &typed, const QString &expectedName);
    bool confirmable() const;

    QLineEdit *nameField() const { return m_field; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *) override;

private:
    void answer(bool yes);
    void updateButton();
    void retranslate();
    void restyle();

    QString m_expected;
    QLabel *m_title;
    QLabel *m_body;
    QLineEdit *m_field;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
};

} // namespace corvane
