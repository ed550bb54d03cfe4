#pragma once
// Reopens the vault with its recovery key under a new master password, through the account
// when there is one, else from the vault's own recovery copy. Opened from the unlock screen,
// the restore screen and recovery links. On success every page above the first route goes.
//
// The recovery key and the passwords exist here only in the fields while they are typed:
// they are cleared as soon as the page is left (success, back, removal, destruction); a
// failure or a demand for a code keeps them so that the user only adds what is missing.

#include "core/base/task.h"
#include <QPlainTextEdit>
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

// A field for a typed six-digit code: the one-time-code style at `size`, centred, at most six
// characters, a digit keyboard.
TextField *sixDigitCodeField(qreal size, QWidget *parent);
// `widget` in a box that keeps `gap` below it and is shown and hidden in its place, so that a
// left-out row leaves no space behind.
QWidget *withGapBelow(QWidget *widget, int gap);

// A recovery key field: wraps onto at most two lines, never holds a line break (Enter asks
// for submission, pasted breaks become spaces), keeps no undo history, and carries its label
// on the top edge of its outline like the one-line fields.
class RecoveryKeyField final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit RecoveryKeyField(QWidget *parent = nullptr);
    void setLabel(const QString &label);
    QString label() const { return m_label; }
    QString text() const { return toPlainText(); }
    // Empties the field and its layout copies.
    void wipe();

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool event(QEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void fitTwoLines();
    QString m_label;
};

class RecoverScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinimumBits = 60.0;
    static constexpr int kCodeLength = 6;

    // `email`: an account e-mail (shown read-only); `kit`: a recovery key text to fill in.
    explicit RecoverScreen(std::optional<QString> email = std::nullopt, std::optional<QString> kit = std::nullopt,
                           QWidget *parent = nullptr);
    ~RecoverScreen() override;

    // Updates everything from the model and the screen's state.
    void refresh();

    const std::optional<QString> &givenEmail() const { return m_givenEmail; }
    TopBar *topBar() const { return m_bar; }
    TextField *emailField() const { return m_email; }
    RecoveryKeyField *kitField() const { return m_kit; }
    TextField *passwordField() const { return m_password; }
    TextField *confirmField() const { return m_confirm; }
    TextField *codeField() const { return m_code; }
    BusyButton *recoverButton() const { return m_recover; }
    StrengthGauge *gauge() const;
    BreachBadge *badge() const;
    QLabel *errorLabel() const { return m_errorLabel; }
    bool busy() const { return m_busy; }
    bool codeNeeded() const { return m_codeNeeded; }
    // Whether the e-mail field is part of the form.
    bool emailShown() const;
    // The error shown under the form, empty when none.
    QString errorText() const;

protected:
    bool event(QEvent *) override;
    void changeEvent(QEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    enum class Error { none, mismatch, tooWeak, kitFormat, kitWrong, noKit, totpRequired, offline, generic };

    void retranslate();
    void submit();
    static QCoro::Task<void> runRecover(QPointer<RecoverScreen> self, std::optional<QString> email, QString password, QString kit, std::optional<QString> code);
    void wipe();

    std::optional<QString> m_givenEmail;
    TopBar *m_bar;
    QLabel *m_title;
    QLabel *m_intro;
    TextField *m_email;
    RecoveryKeyField *m_kit;
    NewPasswordRows *m_newPassword;
    TextField *m_password;
    TextField *m_confirm;
    TextField *m_code;
    QLabel *m_errorLabel;
    BusyButton *m_recover;
    QLabel *m_warning;
    bool m_busy = false;
    bool m_codeNeeded = false;
    bool m_shown = false;
    bool m_wiped = false;
    Error m_error = Error::none;
};

} // namespace corvane
