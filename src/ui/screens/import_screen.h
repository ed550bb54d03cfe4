#pragma once
// Importing a file of another password manager (or an encrypted export) into the vault, and
// the encrypted export of the vault (".cvx"). Import: the user picks one file, it is recognised and read, an export passphrase is asked for when the
// file is encrypted, and the review screen lists what was found, grouped by type, to be
// imported one by one or all selected ones in a row. Every item is saved as a new item: a
// file imported twice gives every item twice.

#include "core/crypto/bytes.h"
#include "core/crypto/kdf_params.h"
#include "core/import/import_mapper.h"

#include "core/base/task.h"
#include "ui/framework/focus_return.h"
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QDate;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace corvane {

class ImportGroupCard;
class ImportReview;
class OpenFileDialog;
class SaveFileDialog;
class TextField;
class TopBar;

// Reads one kind of encrypted export. recognises() looks at the bytes and never throws;
// read() takes the bytes (and frees them once it has parsed them) and the passphrase (wiped
// once the key is derived), and fails with SealException for a wrong passphrase or a
// damaged encrypted part, with the decoding error of anything else it cannot read.
class EncryptedImportReader {
public:
    virtual ~EncryptedImportReader() = default;
    virtual bool recognises(const SecretBytes &bytes) const = 0;
    virtual QCoro::Task<ImportResult> read(SecretBytes bytes, QString passphrase) = 0;
};

// What the import flow uses from outside: the open-file dialog and the two encrypted-export
// readers. Tests pass fakes.
struct ImportServices {
    OpenFileDialog &open;
    EncryptedImportReader &ownExport;
    EncryptedImportReader &siblingExport;
};
// The platform's open-file dialog and the readers of the two encrypted exports.
ImportServices appImportServices();

// Reads the file at `path` on the calling thread into a zeroing buffer. Fails with
// ImportTooLargeException past the import cap, IoError when it cannot be read.
SecretBytes readImportFile(const QString &path);

// The import action of `view` (the settings screen): the open-file dialog, then the file
// read, recognised and reviewed. Completes when the file was refused, the flow was
// abandoned, or the review screen has closed. Focus goes back to what had it when the flow
// began.
QCoro::Task<void> startImport(QWidget *view);
QCoro::Task<void> startImport(QWidget *view, ImportServices services);

// Asks for the passphrase of an encrypted file with `prompt` above one masked field. Enter
// or Continue answers the text (which may be empty); Cancel, Escape or the scrim none.
QCoro::Task<std::optional<QString>> askPassphrase(QWidget *view, QString prompt);

// What the export uses from outside: the save-file dialog and the key-derivation parameters
// of the file (only tests pass cheaper ones).
struct ExportServices {
    SaveFileDialog &save;
    KdfParams kdf = KdfParams::defaults();
};
ExportServices appExportServices();

// The export action of `view` (the settings screen): a new export passphrase, the file
// written from every item of the vault (trashed ones included), the save dialog, then the
// file written to disk; "Vault exported." only once it is there. Completes when the file was
// saved, refused or abandoned.
QCoro::Task<void> exportCvx(QWidget *view);
QCoro::Task<void> exportCvx(QWidget *view, ExportServices services);

// Asks for a new export passphrase typed twice; none when cancelled or dismissed.
QCoro::Task<std::optional<QString>> askNewPassphrase(QWidget *view);

// The name the save dialog suggests for an export made on `day` (local time):
// "corvane-2025-01-31.cvx".
QString exportFileName(const QDate &day);

// The content of the new-passphrase dialog. Export is enabled only while the passphrase has
// at least 8 UTF-16 code units and the confirmation equals it; Enter submits nothing.
class NewPassphraseDialog final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinLength = 8;

    explicit NewPassphraseDialog(QWidget *parent = nullptr);
    ~NewPassphraseDialog() override;

    TextField *passphrase() const { return m_passphrase; }
    TextField *confirmation() const { return m_confirm; }
    QLabel *mismatch() const { return m_mismatch; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *cancelButton() const { return m_cancel; }
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *) override;

private:
    void edited();
    void answer();
    void retranslate();

    QLabel *m_title;
    QLabel *m_intro;
    TextField *m_passphrase;
    TextField *m_confirm;
    QLabel *m_mismatch;
    QPushButton *m_cancel;
    QPushButton *m_export;
};

// The content of the passphrase dialog. Its field has the keyboard as soon as it shows, also
// in a window the system's file dialog has just given back.
class PassphraseDialog final : public QWidget {
    Q_OBJECT
public:
    explicit PassphraseDialog(QString prompt, QWidget *parent = nullptr);
    ~PassphraseDialog() override;

    TextField *field() const { return m_field; }
    QPushButton *continueButton() const { return m_continue; }
    QPushButton *cancelButton() const { return m_cancel; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent *) override;
    void changeEvent(QEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void answer();
    void retranslate();
    void askForActivation();

    QLabel *m_title;
    QLabel *m_prompt;
    TextField *m_field;
    QPushButton *m_cancel;
    QPushButton *m_continue;
    QMetaObject::Connection m_lateActivation;
};

// The review screen. It owns the result; leaving it drops every proposal not imported.
class ImportScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 720;
    static constexpr int kBulkPauseMs = 60; // between two saves of a bulk run

    ImportScreen(ImportResult result, QString fileName, QWidget *parent = nullptr);
    ~ImportScreen() override;

    ImportReview *review() const { return m_review; }
    const std::vector<ImportGroupCard *> &cards() const { return m_cards; }
    QLabel *summaryLabel() const { return m_summary; }
    QLabel *skippedLabel() const { return m_skipped; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *actionButton() const { return m_action; }
    QScrollArea *scrollArea() const { return m_scroll; }
    TopBar *topBar() const { return m_bar; }

    // Imports one candidate (by its position in the result); refused while a bulk run works,
    // or when it is done or being saved.
    void importOne(int candidate);
    // Imports every selected candidate, in source order, one after another.
    void importSelected();

protected:
    bool event(QEvent *) override;
    void changeEvent(QEvent *) override;

private:
    static QCoro::Task<bool> saveOne(QPointer<ImportScreen> self, int candidate);
    static QCoro::Task<void> runBulk(QPointer<ImportScreen> self);
    void retranslate();
    void syncBar();
    void animate(int candidate);
    void frame();
    void pressAction();
    void scrollToRow(ImportGroupCard *card, const QRect &rect);

    QString m_fileName;
    ImportReview *m_review;
    TopBar *m_bar;
    QScrollArea *m_scroll;
    QLabel *m_summary;
    QLabel *m_skipped;
    std::vector<ImportGroupCard *> m_cards;
    QLabel *m_status;
    QPushButton *m_action;
    FocusHold m_actionFocus;
    QTimer *m_frames;
    std::vector<int> m_animating;
};

} // namespace corvane
