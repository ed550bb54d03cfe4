#pragma once
// Shows a new recovery key once: its 13 groups, its QR code (the recovery link), a way to
// print or save it as a PDF, and the confirmation that leads on to the vault. The page keeps
// the key only while it is shown, and stays open when the vault locks meanwhile: the key is
// never shown again.

#include "ui/screens/paper_export.h"

#include "core/base/task.h"
#include <QStringList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class KeyGroups;
class QrView;

class RecoveryKitScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kQrSize = 168;

    // `kit` is the formatted recovery key. `dialogs`, when given, replaces the app's chooser
    // and the platform's print and save dialogs (it must outlive the page).
    explicit RecoveryKitScreen(QString kit, const PdfOfferDialogs *dialogs = nullptr, QWidget *parent = nullptr);
    // Overwrites the key's texts: the kit, the link and what the group labels hold.
    ~RecoveryKitScreen() override;

    QStringList groups() const;
    // The text the QR code holds.
    const QString &qrText() const { return m_link; }
    QrView *qrView() const { return m_qr; } // made at the first show
    QPushButton *printButton() const { return m_print; }
    QPushButton *confirmButton() const { return m_confirm; }
    bool offering() const { return m_offering; }

protected:
    void changeEvent(QEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    void retranslate();
    void confirm();
    void print();
    static QCoro::Task<void> runOffer(QPointer<RecoveryKitScreen> self);

    QString m_kit;
    std::optional<QString> m_email;
    QString m_link;
    bool m_linkReady = false;
    const PdfOfferDialogs *m_dialogs;
    bool m_offering = false;
    QLabel *m_title;
    QLabel *m_intro;
    QList<QLabel *> m_groups;
    KeyGroups *m_keyText;
    QLabel *m_copyHint;
    QrView *m_qr = nullptr;
    QVBoxLayout *m_qrLayout;
    QLabel *m_qrHint;
    QPushButton *m_print;
    QPushButton *m_confirm;
};

} // namespace corvane
