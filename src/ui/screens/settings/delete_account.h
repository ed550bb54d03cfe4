#pragma once
// Deleting the cloud account, from the account screen: a dialog in two steps. The user first
// chooses whether this device keeps its vault (then unlinked) or erases it too, then confirms
// with the master password and, when the account asks for one, an authenticator code. A click
// beside the dialog never closes it; Escape cancels unless a deletion is under way.
//
// Once the service has deleted the account, the pages above the first route close and the
// window says so (and whether the vault on this device could not be saved or erased),
// whatever became of the dialog meanwhile: erasing the vault locks it, and the lock takes
// every dialog away. When the service no longer accepts the session at all, the model signs
// the vault out and says so; the dialog then closes, as there is nothing it can delete.

#include "core/base/task.h"
#include "core/model_basics.h"
#include "ui/screens/settings/account_dialogs.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>

class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;

namespace corvane {

class BusyButton;
class TextField;

class AppLocalizations;

// The window's message after a deletion, by what became of the local vault, and how long it
// shows: a local failure stays longer than the plain confirmation, as it asks for attention.
QString deletionText(const AppLocalizations &texts, DeletionOutcome outcome);
std::chrono::milliseconds deletionTextDuration(DeletionOutcome outcome);

// Shows the deletion dialog above the window of `from` (the control that opens it, which has
// the focus back when the dialog is cancelled) and completes when it has closed.
QCoro::Task<void> startDeleteAccount(QWidget *from);

class DeleteAccountDialog final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 480;

    explicit DeleteAccountDialog(QWidget *parent = nullptr);
    ~DeleteAccountDialog() override;

    // Runs once, right after the service deleted the account, with what became of the local
    // vault, even when the dialog has been taken away by then.
    void setOnDeleted(std::function<void(DeletionOutcome)> onDeleted) { m_onDeleted = std::move(onDeleted); }

    bool wipeLocal() const { return m_wipeLocal; }
    bool confirmStep() const { return m_confirmStep; }
    bool totpNeeded() const { return m_totpNeeded; }
    bool busy() const { return m_busy; }
    QString errorText() const;

    QLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }
    QRadioButton *keepOption() const { return m_keep; }
    QRadioButton *wipeOption() const { return m_wipe; }
    QLabel *warningLabel() const { return m_warning; }
    QLabel *confirmLabel() const { return m_confirmBody; }
    TextField *passwordField() const { return m_password; }
    TextField *codeField() const { return m_code; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QPushButton *webButton() const { return m_web; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *continueButton() const { return m_continue; }
    BusyButton *confirmButton() const { return m_confirm; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent *) override;
    void changeEvent(QEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void retranslate();
    void refresh();
    void cancel();
    void toConfirmStep();
    void confirm();
    void wipe();
    static QCoro::Task<void> runDelete(QPointer<DeleteAccountDialog> self);

    QWidget *m_content;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_title;
    QLabel *m_body;
    QRadioButton *m_keep;
    QLabel *m_keepLabel;
    QRadioButton *m_wipe;
    QLabel *m_wipeLabel;
    QLabel *m_warning;
    QLabel *m_confirmBody;
    TextField *m_password;
    QWidget *m_codeRow;
    TextField *m_code;
    QLabel *m_errorLabel;
    QPushButton *m_web;
    QPushButton *m_cancel;
    QPushButton *m_continue;
    BusyButton *m_confirm;

    bool m_wipeLocal = false;
    bool m_confirmStep = false;
    bool m_totpNeeded = false;
    bool m_busy = false;
    TextOf m_error; // the error text; empty: none
    std::function<void(DeletionOutcome)> m_onDeleted;
};

} // namespace corvane
