// The two passphrase dialogs of the import and export flows: the passphrase of an encrypted
// file, and a new export passphrase typed twice.
#include "ui/screens/import_screen.h"
#include "ui/framework/accessible_parts.h"

#include "l10n/generated/app_localizations.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/secret_text.h"
#include "ui/framework/text_field.h"
#include "ui/screens/onboarding_parts.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHideEvent>
#include <QWindow>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kPassphraseDialogWidth = 440;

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
    setAccessibleRole(title, QAccessible::Heading);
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

} // namespace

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
    markErrorLine(m_mismatch);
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
    // Told with the confirmation as it is typed (a change of the focused field's description
    // is read out), not announced at every key.
    setFieldError(m_confirm, m_mismatch->text());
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

void PassphraseDialog::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // It opens right after the file dialog, whose window had the activation: until this
    // window is active again, nothing in it gets a key. It is asked for here; the field takes
    // the keyboard once it comes (event()).
    askForActivation();
    // The file dialog's own activation may still be on its way and land after that request,
    // on a window that is already hidden; the keyboard would then go nowhere. Ask again when
    // that happens (never when the user turns to another program: that activates no hidden
    // window of ours).
    disconnect(m_lateActivation);
    m_lateActivation = connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focused) {
        if (focused && !focused->isVisible())
            askForActivation();
    });
}

void PassphraseDialog::hideEvent(QHideEvent *e)
{
    disconnect(m_lateActivation);
    QWidget::hideEvent(e);
}

void PassphraseDialog::askForActivation()
{
    if (QWidget *w = window(); w->isVisible() && !w->isActiveWindow())
        w->activateWindow();
}

bool PassphraseDialog::event(QEvent *e)
{
    // While the window was inactive the focus could not be seen to land, and may have been
    // left on a part of the dialog that takes no keys (its title). The window coming back
    // gives the field the keyboard then; a control the user chose keeps it.
    if (e->type() == QEvent::WindowActivate) {
        QWidget *focused = window()->focusWidget();
        if (!focused || !isAncestorOf(focused) || focused->focusPolicy() == Qt::NoFocus)
            m_field->setFocus(Qt::ActiveWindowFocusReason);
    }
    return QWidget::event(e);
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

} // namespace corvane
