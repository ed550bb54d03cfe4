#include "ui/screens/recover_screen.h"
#include "core/base/error_codes.h"

#include "core/api/api_client.h"
#include "core/crypto/recovery_key.h"
#include "core/base/errors.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/message_host.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/text_field.h"
#include "ui/framework/top_bar.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/widgets/brand_mark.h"

#include <QDynamicPropertyChangeEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>
#include <QVBoxLayout>

namespace corvane {

// ---- RecoveryKeyField ----

RecoveryKeyField::RecoveryKeyField(QWidget *parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    // The key is a secret: no undo stack keeps copies of what was typed or cleared.
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Lines break between groups (after a dash or space) where they can; a key typed without
    // separators is one long word and breaks anywhere.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Two lines hold a key; a longer paste scrolls with the cursor.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room above the outline for the label, as the one-line fields have.
    setStyleSheet(QStringLiteral("QPlainTextEdit { margin-top: 8px; }"));
    setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    setFont(secretStyle(CorvaneContext::tokens(this), 16).font());
    setPlaceholderText(QStringLiteral("XXXX-XXXX-XXXX-\u2026"));
    fitTwoLines();
}

void RecoveryKeyField::setLabel(const QString &label)
{
    m_label = label;
    setAccessibleName(label);
    viewport()->update();
    update();
}

void RecoveryKeyField::wipe()
{
    // clear() with the undo stack off leaves no copy in the document's history.
    clear();
    document()->clearUndoRedoStacks();
}

void RecoveryKeyField::fitTwoLines()
{
    const int line = QFontMetrics(font()).lineSpacing();
    // margin 8 + border 1 + padding 12 on each side, as the style sheet lays them out.
    setFixedHeight(8 + 2 * (1 + 12) + 2 * line + int(document()->documentMargin() * 2));
}

void RecoveryKeyField::changeEvent(QEvent *e)
{
    QPlainTextEdit::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        fitTwoLines();
}

void RecoveryKeyField::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        Q_EMIT submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void RecoveryKeyField::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText())
        return;
    // A key copied from a document may span lines; the parser skips spaces.
    QString text = source->text();
    for (QChar &c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    insertPlainText(text);
}

bool RecoveryKeyField::event(QEvent *e)
{
    const bool done = QPlainTextEdit::event(e);
    // The frame's own paint (paintEvent() draws the viewport): the label goes on the outline,
    // which is painted on this widget, not on the viewport.
    if (e->type() == QEvent::Paint)
        paintRaisedLabel(this, m_label);
    return done;
}

// ---- RecoverScreen ----

TextField *sixDigitCodeField(qreal size, QWidget *parent)
{
    auto *field = new TextField(parent);
    TextStyle style = otpStyle(CorvaneContext::tokens(parent));
    style.size = size;
    field->setFont(style.font());
    field->setAlignment(Qt::AlignCenter);
    field->setMaxLength(RecoverScreen::kCodeLength);
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    return field;
}

QWidget *withGapBelow(QWidget *widget, int gap)
{
    auto *box = new QWidget(widget->parentWidget());
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, gap);
    layout->setSpacing(0);
    layout->addWidget(widget);
    return box;
}

namespace {

std::optional<QString> trimmedOrNone(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

} // namespace

RecoverScreen::RecoverScreen(std::optional<QString> email, std::optional<QString> kit, QWidget *parent)
    : QWidget(parent), m_givenEmail(std::move(email))
{
    setObjectName(QStringLiteral("recoverScreen"));
    // An empty e-mail given by an opener is no e-mail.
    if (m_givenEmail && m_givenEmail->trimmed().isEmpty())
        m_givenEmail.reset();
    const CorvaneTheme &th = CorvaneContext::theme(this);
    QVBoxLayout *col = pageUnderTopBar(this, 440, m_bar);

    col->addWidget(new BrandMark(64, std::nullopt, std::nullopt, this), 0, Qt::AlignHCenter);
    col->addSpacing(16);
    m_title = toneLabel(th.text.headlineMedium, Tone::text, this);
    setAccessibleRole(m_title, QAccessible::Heading);
    col->addWidget(m_title);
    col->addSpacing(8);
    TextStyle intro = th.text.bodyMedium;
    intro.color.reset();
    m_intro = toneLabel(intro, Tone::muted, this);
    col->addWidget(m_intro);
    col->addSpacing(24);

    m_email = new TextField(this);
    m_email->setObjectName(QStringLiteral("recoverEmail"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    if (m_givenEmail) {
        m_email->setText(*m_givenEmail);
        m_email->setReadOnly(true);
    }
    col->addWidget(withGapBelow(m_email, 12));

    m_kit = new RecoveryKeyField(this);
    m_kit->setObjectName(QStringLiteral("recoverKit"));
    if (kit)
        m_kit->setPlainText(*kit);
    col->addWidget(m_kit);
    col->addSpacing(12);

    m_newPassword = new NewPasswordRows(col, 15, QStringLiteral("recover"), this);
    m_password = m_newPassword->password();
    m_confirm = m_newPassword->confirm();
    col->addSpacing(12);

    m_code = sixDigitCodeField(22, this);
    m_code->setObjectName(QStringLiteral("recoverCode"));
    col->addWidget(withGapBelow(m_code, 12));

    m_errorLabel = toneLabel(th.text.bodyMedium, Tone::danger, this, Qt::AlignLeft);
    m_errorLabel->setObjectName(QStringLiteral("recoverError"));
    markErrorLine(m_errorLabel);
    col->addWidget(withGapBelow(m_errorLabel, 12));

    m_recover = new BusyButton(18, 2, this);
    m_recover->setObjectName(QStringLiteral("recoverButton"));
    col->addWidget(m_recover);
    col->addSpacing(16);

    TextStyle warning = th.text.bodySmall.withSize(13);
    warning.color.reset();
    m_warning = toneLabel(warning, Tone::muted, this);
    col->addWidget(m_warning);

    // The key field has the focus when the page opens, whatever was filled in.
    setFocusProxy(m_kit);
    setTabOrder(m_email, m_kit);
    setTabOrder(m_kit, m_password);
    setTabOrder(m_password, m_confirm);
    setTabOrder(m_confirm, m_code);
    setTabOrder(m_code, m_recover);
    for (QLineEdit *field : {static_cast<QLineEdit *>(m_email), static_cast<QLineEdit *>(m_password),
                             static_cast<QLineEdit *>(m_confirm), static_cast<QLineEdit *>(m_code)})
        connect(field, &QLineEdit::returnPressed, this, &RecoverScreen::submit);
    connect(m_kit, &RecoveryKeyField::submitted, this, &RecoverScreen::submit);
    connect(m_recover, &QPushButton::clicked, this, &RecoverScreen::submit);
    retranslate();
}

RecoverScreen::~RecoverScreen()
{
    wipe();
}

StrengthGauge *RecoverScreen::gauge() const
{
    return m_newPassword->gauge();
}

BreachBadge *RecoverScreen::badge() const
{
    return m_newPassword->badge();
}

bool RecoverScreen::emailShown() const
{
    if (m_givenEmail)
        return true;
    // A vault of this device that is linked to no account recovers from its own copy: an
    // e-mail would only lead away from it.
    const AppModel *model = AppScope::find(this);
    if (!model)
        return true; // not yet in a window with a model
    const std::optional<VaultDocument> &doc = model->document();
    return !(doc && !doc->accountEmail);
}

void RecoverScreen::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_shown)
        return;
    m_shown = true;
    AppModel &model = AppScope::of(this);
    // The badge times its lookups on the model's scheduler, reachable once the page is in
    // the window.
    m_newPassword->addBadge(model.scheduler());
    refresh();
    m_kit->setFocus(Qt::OtherFocusReason);
}

bool RecoverScreen::event(QEvent *e)
{
    if (marksDisposal(this, e))
        wipe();
    return QWidget::event(e);
}

void RecoverScreen::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

QString RecoverScreen::errorText() const
{
    const AppLocalizations &t = AppLocalizations::of(this);
    switch (m_error) {
    case Error::none: return {};
    case Error::mismatch: return t.createMasterMismatch();
    case Error::tooWeak: return t.createMasterTooWeak();
    case Error::kitFormat: return t.recoverKitFormat();
    case Error::kitWrong: return t.recoverKitWrong();
    case Error::noKit: return t.recoverNoKit();
    case Error::totpRequired: return t.totpRequired();
    case Error::offline: return t.errorOffline();
    case Error::generic: return t.errorGeneric();
    }
    return {};
}

void RecoverScreen::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_title->setText(t.recoverTitle());
    m_intro->setText(t.recoverIntro());
    m_email->setLabel(t.accountEmail());
    m_kit->setLabel(t.recoverKitLabel());
    m_password->setLabel(t.recoverNewPassword());
    m_confirm->setLabel(t.createMasterConfirm());
    m_code->setLabel(t.account2faCodeHint());
    m_recover->setLabel(t.recoverButton());
    m_warning->setText(t.recoverWarning());
    refresh();
}

void RecoverScreen::refresh()
{
    m_email->parentWidget()->setVisible(emailShown());
    m_code->parentWidget()->setVisible(m_codeNeeded);
    const QString error = errorText();
    showFormState(m_errorLabel, m_errorLabel->parentWidget(), error, m_recover, m_busy);
    // Each error is told with the field it is about; a failure of the service with none.
    const bool kit = m_error == Error::kitFormat || m_error == Error::kitWrong || m_error == Error::noKit;
    setFieldError(m_kit, kit ? error : QString());
    setFieldError(m_password, m_error == Error::tooWeak ? error : QString());
    setFieldError(m_confirm, m_error == Error::mismatch ? error : QString());
    setFieldError(m_code, m_error == Error::totpRequired ? error : QString());
}

void RecoverScreen::submit()
{
    if (m_busy || m_wiped)
        return;
    const NewPasswordRows::Verdict verdict = m_newPassword->check(kMinimumBits);
    if (verdict == NewPasswordRows::Verdict::mismatch) {
        m_error = Error::mismatch;
    } else if (verdict == NewPasswordRows::Verdict::tooWeak) {
        m_error = Error::tooWeak;
    } else {
        const QString password = m_password->text();
        m_busy = true;
        m_error = Error::none;
        refresh();
        std::optional<QString> email = emailShown() ? trimmedOrNone(m_email->text()) : std::nullopt;
        std::optional<QString> code = m_codeNeeded ? std::optional<QString>(m_code->text().trimmed()) : std::nullopt;
        auto recovering = runRecover(QPointer<RecoverScreen>(this), std::move(email), password, m_kit->text(), std::move(code));
        return;
    }
    refresh();
    announceAccessibly(m_errorLabel);
}

QCoro::Task<void> RecoverScreen::runRecover(QPointer<RecoverScreen> self, std::optional<QString> email, QString password, QString kit,
                                         std::optional<QString> code)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    // Looked up now: after the wait self page may no longer be inside them.
    QPointer<PageStack> stack(PageStack::of(self));
    QPointer<MessageHost> messages(MessageHost::of(self));
    Error outcome = Error::none;
    try {
        QCoro::Task<void> recovering =
            model.recoverWithKit(std::move(email), std::move(password), std::move(kit), std::move(code));
        co_await std::move(recovering);
    } catch (const RecoveryKeyFormatException &) {
        outcome = Error::kitFormat;
    } catch (const StateError &e) {
        outcome = std::string_view(e.what()) == errc::kRecoveryKeyWrong ? Error::kitWrong : Error::noKit;
    } catch (const ApiException &e) {
        if (e.code() == errc::kTotpRequired)
            outcome = Error::totpRequired;
        else if (e.code() == errc::kInvalidCredentials)
            outcome = Error::kitWrong;
        else if (e.isOffline())
            outcome = Error::offline;
        else
            outcome = Error::generic;
    } catch (...) {
        outcome = Error::generic;
    }
    if (!self || !isMounted(self))
        co_return;
    self->m_busy = false;
    if (outcome == Error::none) {
        self->wipe();
        if (messages)
            messages->showMessage(AppLocalizations::of(self).recoverDone());
        if (stack)
            stack->popUntilFirst();
        co_return;
    }
    self->m_error = outcome;
    if (outcome == Error::totpRequired)
        self->m_codeNeeded = true; // stays for the life of the page
    self->refresh();
    announceAccessibly(self->m_errorLabel);
    if (outcome == Error::totpRequired)
        self->m_code->setFocus(Qt::OtherFocusReason);
}

void RecoverScreen::wipe()
{
    // After this the page accepts nothing more: it is on its way out.
    m_wiped = true;
    m_kit->wipe();
    m_newPassword->wipe();
    wipeLine(m_code);
    if (!m_givenEmail)
        wipeLine(m_email);
}

} // namespace corvane
