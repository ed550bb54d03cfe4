#pragma once
// The dialogs of the account screen: a six-digit code the service asks for (a code mailed to
// confirm an address or a new device, an authenticator code), and the set-up of authenticator
// codes (the QR code of the account's new secret, the secret itself, and the first code).
//
// Both are shown through the window's overlay host; Escape and a click beside them cancel.
// What is typed leaves them only as the answer: their fields are emptied, and the secret
// dropped, as soon as they close.

#include "core/base/task.h"
#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTextEdit;

namespace corvane {

class AppLocalizations;
class OverlayHost;
class QrView;
class TextField;

// A text of the catalogue, made again when the language changes.
using TextOf = std::function<QString(const AppLocalizations &)>;

// The parts the account dialogs are made of: the title, a text under it (plain text, word
// wrapped), and the row of buttons at the end, right-aligned in the order given.
QLabel *dialogTitleLabel(QWidget *parent);
QLabel *dialogBodyLabel(QWidget *parent);
QHBoxLayout *dialogButtonRow(std::initializer_list<QWidget *> buttons);

// What both dialogs are made around: a six-digit code field whose text is the answer (Enter
// or the answer button gives it), a cancel button, and the emptying of what they hold as soon
// as the overlay closes them.
class AccountCodeDialog : public QWidget {
    Q_OBJECT
public:
    ~AccountCodeDialog() override;

    TextField *codeField() const { return m_code; }
    QPushButton *cancelButton() const { return m_cancel; }
    QSize sizeHint() const override;

protected:
    AccountCodeDialog(int width, QWidget *parent);
    // Presents `dialog` in `host` and completes with the typed code (also when it is empty),
    // or none when it was cancelled or dismissed.
    static QCoro::Task<std::optional<QString>> present(OverlayHost *host, AccountCodeDialog *dialog);

    bool event(QEvent *) override;
    void changeEvent(QEvent *) override;
    virtual void retranslate() = 0;
    // Empties what the dialog holds; a dialog with more than the code extends it.
    virtual void wipe();

    TextField *const m_code;
    QPushButton *const m_cancel;
    QPushButton *const m_answer;

private:
    void answer();

    const int m_width;
};

class CodeDialog final : public AccountCodeDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;

    // `error`, when given, says why the code is asked for again (the last one was refused).
    CodeDialog(TextOf title, TextOf body, TextOf error = {}, QWidget *parent = nullptr);

    // Presents a dialog above the window of `from` and completes with the typed code (also
    // when it is empty), or none when it was cancelled or dismissed, or no window shows it.
    static QCoro::Task<std::optional<QString>> ask(QWidget *from, TextOf title, TextOf body, TextOf error = {});

    QPushButton *verifyButton() const { return m_answer; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }
    // Shown only with an error text.
    QLabel *errorLabel() const { return m_error; }

private:
    void retranslate() override;

    TextOf m_titleOf;
    TextOf m_bodyOf;
    TextOf m_errorOf;
    QLabel *m_title;
    QLabel *m_body;
    QLabel *m_error;
};

class TotpSetupDialog final : public AccountCodeDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;
    static constexpr int kQrSize = 190;

    TotpSetupDialog(const QString &otpauthUrl, const QString &secret, QWidget *parent = nullptr);
    ~TotpSetupDialog() override;

    // Presents the set-up above the window of `from`; completes with the typed code, or none
    // when it was cancelled or dismissed.
    static QCoro::Task<std::optional<QString>> ask(QWidget *from, QString otpauthUrl, QString secret);

    // The QR code is shown only for a link that is not empty and fits a QR code.
    bool showsQr() const { return m_qr != nullptr; }
    QrView *qrView() const { return m_qr; }
    QString secretText() const;
    QTextEdit *secretView() const { return m_secret; }
    QPushButton *enableButton() const { return m_answer; }

private:
    void retranslate() override;
    void wipe() override;

    QLabel *m_title;
    QLabel *m_scan;
    QrView *m_qr = nullptr;
    QTextEdit *m_secret;
};

} // namespace corvane
