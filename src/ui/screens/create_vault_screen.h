#pragma once
// Makes the vault under a new master password: the password twice, its strength and breach
// status while it is typed, the warning that nothing can be recovered without it or the kit.
// On success the page gives way to the recovery kit of the new vault.

#include "core/base/task.h"
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;

namespace corvane {

class BreachBadge;
class BusyButton;
class NewPasswordRows;
class StrengthGauge;
class TextField;
class TopBar;

class CreateVaultScreen final : public QWidget {
    Q_OBJECT
public:
    // Below this the master password is refused.
    static constexpr double kMinimumBits = 60.0;

    explicit CreateVaultScreen(QWidget *parent = nullptr);
    ~CreateVaultScreen() override;

    TextField *passwordField() const { return m_password; }
    TextField *confirmField() const { return m_confirm; }
    BusyButton *createButton() const { return m_create; }
    StrengthGauge *gauge() const;
    BreachBadge *badge() const;
    bool busy() const { return m_busy; }
    // The error shown under the form, empty when none.
    QString errorText() const;

protected:
    bool event(QEvent *) override;
    void changeEvent(QEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    void retranslate();
    void refresh();
    void submit();
    static QCoro::Task<void> runCreate(QPointer<CreateVaultScreen> self, QString password);

    TopBar *m_bar;
    NewPasswordRows *m_newPassword;
    TextField *m_password;
    TextField *m_confirm;
    QLabel *m_warning;
    QLabel *m_errorLabel;
    BusyButton *m_create;
    enum class Error { none, mismatch, tooWeak, failed };
    bool m_busy = false;
    Error m_error = Error::none;
};

} // namespace corvane
