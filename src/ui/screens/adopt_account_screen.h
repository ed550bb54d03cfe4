#pragma once
// Brings the vault of a cloud account onto a device that has none: the account's e-mail and
// master password, and a code when the service asks for one (an authenticator code, or a
// code mailed to confirm a new device). The demand shows the code field in the form and the
// user signs in again. On success every page above the first route goes.
//
// The master password lives only in its field while typed and is cleared as soon as the page
// is left; a failure or a demand for a code keeps everything that was typed.

#include "core/base/task.h"
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace corvane {

class BusyButton;
class TextField;
class TopBar;

class AdoptAccountScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCodeLength = 6;

    explicit AdoptAccountScreen(QWidget *parent = nullptr);
    ~AdoptAccountScreen() override;

    void refresh();

    TopBar *topBar() const { return m_bar; }
    TextField *emailField() const { return m_email; }
    TextField *passwordField() const { return m_password; }
    TextField *totpField() const { return m_totp; }
    TextField *emailCodeField() const { return m_emailCode; }
    BusyButton *signInButton() const { return m_signIn; }
    QPushButton *forgotButton() const { return m_forgot; }
    QLabel *messageLabel() const { return m_messageLabel; }
    bool busy() const { return m_busy; }
    bool totpNeeded() const { return m_totpNeeded; }
    bool emailCodeNeeded() const { return m_emailCodeNeeded; }
    // The message shown under the form, empty when none.
    QString messageText() const;
    // The message is the notice that a code was mailed (muted), not a failure (danger).
    bool messageIsNotice() const;

protected:
    bool event(QEvent *) override;
    void changeEvent(QEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    enum class Message { none, totpRequired, emailCodeSent, invalidCode, invalidCredentials, offline, generic, failed };

    void retranslate();
    void submit();
    void openRecovery();
    static QCoro::Task<void> runAdopt(QPointer<AdoptAccountScreen> self, QString email, QString password, std::optional<QString> emailCode,
                            std::optional<QString> totp);
    void wipe();

    TopBar *m_bar;
    QLabel *m_title;
    TextField *m_email;
    TextField *m_password;
    TextField *m_totp;
    TextField *m_emailCode;
    QLabel *m_messageLabel;
    BusyButton *m_signIn;
    QPushButton *m_forgot;
    bool m_busy = false;
    bool m_totpNeeded = false;
    bool m_emailCodeNeeded = false;
    bool m_wiped = false;
    Message m_message = Message::none;
    QString m_messageEmail;   // the address the code was sent to
    QString m_failureType;    // the kind of an unexpected failure
};

} // namespace corvane
