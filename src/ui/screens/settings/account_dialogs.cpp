/*
 * Builds the modal dialogs the account page uses to ask for a six-digit code and to set up
 * authenticator codes, along with the title, body and button-row parts they share.
 * AccountCodeDialog owns the code field and the cancel and answer buttons: answering closes the
 * overlay host with the field's text, cancelling closes it with no result, and present() turns
 * what the host returns into an optional code. CodeDialog and TotpSetupDialog lay out their own
 * texts around those parts and supply retranslate; TotpSetupDialog also extends wipe. wipe runs
 * when the overlay marks a dialog for disposal, and again from the destructors. WrappedSecret is a
 * read-only text view whose height follows its wrapped text.
 */
#include "ui/screens/settings/account_dialogs.h"
#include "ui/framework/accessible_parts.h"

#include "l10n/generated/app_localizations.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/secret_text.h"
#include "ui/framework/text_field.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/recover_screen.h"
#include "ui/theme/corvane_theme.h"
#include "ui/widgets/qr_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// These are the size arguments passed to sixDigitCodeField for the code field and to secretStyle
// for the set-up secret.
constexpr int kCodeSize = 24;
constexpr int kSecretSize = 14;

// This is the vertical layout every account dialog is built on. Its 24 px side margins add up to
// the 48 that WrappedSecret::fit subtracts from TotpSetupDialog::kWidth.
QVBoxLayout *dialogColumn(QWidget *dialog)
{
    auto *col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 24, 24, 20);
    col->setSpacing(0);
    return col;
}

// The secret of an authenticator set-up: selectable for copying, in the secret style, and
// broken anywhere when it is longer than a line (a base32 secret has no spaces to break at).
class WrappedSecret final : public QTextEdit {
public:
    explicit WrappedSecret(QWidget *parent) : QTextEdit(parent)
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setTabChangesFocus(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAnywhere);
        setUndoRedoEnabled(false);
        document()->setDocumentMargin(0);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The alignment is set after the text, because setPlainText replaces the paragraph it would
    // apply to. fit then sizes the view to the new text.
    void setSecret(const QString &secret)
    {
        setPlainText(secret);
        setAlignment(Qt::AlignCenter);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QTextEdit::resizeEvent(e);
        fit();
    }

private:
    // Sets the height to that of the wrapped text, and never less than one line. Before the
    // viewport has a width, the text is laid out at 440 - 48 = 392 px, which is the dialog's width
    // less the column's margins. A height change can resize the view and run fit again; the
    // comparison with height() ends that.
    void fit()
    {
        document()->setTextWidth(viewport()->width() > 0 ? viewport()->width() : TotpSetupDialog::kWidth - 48);
        const int h = int(std::ceil(document()->size().height()));
        if (h != height())
            setFixedHeight(std::max(h, fontMetrics().height()));
    }
};

} // namespace

QLabel *dialogTitleLabel(QWidget *parent)
{
    QLabel *title = toneLabel(CorvaneContext::theme(parent).components.dialogTitle, Tone::text, parent, Qt::AlignLeft);
    // Titles are marked as headings for assistive technology.
    setAccessibleRole(title, QAccessible::Heading);
    return title;
}

QLabel *dialogBodyLabel(QWidget *parent)
{
    return toneLabel(CorvaneContext::theme(parent).components.dialogBody, Tone::text, parent, Qt::AlignLeft);
}

// The leading stretch pushes the buttons to the right edge. The row has no parent; the caller adds
// it with addLayout.
QHBoxLayout *dialogButtonRow(std::initializer_list<QWidget *> buttons)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (QWidget *b : buttons)
        row->addWidget(b);
    return row;
}

// ---- AccountCodeDialog ----

AccountCodeDialog::AccountCodeDialog(int width, QWidget *parent)
    : QWidget(parent), m_code(sixDigitCodeField(kCodeSize, this)), m_cancel(new QPushButton(this)),
      m_answer(new QPushButton(this)), m_width(width)
{
    m_cancel->setProperty("variant", "text");
    // Focusing the dialog puts the keyboard in the code field.
    setFocusProxy(m_code);
    // Enter in the field and the answer button both end in answer(). Cancel closes with no result,
    // which present turns into none.
    connect(m_code, &QLineEdit::returnPressed, this, &AccountCodeDialog::answer);
    connect(m_answer, &QPushButton::clicked, this, &AccountCodeDialog::answer);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (OverlayHost *host = OverlayHost::of(this))
            host->close(this);
    });
}

AccountCodeDialog::~AccountCodeDialog()
{
    eraseLine(m_code);
}

// The width is the one the subclass passed in; the height still comes from the layout.
QSize AccountCodeDialog::sizeHint() const
{
    return {m_width, QWidget::sizeHint().height()};
}

bool AccountCodeDialog::event(QEvent *e)
{
    // The overlay marks the dialog the moment it closes it: what it holds goes then.
    if (marksDisposal(this, e))
        wipe();
    return QWidget::event(e);
}

void AccountCodeDialog::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

// The base wipe empties only the code field. event() reaches it through the virtual call, so a
// subclass override also runs at disposal.
void AccountCodeDialog::wipe()
{
    eraseLine(m_code);
}

// Closes the overlay with the field's text as the result, even when that text is empty. Without a
// host, nothing happens.
void AccountCodeDialog::answer()
{
    if (OverlayHost *host = OverlayHost::of(this))
        host->close(this, takeText(m_code));
}

// Only a string result counts as an answer; a close with no result gives none. The variant is
// emptied after the copy, so only the returned optional keeps the code.
QCoro::Task<std::optional<QString>> AccountCodeDialog::present(OverlayHost *host, AccountCodeDialog *dialog)
{
    PresentOptions options;
    options.maxWidth = dialog->m_width;
    QCoro::Task<QVariant> shown = host->present(dialog, options);
    QVariant result = co_await std::move(shown);
    if (result.typeId() != QMetaType::QString)
        co_return std::nullopt;
    std::optional<QString> code = result.toString();
    result = QVariant();
    co_return code;
}

// ---- CodeDialog ----

CodeDialog::CodeDialog(TextOf title, TextOf body, TextOf error, QWidget *parent)
    : AccountCodeDialog(kWidth, parent), m_titleOf(std::move(title)), m_bodyOf(std::move(body)),
      m_errorOf(std::move(error)), m_title(dialogTitleLabel(this)), m_body(dialogBodyLabel(this)),
      m_error(toneLabel(CorvaneContext::theme(this).text.bodyMedium, Tone::danger, this, Qt::AlignLeft))
{
    setObjectName(QStringLiteral("codeDialog"));
    m_code->setObjectName(QStringLiteral("codeDialogField"));
    m_cancel->setObjectName(QStringLiteral("codeDialogCancel"));
    m_answer->setObjectName(QStringLiteral("codeDialogVerify"));

    QVBoxLayout *col = dialogColumn(this);
    col->addWidget(m_title);
    col->addSpacing(16);
    col->addWidget(m_body);
    col->addSpacing(16);
    col->addWidget(m_code);
    m_error->setObjectName(QStringLiteral("codeDialogError"));
    // The error label and the holder that withGapBelow puts it in are shown only when an error
    // text was given. The holder's 8 px top margin is the gap above the error, so there is no gap
    // without one.
    m_error->setVisible(bool(m_errorOf));
    col->addWidget(withGapBelow(m_error, 0));
    m_error->parentWidget()->layout()->setContentsMargins(0, 8, 0, 0);
    m_error->parentWidget()->setVisible(bool(m_errorOf));
    col->addSpacing(24);
    col->addLayout(dialogButtonRow({m_cancel, m_answer}));
    retranslate();
}

void CodeDialog::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_title->setText(m_titleOf(t));
    m_body->setText(m_bodyOf(t));
    m_error->setText(m_errorOf ? m_errorOf(t) : QString());
    // The field has no label of its own: the dialog says what it is for (and why again).
    m_code->setAccessibleName(m_title->text());
    // With an error, the description reads the error first and then the body.
    m_code->setAccessibleDescription(m_errorOf ? m_error->text() + QLatin1Char(' ') + m_body->text() : m_body->text());
    m_cancel->setText(t.cancel());
    m_answer->setText(t.accountVerifyAction());
}

QCoro::Task<std::optional<QString>> CodeDialog::ask(QWidget *from, TextOf title, TextOf body, TextOf error)
{
    // Without a window host, no dialog is made and the answer is none.
    OverlayHost *host = from ? OverlayHost::of(from) : nullptr;
    if (!host)
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> presenting
        = present(host, new CodeDialog(std::move(title), std::move(body), std::move(error)));
    co_return co_await std::move(presenting);
}

// ---- TotpSetupDialog ----

TotpSetupDialog::TotpSetupDialog(const QString &otpauthUrl, const QString &secret, QWidget *parent)
    : AccountCodeDialog(kWidth, parent), m_title(dialogTitleLabel(this)), m_scan(dialogBodyLabel(this)),
      m_secret(new WrappedSecret(this))
{
    setObjectName(QStringLiteral("totpSetupDialog"));
    m_secret->setObjectName(QStringLiteral("totpSetupSecret"));
    m_code->setObjectName(QStringLiteral("totpSetupCode"));
    m_cancel->setObjectName(QStringLiteral("totpSetupCancel"));
    m_answer->setObjectName(QStringLiteral("totpSetupEnable"));

    QVBoxLayout *col = dialogColumn(this);
    col->addWidget(m_title);
    col->addSpacing(16);
    col->addWidget(m_scan);
    col->addSpacing(16);
    // An empty link skips the QR view. A link the view rejects gets the view deleted again,
    // leaving m_qr null, so showsQr() is false.
    if (!otpauthUrl.isEmpty()) {
        auto *qr = new QrView(otpauthUrl, kQrSize, this);
        // A link too long for a QR code shows none; the secret below can still be typed in.
        if (qr->valid()) {
            m_qr = qr;
            m_qr->setObjectName(QStringLiteral("totpSetupQr"));
            col->addWidget(m_qr, 0, Qt::AlignHCenter);
            col->addSpacing(16);
        } else {
            delete qr;
        }
    }
    m_secret->setFont(secretStyle(CorvaneContext::tokens(this), kSecretSize).font());
    // m_secret is declared as a QTextEdit. The cast reaches setSecret, which also sizes the view
    // to the text.
    static_cast<WrappedSecret *>(m_secret)->setSecret(secret);
    col->addWidget(m_secret);
    col->addSpacing(16);
    col->addWidget(m_code);
    col->addSpacing(24);
    col->addLayout(dialogButtonRow({m_cancel, m_answer}));

    // Keyboard order follows the layout: secret, code, cancel, then enable.
    setTabOrder(m_secret, m_code);
    setTabOrder(m_code, m_cancel);
    setTabOrder(m_cancel, m_answer);
    retranslate();
}

TotpSetupDialog::~TotpSetupDialog()
{
    // The base's destructor no longer reaches this class's override.
    wipe();
}

QString TotpSetupDialog::secretText() const
{
    return m_secret->toPlainText();
}

void TotpSetupDialog::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_title->setText(t.account2fa());
    m_scan->setText(t.account2faScan());
    if (m_qr)
        m_qr->setAccessibleName(t.account2faScan()); // what the image is for, never the link it holds
    m_code->setLabel(t.account2faCodeHint());
    m_secret->setAccessibleName(t.account2fa());
    m_cancel->setText(t.cancel());
    m_answer->setText(t.account2faEnable());
}

// Beyond the code, this clears the secret text and hides the QR view that shows the link.
void TotpSetupDialog::wipe()
{
    AccountCodeDialog::wipe();
    m_secret->clear();
    if (m_qr)
        m_qr->hide();
}

// The strings are taken by value, so they live in the coroutine frame and are erased on both
// paths: no host, or handed to the dialog.
QCoro::Task<std::optional<QString>> TotpSetupDialog::ask(QWidget *from, QString otpauthUrl, QString secret)
{
    OverlayHost *host = from ? OverlayHost::of(from) : nullptr;
    if (!host) {
        eraseString(otpauthUrl);
        eraseString(secret);
        co_return std::nullopt;
    }
    auto *dialog = new TotpSetupDialog(otpauthUrl, secret);
    // The dialog holds the only copies from here on.
    eraseString(otpauthUrl);
    eraseString(secret);
    QCoro::Task<std::optional<QString>> presenting = present(host, dialog);
    co_return co_await std::move(presenting);
}

} // namespace corvane
