/*
 * Signs an existing cloud account in on this device from a form of e-mail, master password and two
 * code fields that stay hidden until the service asks for them. submit reads the fields and starts
 * runAdopt. runAdopt awaits the model, turns each failure into a Message, and on success wipes the
 * secret fields and pops the page stack back to its first page. Otherwise it stores the outcome
 * and reveals any demanded code field, and refresh redraws visibility, tone and field errors from
 * m_busy, m_message and the two "needed" flags. wipe runs on disposal and in the destructor, and
 * the m_wiped flag it sets makes later submits do nothing.
 */
#include "ui/screens/adopt_account_screen.h"

#include "ui/framework/accessible_parts.h"
#include "core/base/error_codes.h"

#include "core/api/api_client.h"
#include "core/base/errors.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/text_field.h"
#include "ui/framework/top_bar.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/recover_screen.h"
#include "ui/widgets/brand_mark.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

AdoptAccountScreen::AdoptAccountScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("adoptAccountScreen"));
    const CorvaneTheme &th = CorvaneContext::theme(this);
    QVBoxLayout *col = pageUnderTopBar(this, 420, m_bar);

    col->addWidget(new BrandMark(64, std::nullopt, std::nullopt, this), 0, Qt::AlignHCenter);
    col->addSpacing(16);
    m_title = toneLabel(th.text.headlineMedium, Tone::text, this);
    setAccessibleRole(m_title, QAccessible::Heading);
    col->addWidget(m_title);
    col->addSpacing(24);

    m_email = new TextField(this);
    m_email->setObjectName(QStringLiteral("adoptEmail"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    col->addWidget(m_email);
    col->addSpacing(12);

    m_password = secretField(15, this);
    m_password->setObjectName(QStringLiteral("adoptPassword"));
    col->addWidget(m_password);
    col->addSpacing(12);

    // refresh shows and hides the wrapper returned by withGapBelow, not the field itself, so the
    // 12-pixel gap under a code field disappears with it.
    m_totp = sixDigitCodeField(22, this);
    m_totp->setObjectName(QStringLiteral("adoptTotp"));
    col->addWidget(withGapBelow(m_totp, 12));

    m_emailCode = sixDigitCodeField(22, this);
    m_emailCode->setObjectName(QStringLiteral("adoptEmailCode"));
    col->addWidget(withGapBelow(m_emailCode, 12));

    m_messageLabel = toneLabel(th.text.bodyMedium, Tone::danger, this, Qt::AlignLeft);
    m_messageLabel->setObjectName(QStringLiteral("adoptMessage"));
    markErrorLine(m_messageLabel);
    // The wrapper with its gap is also what showFormState receives in refresh, so an empty message
    // takes no room.
    col->addWidget(withGapBelow(m_messageLabel, 12));

    m_signIn = new BusyButton(18, 2, this);
    m_signIn->setObjectName(QStringLiteral("adoptSignIn"));
    col->addWidget(m_signIn);
    col->addSpacing(8);

    m_forgot = new QPushButton(this);
    m_forgot->setObjectName(QStringLiteral("adoptForgot"));
    m_forgot->setProperty("variant", "text");
    col->addWidget(m_forgot, 0, Qt::AlignHCenter);

    setFocusProxy(m_email);
    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_totp);
    setTabOrder(m_totp, m_emailCode);
    setTabOrder(m_emailCode, m_signIn);
    // Enter in any of the four fields submits the form; a press while a request runs is ignored by
    // submit's m_busy check.
    for (TextField *field : {m_email, m_password, m_totp, m_emailCode})
        connect(field, &QLineEdit::returnPressed, this, &AdoptAccountScreen::submit);
    connect(m_signIn, &QPushButton::clicked, this, &AdoptAccountScreen::submit);
    connect(m_forgot, &QPushButton::clicked, this, &AdoptAccountScreen::openRecovery);
    // retranslate ends in refresh, so this call also hides both code fields (both flags start
    // false) and sets the empty, idle form state.
    retranslate();
}

AdoptAccountScreen::~AdoptAccountScreen()
{
    wipe();
}

void AdoptAccountScreen::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Focus goes to the e-mail field only when none of the fields already holds it, so a code
    // field focused after a demand keeps focus when the page is shown again.
    if (!m_email->hasFocus() && !m_password->hasFocus() && !m_totp->hasFocus() && !m_emailCode->hasFocus())
        m_email->setFocus(Qt::OtherFocusReason);
}

bool AdoptAccountScreen::event(QEvent *e)
{
    // Fires when the page is marked for disposal, before deletion, so the password and codes are
    // erased as soon as the page is removed.
    if (marksDisposal(this, e))
        wipe();
    return QWidget::event(e);
}

void AdoptAccountScreen::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

QString AdoptAccountScreen::messageText() const
{
    const AppLocalizations &t = AppLocalizations::of(this);
    switch (m_message) {
    case Message::none: return {};
    case Message::totpRequired: return t.totpRequired();
    case Message::emailCodeSent: return t.accountLoginCodeBody(m_messageEmail);
    case Message::invalidCode: return t.authInvalidCode();
    case Message::invalidCredentials: return t.authInvalidCredentials();
    case Message::offline: return t.errorOffline();
    case Message::generic: return t.errorGeneric();
    // An unexpected failure appends its type in brackets, e.g. the generic text followed by "
    // (Exception)" for a throw that is not a std::exception.
    case Message::failed: return t.errorGeneric() + QStringLiteral(" (") + m_failureType + QStringLiteral(")");
    }
    return {};
}

bool AdoptAccountScreen::messageIsNotice() const
{
    // The notice names the address it went to; once the address is edited it no longer
    // describes this form.
    return m_message == Message::emailCodeSent && m_emailCodeNeeded && m_messageEmail == m_email->text().trimmed();
}

void AdoptAccountScreen::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_title->setText(t.welcomeRestore());
    m_email->setLabel(t.accountEmail());
    m_password->setLabel(t.accountPassword());
    m_totp->setLabel(t.account2faCodeHint());
    m_emailCode->setLabel(t.accountLoginCodeTitle());
    m_signIn->setLabel(t.accountLogin());
    m_forgot->setText(t.forgotPassword());
    refresh();
}

void AdoptAccountScreen::refresh()
{
    m_totp->parentWidget()->setVisible(m_totpNeeded);
    m_emailCode->parentWidget()->setVisible(m_emailCodeNeeded);
    const QString message = messageText();
    showFormState(m_messageLabel, m_messageLabel->parentWidget(), message, m_signIn, m_busy);
    setTone(m_messageLabel, messageIsNotice() ? Tone::muted : Tone::danger);
    m_forgot->setEnabled(!m_busy);
    // What the message asks for or refuses is told with its field.
    const bool emailCode = m_message == Message::emailCodeSent || m_message == Message::invalidCode;
    setFieldError(m_password, m_message == Message::invalidCredentials ? message : QString());
    setFieldError(m_totp, m_message == Message::totpRequired ? message : QString());
    setFieldError(m_emailCode, emailCode ? message : QString());
}

void AdoptAccountScreen::openRecovery()
{
    // Ignored while a sign-in runs. The recovery page receives the trimmed e-mail, or nothing when
    // the field is blank.
    if (m_busy)
        return;
    if (PageStack *stack = PageStack::of(this)) {
        const QString email = m_email->text().trimmed();
        auto page = stack->push(new RecoverScreen(email.isEmpty() ? std::nullopt : std::optional<QString>(email)));
    }
}

void AdoptAccountScreen::submit()
{
    // After wipe the fields are empty, so no request is made from a disposed page.
    if (m_busy || m_wiped)
        return;
    m_busy = true;
    // Clearing the old message and refreshing first shows the busy button and removes the previous
    // error before the request starts.
    m_message = Message::none;
    refresh();
    const QString emailCode = m_emailCode->text().trimmed();
    std::optional<QString> emailCodeArg;
    // The e-mail code is sent only once it was demanded and something was typed. The authenticator
    // code is sent whenever demanded, even if empty.
    if (m_emailCodeNeeded && !emailCode.isEmpty())
        emailCodeArg = emailCode;
    std::optional<QString> totp;
    if (m_totpNeeded)
        totp = m_totp->text().trimmed();
    // The password is passed untrimmed, unlike the other fields. The QPointer lets the coroutine
    // see whether the page was deleted while it waited.
    auto adopting = runAdopt(QPointer<AdoptAccountScreen>(this), m_email->text().trimmed(), m_password->text(), std::move(emailCodeArg), std::move(totp));
}

QCoro::Task<void> AdoptAccountScreen::runAdopt(QPointer<AdoptAccountScreen> self, QString email, QString password, std::optional<QString> emailCode,
                                            std::optional<QString> totp)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    // Looked up now: after the wait self page may no longer be inside it.
    QPointer<PageStack> stack(PageStack::of(self));
    // Copied before `email` is moved into the request; it becomes m_messageEmail when a code is
    // mailed.
    const QString address = email;
    Message outcome = Message::none;
    QString failureType;
    try {
        QCoro::Task<void> adopting =
            model.adoptAccount(std::move(email), std::move(password), std::move(emailCode), std::move(totp));
        co_await std::move(adopting);
    } catch (const ApiException &e) {
        const std::string &code = e.code();
        // Known codes are checked before the offline test, so an exception carrying one of these
        // codes maps to its own message even when isOffline() would be true.
        if (code == errc::kTotpRequired)
            outcome = Message::totpRequired;
        else if (code == errc::kEmailCodeRequired)
            outcome = Message::emailCodeSent;
        else if (code == errc::kInvalidCode)
            outcome = Message::invalidCode;
        else if (code == errc::kInvalidCredentials)
            outcome = Message::invalidCredentials;
        else if (e.isOffline())
            outcome = Message::offline;
        else
            outcome = Message::generic;
    } catch (const std::exception &e) {
        outcome = Message::failed;
        failureType = QString::fromLatin1(errorTypeName(e));
    } catch (...) {
        outcome = Message::failed;
        failureType = QStringLiteral("Exception");
    }
    // After the wait the page may be deleted or no longer mounted; then nothing of it is touched.
    if (!self || !isMounted(self))
        co_return;
    self->m_busy = false;
    // No exception means the account was adopted: the secrets are wiped, then every page above the
    // first is popped if the stack still exists.
    if (outcome == Message::none) {
        self->wipe();
        if (stack)
            stack->popUntilFirst();
        co_return;
    }
    self->m_message = outcome;
    self->m_failureType = failureType;
    bool focusEmailCode = false;
    if (outcome == Message::totpRequired) {
        self->m_totpNeeded = true; // stays for the life of the page
    } else if (outcome == Message::emailCodeSent) {
        // Focus jumps to the e-mail code field only the first time it appears, not when a further
        // code is mailed.
        focusEmailCode = !self->m_emailCodeNeeded;
        self->m_emailCodeNeeded = true;
        self->m_messageEmail = address;
    }
    self->refresh();
    // The message is announced to assistive technology only after refresh has set its text.
    announceAccessibly(self->m_messageLabel);
    if (focusEmailCode)
        self->m_emailCode->setFocus(Qt::OtherFocusReason);
    else if (outcome == Message::totpRequired)
        self->m_totp->setFocus(Qt::OtherFocusReason);
}

void AdoptAccountScreen::wipe()
{
    // Only the password and the two code fields are erased; the e-mail stays.
    m_wiped = true;
    wipeLine(m_password);
    wipeLine(m_totp);
    wipeLine(m_emailCode);
}

} // namespace corvane
