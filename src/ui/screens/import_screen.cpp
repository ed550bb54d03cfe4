#include "ui/screens/import_screen.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/base/worker.h"
#include "core/crypto/seal.h"
#include "core/export/paper_vault.h"
#include "core/import/cvx_file.h"
#include "core/import/dv_import.h"
#include "core/import/csv_parser.h"
#include "core/import/text_decode.h"
#include "core/import/xlsx_reader.h"
#include "l10n/generated/app_localizations.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/gui/platform_dialogs.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/completion.h"
#include "ui/framework/message_host.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/plain_scroll.h"
#include "ui/framework/secret_text.h"
#include "ui/framework/text_field.h"
#include "ui/framework/top_bar.h"
#include "ui/screens/import_review_model.h"
#include "ui/screens/import_review_view.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/theme/icons.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace corvane {

namespace {

constexpr int kPassphraseDialogWidth = 440;

void toast(QWidget *view, const QString &text)
{
    if (MessageHost *host = MessageHost::of(view))
        host->showMessage(text);
}

// The control that has focus in the window of `view` (the one that started a flow), else
// `view` itself: it gets focus back when the flow's dialogs and pages close.
QPointer<QWidget> focusOwner(QWidget *view)
{
    QWidget *focused = QApplication::focusWidget();
    return QPointer<QWidget>(focused && view->window()->isAncestorOf(focused) ? focused : view);
}

// Gives focus back to the control that had it when a dialog or page opened.
void giveFocusBack(const QPointer<QWidget> &opener)
{
    if (opener && isMounted(opener) && opener->isVisible())
        opener->setFocus(Qt::OtherFocusReason);
}

// The product's own export: one proposal per item, as it was exported.
class CvxReader final : public EncryptedImportReader {
public:
    bool recognises(const SecretBytes &bytes) const override { return CvxFile::peek(bytes).has_value(); }
    QCoro::Task<ImportResult> read(SecretBytes bytes, QString passphrase) override
    {
        auto reading = CvxFile::read(std::move(bytes), std::move(passphrase));
        std::vector<ItemData> items = co_await std::move(reading);
        co_return CvxFile::importResult(std::move(items));
    }
};

// The sibling product's export.
class DvReader final : public EncryptedImportReader {
public:
    bool recognises(const SecretBytes &bytes) const override { return DvImport::looksLike(bytes); }
    QCoro::Task<ImportResult> read(SecretBytes bytes, QString passphrase) override
    {
        auto reading = DvImport::read(std::move(bytes), std::move(passphrase));
        ImportResult result = co_await std::move(reading);
        co_return result;
    }
};

// Wipes a decoded text, which holds the export in clear, however the scope is left.
struct WipedText {
    QString text;
    ~WipedText() { eraseString(text); }
};

QByteArrayView viewOf(const SecretBytes &bytes)
{
    return QByteArrayView(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// Waits `delay` on the model's scheduler (tests drive it by hand).
QCoro::Task<void> pause(Scheduler &scheduler, std::chrono::milliseconds delay)
{
    Completion<bool> elapsed;
    std::unique_ptr<TimerHandle> timer = scheduler.oneShot(delay, [elapsed]() mutable { elapsed.complete(true); });
    auto waiting = elapsed.wait();
    co_await waiting;
}

// Recognises the bytes and reads them into proposals; none when the user abandoned the flow
// at the passphrase or the view went away meanwhile. Each stage frees its input once the
// next one has it.
QCoro::Task<std::optional<ImportResult>> recognise(QPointer<QWidget> view, SecretBytes bytes, QString fileName,
                                                   ImportServices services)
{
    if (fileName.toLower().endsWith(QLatin1String(".xlsx"))) {
        ImportRows rows = readXlsxRows(viewOf(bytes));
        bytes.clear();
        ImportResult result = mapRows(rows);
        co_return result;
    }
    EncryptedImportReader *reader = nullptr;
    QString prompt;
    if (services.ownExport.recognises(bytes)) {
        reader = &services.ownExport;
        prompt = AppLocalizations::of(view).importPassphraseCvx();
    } else if (services.siblingExport.recognises(bytes)) {
        reader = &services.siblingExport;
        prompt = AppLocalizations::of(view).importPassphraseDv();
    }
    if (reader) {
        auto asking = askPassphrase(view, prompt);
        std::optional<QString> passphrase = co_await std::move(asking);
        if (!passphrase || !view || !isMounted(view))
            co_return std::nullopt;
        auto reading = reader->read(std::move(bytes), std::move(*passphrase));
        ImportResult result = co_await std::move(reading);
        co_return result;
    }
    WipedText text{decodeImportText(viewOf(bytes))};
    bytes.clear();
    ImportRows rows = parseCsv(text.text);
    eraseString(text.text);
    ImportResult result = mapRows(rows);
    co_return result;
}

// Presents a dialog that closes with the typed text (or nothing when dismissed).
QCoro::Task<std::optional<QString>> presentForText(OverlayHost &host, QWidget *content)
{
    QCoro::Task<QVariant> shown = host.present(content);
    QVariant result = co_await std::move(shown);
    if (result.typeId() != QMetaType::QString)
        co_return std::nullopt;
    QString text = result.toString();
    result.clear();
    co_return text;
}

// The title and text at the top of a dialog card, in the dialog styles.
void dialogHeading(QVBoxLayout *col, QLabel *title, QLabel *body, QWidget *dialog)
{
    for (QLabel *l : {title, body}) {
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
    }
    if (ThemeController::find(dialog)) {
        const CorvaneTheme &th = CorvaneContext::theme(dialog);
        title->setFont(th.components.dialogTitle.font());
        setTone(title, Tone::text);
        body->setFont(th.components.dialogBody.font());
        setTone(body, Tone::text);
    }
    col->setContentsMargins(24, 24, 24, 20);
    col->setSpacing(0);
    col->addWidget(title);
    col->addSpacing(16);
    col->addWidget(body);
}

// Cancel at the end of a dialog, then its main button.
void dialogActions(QVBoxLayout *col, QPushButton *cancel, QPushButton *main)
{
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    cancel->setProperty("variant", "text");
    actions->addWidget(cancel);
    actions->addWidget(main);
    col->addLayout(actions);
    QObject::connect(cancel, &QPushButton::clicked, cancel, [cancel] {
        if (OverlayHost *host = OverlayHost::of(cancel))
            host->close(cancel);
    });
}

QString withType(const QString &text, const std::exception &e)
{
    return text + QStringLiteral(" (") + QString::fromLatin1(errorTypeName(e)) + QStringLiteral(")");
}

// The refusal of a file of `size` bytes, or none when it may be read.
std::optional<QString> sizeRefusal(const QWidget *view, qint64 size)
{
    try {
        checkImportFileSize(size);
    } catch (const std::exception &e) {
        return withType(AppLocalizations::of(view).importUnreadable(), e);
    }
    return std::nullopt;
}

// What a failed read of the file shows: the unreadable text, with the type of a refusal by
// size (the file grew past the cap), without one for a file that could not be read.
QString readFailureText(const QWidget *view, std::exception_ptr error)
{
    const QString unreadable = AppLocalizations::of(view).importUnreadable();
    try {
        std::rethrow_exception(error);
    } catch (const ImportTooLargeException &e) {
        return withType(unreadable, e);
    } catch (const std::exception &e) {
        logLine("import: reading the file failed: " + describeError(e));
    } catch (...) {
    }
    return unreadable;
}

// What a failed recognition or read shows: the wrong-passphrase text for a sealed part that
// did not open, else the unreadable text with the failure's type.
QString recognitionFailureText(const QWidget *view, std::exception_ptr error)
{
    const AppLocalizations &t = AppLocalizations::of(view);
    try {
        std::rethrow_exception(error);
    } catch (const SealException &) {
        return t.importWrongPassphrase();
    } catch (const std::exception &e) {
        logLine("import: reading failed: " + describeError(e));
        return withType(t.importUnreadable(), e);
    } catch (...) {
    }
    return t.importUnreadable();
}

} // namespace

ImportServices appImportServices()
{
    // Stateless and used from the UI thread only: one of each for the program's life.
    static const std::unique_ptr<OpenFileDialog> open = makePlatformOpenFileDialog();
    static CvxReader own;
    static DvReader sibling;
    return ImportServices{*open, own, sibling};
}

SecretBytes readImportFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError("import file: open failed: " + file.errorString().toStdString());
    const qint64 size = file.size();
    checkImportFileSize(size);
    SecretBytes bytes{std::size_t(size)};
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(reinterpret_cast<char *>(bytes.data()) + got, size - got);
        if (n < 0)
            throw IoError("import file: read failed: " + file.errorString().toStdString());
        if (n == 0)
            break;
        got += n;
    }
    if (got < size) // the file shrank while it was read
        return SecretBytes(ByteSpan(bytes.data(), std::size_t(got)));
    return bytes;
}

QCoro::Task<void> startImport(QWidget *view)
{
    auto running = startImport(view, appImportServices());
    co_await std::move(running);
}

QCoro::Task<void> startImport(QWidget *view, ImportServices services)
{
    QPointer<QWidget> guard(view);
    if (!guard)
        co_return;
    const QPointer<QWidget> opener = focusOwner(view);

    auto choosing = services.open.choosePath(view, AppLocalizations::of(view).importTitle());
    const std::optional<QString> path = co_await std::move(choosing);
    if (!path || path->isEmpty() || !guard || !isMounted(guard)) {
        giveFocusBack(opener);
        co_return;
    }
    const QString fileName = QFileInfo(*path).fileName();

    // The size first: a file past the cap is not read at all.
    std::optional<QString> refusal = sizeRefusal(guard, QFileInfo(*path).size());
    SecretBytes bytes;
    if (!refusal) {
        std::exception_ptr readError;
        try {
            // A future's result must be copyable: the buffer travels behind a shared pointer.
            auto job = [p = *path] { return std::make_shared<SecretBytes>(readImportFile(p)); };
            auto reading = runInWorker(QThreadPool::globalInstance(), std::move(job));
            std::shared_ptr<SecretBytes> read = co_await std::move(reading);
            bytes = std::move(*read);
        } catch (...) {
            readError = std::current_exception();
        }
        if (readError && guard)
            refusal = readFailureText(guard, readError);
    }
    if (!guard || !isMounted(guard))
        co_return;
    if (refusal) {
        toast(guard, *refusal);
        giveFocusBack(opener);
        co_return;
    }

    std::optional<ImportResult> result;
    std::exception_ptr failure;
    try {
        auto recognising = recognise(guard, std::move(bytes), fileName, services);
        result = co_await std::move(recognising);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard || !isMounted(guard))
        co_return;
    giveFocusBack(opener);
    if (failure) {
        toast(guard, recognitionFailureText(guard, failure));
        co_return;
    }
    if (!result)
        co_return;
    if (result->candidates.empty()) {
        toast(guard, AppLocalizations::of(guard).importNothing());
        co_return;
    }
    PageStack *stack = PageStack::of(guard);
    if (!stack)
        co_return;
    auto pushed = stack->push(new ImportScreen(std::move(*result), fileName));
    co_await std::move(pushed);
    giveFocusBack(opener);
}

// ---- the export ------------------------------------------------------------------------------

ExportServices appExportServices()
{
    static const std::unique_ptr<SaveFileDialog> save = makePlatformSaveFileDialog();
    return ExportServices{*save};
}

QString exportFileName(const QDate &day)
{
    return QStringLiteral("corvane-") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".cvx");
}

namespace {

// Every item of the vault in the order of the vault document, so that two exports of one
// vault list their items alike. Trashed items are among them until they are purged.
std::vector<ItemData> exportedItems(const AppModel &model)
{
    std::vector<ItemData> items;
    if (!model.document())
        return items;
    const QHash<QString, ItemData> &held = model.items();
    items.reserve(std::size_t(held.size()));
    for (const VaultEntry &entry : model.document()->entries)
        if (auto it = held.constFind(entry.id); it != held.constEnd())
            items.push_back(it->copy());
    return items;
}

QDate localDay(Timestamp t)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
}

QString genericFailure(const QWidget *view, const char *typeName)
{
    return AppLocalizations::of(view).errorGeneric() + QStringLiteral(" (") + QString::fromLatin1(typeName) + QStringLiteral(")");
}

QString genericFailure(const QWidget *view, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        logLine("export: failed: " + describeError(e));
        return genericFailure(view, errorTypeName(e));
    } catch (...) {
    }
    return AppLocalizations::of(view).errorGeneric();
}

} // namespace

QCoro::Task<void> exportCvx(QWidget *view)
{
    auto running = exportCvx(view, appExportServices());
    co_await std::move(running);
}

QCoro::Task<void> exportCvx(QWidget *view, ExportServices services)
{
    QPointer<QWidget> guard(view);
    if (!guard)
        co_return;
    const QPointer<QWidget> opener = focusOwner(view);

    auto asking = askNewPassphrase(view);
    std::optional<QString> passphrase = co_await std::move(asking);
    if (!passphrase || !guard || !isMounted(guard)) {
        if (passphrase)
            detail::wipeText(*passphrase);
        giveFocusBack(opener);
        co_return;
    }
    giveFocusBack(opener);
    AppModel &model = AppScope::read(guard);

    QByteArray bytes;
    std::exception_ptr failure;
    try {
        auto now = [&model] { return model.clock().now(); };
        auto writing = CvxFile::write(exportedItems(model), std::move(*passphrase), now, services.kdf);
        bytes = co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    // A lock during the derivation takes the settings screen away: nothing is offered then.
    if (!guard || !isMounted(guard))
        co_return;
    if (failure) {
        toast(guard, genericFailure(guard, failure));
        co_return;
    }

    auto choosing = services.save.choosePath(guard, AppLocalizations::of(guard).exportTitle(), exportFileName(localDay(model.clock().now())));
    const std::optional<QString> path = co_await std::move(choosing);
    giveFocusBack(opener);
    if (!path || path->isEmpty() || !guard || !isMounted(guard))
        co_return;
    std::exception_ptr writeError;
    try {
        // Written whole beside the target and renamed over it, readable by the owner only:
        // a failed write leaves no partial file.
        auto job = [file = SecretBytes(ByteSpan(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()))),
                    target = *path] { savePdf(file, target); };
        auto saving = runInWorker(QThreadPool::globalInstance(), std::move(job));
        co_await std::move(saving);
    } catch (...) {
        writeError = std::current_exception();
    }
    if (!guard || !isMounted(guard))
        co_return;
    toast(guard, writeError ? genericFailure(guard, writeError) : AppLocalizations::of(guard).exportDone());
}

NewPassphraseDialog::NewPassphraseDialog(QWidget *parent)
    : QWidget(parent), m_title(new QLabel(this)), m_intro(new QLabel(this)), m_passphrase(secretField(15, this)),
      m_confirm(secretField(15, this)), m_mismatch(nullptr), m_cancel(new QPushButton(this)), m_export(new QPushButton(this))
{
    setObjectName(QStringLiteral("newPassphraseDialog"));
    auto *col = new QVBoxLayout(this);
    dialogHeading(col, m_title, m_intro, this);
    col->addSpacing(20);
    m_passphrase->setObjectName(QStringLiteral("exportPassphrase"));
    col->addWidget(m_passphrase);
    col->addSpacing(16);
    m_confirm->setObjectName(QStringLiteral("exportConfirm"));
    col->addWidget(m_confirm);
    m_mismatch = toneLabel(bodyStyle(13), Tone::danger, this, Qt::AlignLeft);
    m_mismatch->setObjectName(QStringLiteral("exportMismatch"));
    col->addSpacing(6);
    col->addWidget(m_mismatch);
    col->addSpacing(18);
    dialogActions(col, m_cancel, m_export);

    setFocusProxy(m_passphrase);
    connect(m_passphrase, &QLineEdit::textChanged, this, &NewPassphraseDialog::edited);
    connect(m_confirm, &QLineEdit::textChanged, this, &NewPassphraseDialog::edited);
    connect(m_export, &QPushButton::clicked, this, &NewPassphraseDialog::answer);
    retranslate();
    edited();
}

NewPassphraseDialog::~NewPassphraseDialog()
{
    eraseLine(m_passphrase);
    eraseLine(m_confirm);
}

QSize NewPassphraseDialog::sizeHint() const
{
    return {kPassphraseDialogWidth + 40, QWidget::sizeHint().height()};
}

void NewPassphraseDialog::edited()
{
    const QString pass = m_passphrase->text();
    const QString confirm = m_confirm->text();
    // The mismatch shows while the confirmation is typed and differs; its room stays, so
    // the dialog does not jump.
    const bool mismatch = !confirm.isEmpty() && confirm != pass;
    m_mismatch->setText(mismatch ? AppLocalizations::of(this).createMasterMismatch() : QString());
    m_export->setEnabled(pass.size() >= kMinLength && pass == confirm);
}

void NewPassphraseDialog::answer()
{
    if (!m_export->isEnabled())
        return;
    OverlayHost *host = OverlayHost::of(this);
    if (!host)
        return;
    QString text = takeText(m_passphrase);
    eraseLine(m_confirm);
    host->close(this, QVariant(std::move(text)));
}

void NewPassphraseDialog::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_title->setText(t.exportTitle());
    m_intro->setText(t.exportIntro());
    m_passphrase->setLabel(t.exportPassphrase());
    m_passphrase->setAccessibleName(t.exportPassphrase());
    m_confirm->setLabel(t.createMasterConfirm());
    m_confirm->setAccessibleName(t.createMasterConfirm());
    m_cancel->setText(t.cancel());
    m_export->setText(t.exportAction());
    edited();
}

void NewPassphraseDialog::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

QCoro::Task<std::optional<QString>> askNewPassphrase(QWidget *view)
{
    OverlayHost *host = view ? OverlayHost::of(view) : nullptr;
    if (!host)
        co_return std::nullopt;
    auto asking = presentForText(*host, new NewPassphraseDialog);
    std::optional<QString> text = co_await std::move(asking);
    co_return text;
}

// ---- the passphrase dialog ---------------------------------------------------------------------

PassphraseDialog::PassphraseDialog(QString prompt, QWidget *parent)
    : QWidget(parent), m_title(new QLabel(this)), m_prompt(new QLabel(this)), m_field(secretField(15, this)),
      m_cancel(new QPushButton(this)), m_continue(new QPushButton(this))
{
    setObjectName(QStringLiteral("passphraseDialog"));
    auto *col = new QVBoxLayout(this);
    dialogHeading(col, m_title, m_prompt, this);
    m_prompt->setText(prompt);
    col->addSpacing(16);
    m_field->setObjectName(QStringLiteral("passphraseField"));
    col->addWidget(m_field);
    col->addSpacing(24);
    dialogActions(col, m_cancel, m_continue);

    setFocusProxy(m_field);
    connect(m_field, &QLineEdit::returnPressed, this, &PassphraseDialog::answer);
    connect(m_continue, &QPushButton::clicked, this, &PassphraseDialog::answer);
    retranslate();
}

PassphraseDialog::~PassphraseDialog()
{
    eraseLine(m_field);
}

QSize PassphraseDialog::sizeHint() const
{
    return {kPassphraseDialogWidth, QWidget::sizeHint().height()};
}

void PassphraseDialog::answer()
{
    OverlayHost *host = OverlayHost::of(this);
    if (!host)
        return;
    // The field gives its text away and keeps nothing of it.
    QString text = takeText(m_field);
    host->close(this, QVariant(std::move(text)));
}

void PassphraseDialog::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_title->setText(t.importPassphraseTitle());
    m_field->setAccessibleName(t.importPassphraseTitle());
    m_cancel->setText(t.cancel());
    m_continue->setText(t.continueButton());
}

void PassphraseDialog::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

QCoro::Task<std::optional<QString>> askPassphrase(QWidget *view, QString prompt)
{
    OverlayHost *host = view ? OverlayHost::of(view) : nullptr;
    if (!host)
        co_return std::nullopt;
    auto asking = presentForText(*host, new PassphraseDialog(std::move(prompt)));
    std::optional<QString> text = co_await std::move(asking);
    co_return text;
}

// ---- the review screen -------------------------------------------------------------------------

ImportScreen::ImportScreen(ImportResult result, QString fileName, QWidget *parent)
    : QWidget(parent), m_fileName(std::move(fileName)), m_review(new ImportReview(std::move(result), this)), m_bar(new TopBar(this)),
      m_scroll(new QScrollArea(this)), m_summary(nullptr), m_skipped(nullptr), m_status(nullptr), m_action(new QPushButton(this)),
      m_frames(new QTimer(this))
{
    setObjectName(QStringLiteral("importScreen"));
    m_bar->setBackVisible(true);
    QVBoxLayout *page = columnUnderBar(this, m_bar);

    setPlainScrolling(m_scroll);
    auto *content = new QWidget;
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *columnWidget = new QWidget(content);
    columnWidget->setMaximumWidth(kMaxColumnWidth);
    columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch(0);
    centre->addWidget(columnWidget, 1);
    centre->addStretch(0);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(0);

    const TextStyle muted = bodyStyle(14);
    m_summary = toneLabel(muted, Tone::muted, columnWidget, Qt::AlignLeft);
    m_summary->setObjectName(QStringLiteral("importSummary"));
    column->addWidget(m_summary);
    m_skipped = toneLabel(muted, Tone::muted, columnWidget, Qt::AlignLeft);
    m_skipped->setObjectName(QStringLiteral("importSkipped"));
    column->addSpacing(4);
    column->addWidget(m_skipped);
    m_skipped->setVisible(m_review->result().skipped >= 1);
    column->addSpacing(16);
    for (int g = 0; g < int(m_review->groups().size()); ++g) {
        auto *card = new ImportGroupCard(m_review, g, columnWidget);
        m_cards.push_back(card);
        column->addWidget(card);
        column->addSpacing(16);
        connect(card->rows(), &ImportRowList::importRequested, this, &ImportScreen::importOne);
        connect(card->rows(), &ImportRowList::currentRowRectChanged, this, [this, card](const QRect &r) { scrollToRow(card, r); });
    }
    column->addStretch(1);
    m_scroll->setWidget(content);
    page->addWidget(m_scroll, 1);

    // The bottom bar: the status and the one button, aligned with the column.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("importBottomBar"));
    auto *barCentre = new QHBoxLayout(bar);
    barCentre->setContentsMargins(0, 0, 0, 0);
    auto *barColumn = new QWidget(bar);
    barColumn->setMaximumWidth(kMaxColumnWidth);
    barCentre->addStretch(0);
    barCentre->addWidget(barColumn, 1);
    barCentre->addStretch(0);
    auto *barRow = new QHBoxLayout(barColumn);
    barRow->setContentsMargins(24, 12, 24, 12);
    barRow->setSpacing(12);
    m_status = toneLabel(muted, Tone::muted, barColumn, Qt::AlignLeft | Qt::AlignVCenter);
    m_status->setObjectName(QStringLiteral("importStatus"));
    m_status->setWordWrap(true);
    barRow->addWidget(m_status, 1);
    m_action->setObjectName(QStringLiteral("importAction"));
    m_action->setParent(barColumn);
    m_action->setIconSize(QSize(18, 18));
    barRow->addWidget(m_action);
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    setTone(rule, Tone::muted);
    page->addWidget(rule);
    page->addWidget(bar);

    connect(m_action, &QPushButton::clicked, this, &ImportScreen::pressAction);
    connect(m_review, &ImportReview::countsChanged, this, &ImportScreen::syncBar);
    connect(m_review, &ImportReview::candidateChanged, this, &ImportScreen::animate);
    m_frames->setInterval(16);
    connect(m_frames, &QTimer::timeout, this, &ImportScreen::frame);
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &ImportScreen::syncBar);

    retranslate();
}

ImportScreen::~ImportScreen() = default;

void ImportScreen::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_bar->setTitle(t.importTitle());
    const ImportResult &r = m_review->result();
    m_summary->setText(t.importSummary(m_fileName, qint64(m_review->candidateCount()), importFormatLabel(r.format)));
    m_skipped->setText(t.importSkipped(r.skipped));
    syncBar();
}

void ImportScreen::syncBar()
{
    if (!ThemeController::find(this))
        return;
    const AppLocalizations &t = AppLocalizations::of(this);
    const ImportReview &r = *m_review;
    m_status->setText(r.doneCount() == 0 ? t.importSelectedCount(r.selectedCount())
                                         : t.importDoneCount(r.doneCount(), r.candidateCount()));
    if (r.allDone()) {
        m_action->setText(t.close());
        m_action->setIcon(QIcon());
        m_action->setEnabled(true);
        return;
    }
    m_action->setText(t.importSelectedAction(r.selectedCount()));
    m_action->setEnabled(!r.bulkBusy() && r.selectedCount() > 0 && !r.released());
    if (r.bulkBusy()) {
        frame();
        m_frames->start();
    } else {
        setButtonIcon(m_action, QStringLiteral("download_done"), &CorvaneTokens::onPrimary, 18);
    }
}

void ImportScreen::animate(int candidate)
{
    if (std::find(m_animating.begin(), m_animating.end(), candidate) == m_animating.end())
        m_animating.push_back(candidate);
    if (!m_frames->isActive())
        m_frames->start();
}

void ImportScreen::frame()
{
    const qint64 now = m_review->elapsedMs();
    if (m_review->released()) {
        m_frames->stop();
        m_animating.clear();
        return;
    }
    std::erase_if(m_animating, [&](int c) {
        for (ImportGroupCard *card : m_cards)
            if (card->group() == m_review->groupOf(c))
                card->rows()->repaintCandidate(c);
        const bool moving = m_review->busy(c) || now - m_review->trailingChangedAt(c) < ImportRowDelegate::kFadeMs ||
            (m_review->doneAt(c) >= 0 && now - m_review->doneAt(c) < ImportRowDelegate::kDoneFadeMs);
        return !moving;
    });
    if (m_review->bulkBusy() && !m_review->allDone()) {
        const qreal phase = qreal(now % 1400) / 1400.0;
        const QPixmap arc = progressArcPixmap(CorvaneContext::tokens(this).textMuted, 18, 2, phase, devicePixelRatioF());
        m_action->setIcon(QIcon(arc));
    }
    if (m_animating.empty() && !m_review->bulkBusy())
        m_frames->stop();
}

void ImportScreen::scrollToRow(ImportGroupCard *card, const QRect &rect)
{
    const QPoint centre = card->rows()->viewport()->mapTo(m_scroll->widget(), rect.center());
    m_scroll->ensureVisible(centre.x(), centre.y(), 0, rect.height() / 2 + 8);
}

void ImportScreen::pressAction()
{
    if (m_review->allDone()) {
        if (PageStack *stack = PageStack::of(this))
            stack->remove(this);
        return;
    }
    importSelected();
}

void ImportScreen::importOne(int candidate)
{
    if (m_review->bulkBusy() || m_review->released() || candidate < 0 || candidate >= m_review->candidateCount())
        return;
    auto running = saveOne(QPointer<ImportScreen>(this), candidate);
}

void ImportScreen::importSelected()
{
    if (m_review->bulkBusy() || m_review->released() || m_review->selectedCount() == 0)
        return;
    auto running = runBulk(QPointer<ImportScreen>(this));
}

QCoro::Task<bool> ImportScreen::saveOne(QPointer<ImportScreen> self, int candidate)
{
    if (!self || !isMounted(self))
        co_return false;
    std::optional<ImportReview::Attempt> attempt = self->m_review->begin(candidate);
    if (!attempt)
        co_return true;
    AppModel &model = AppScope::read(self);
    bool saved = false;
    try {
        auto saving = model.saveItem(attempt->itemId, std::move(attempt->item));
        co_await std::move(saving);
        saved = true;
    } catch (const std::exception &e) {
        logLine("import: saving an item failed: " + describeError(e));
    }
    if (!self || !isMounted(self))
        co_return false;
    self->m_review->finish(candidate, saved);
    co_return true;
}

QCoro::Task<void> ImportScreen::runBulk(QPointer<ImportScreen> self)
{
    if (!self)
        co_return;
    self->m_review->setBulkBusy(true);
    Scheduler &scheduler = AppScope::read(self).scheduler();
    const int n = self->m_review->candidateCount();
    for (int i = 0; i < n; ++i) {
        if (!self->m_review->selected(i))
            continue;
        auto saving = saveOne(self, i);
        const bool going = co_await std::move(saving);
        if (!going || !self)
            co_return;
        auto waiting = pause(scheduler, std::chrono::milliseconds(kBulkPauseMs));
        co_await std::move(waiting);
        if (!self || !isMounted(self))
            co_return;
    }
    self->m_review->setBulkBusy(false);
}

bool ImportScreen::event(QEvent *e)
{
    // Leaving the screen (back, close, the vault locking) drops every proposal at once.
    if (marksDisposal(this, e))
        m_review->release();
    return QWidget::event(e);
}

void ImportScreen::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

} // namespace corvane
