// The account page's sign-in, account creation and sign-out.
#include "ui/screens/settings/account_screen.h"

#include "core/api/api_client.h"
#include "core/app_model.h"
#include "core/base/error_codes.h"
#include "core/base/errors.h"
#include "core/crypto/seal.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/focus_return.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/secret_text.h"
#include "ui/framework/text_field.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/settings/account_texts.h"
#include "ui/widgets/elided_label.h"

#include <QApplication>
#include <QScopeGuard>
#include <QToolButton>

namespace corvane {

using account::errorLabel;
using account::genericWith;
using account::textOf;

QCoro::Task<void> AccountScreen::run(QPointer<AccountScreen> self, Action action)
{
    if (!self || self->m_busy)
        co_return;
    AppModel &model = AppScope::read(self);
    const QString email = self->m_email->text().trimmed();
    QString password = action == Action::signOut ? QString() : self->m_password->text();
    // Read before the busy page disables the control the attempt started from.
    const FocusReturn startedFrom = self->isAncestorOf(QApplication::focusWidget()) ? FocusReturn::capture() : FocusReturn();
    self->m_busy = true;
    self->m_running = action;
    self->m_error = {};
    self->refresh();

    TextOf failure;
    try {
        switch (action) {
        case Action::signIn: {
            QCoro::Task<void> signingIn = loginWithChallenges(self, email, password);
            co_await std::move(signingIn);
            break;
        }
        case Action::create: {
            QCoro::Task<void> creating = registerThenLogin(self, email, password);
            co_await std::move(creating);
            break;
        }
        case Action::signOut: {
            QCoro::Task<void> leaving = model.logoutAccount();
            co_await std::move(leaving);
            break;
        }
        }
    } catch (const ApiException &e) {
        // A code demand that reaches this far was already answered once (or came when nobody
        // could answer it): the attempt ends without a text.
        if (e.code() != errc::kTotpRequired && e.code() != errc::kEmailCodeRequired)
            failure = errorLabel(e.code(), email);
    } catch (const SealException &) {
        failure = textOf(&AppLocalizations::accountPasswordMismatch);
    } catch (const std::exception &e) {
        failure = genericWith(QString::fromLatin1(errorTypeName(e)));
    } catch (...) {
        failure = genericWith(QStringLiteral("Exception"));
    }

    const bool mounted = self && isMounted(self);
    if (mounted && action != Action::signOut)
        wipeLine(self->m_password); // every attempt ends with the field empty, whatever its outcome
    eraseString(password);
    if (!mounted)
        co_return;
    self->m_busy = false;
    self->m_running.reset();
    self->setError(std::move(failure));
    if (action == Action::signOut && !self->m_error) {
        if (PageStack *stack = PageStack::of(self))
            stack->remove(self);
        co_return;
    }
    // The keyboard goes back to where the attempt started; when a sign-in hid that control,
    // it stays on the page (a code dialog took the focus with it, and the control that had
    // it while the page was busy is not where the user was).
    QWidget *focus = QApplication::focusWidget();
    if (!startedFrom.restore(Qt::OtherFocusReason) && (!focus || focus == self || !self->isAncestorOf(focus))) {
        QWidget *next = self->signedInLayout() ? static_cast<QWidget *>(self->m_sync)
                        : action == Action::create ? static_cast<QWidget *>(self->m_create)
                                                   : static_cast<QWidget *>(self->m_signIn);
        next->setFocus(Qt::OtherFocusReason);
    }
    if (action != Action::signOut)
        self->startRefresh();
}

QCoro::Task<void> AccountScreen::loginWithChallenges(QPointer<AccountScreen> self, QString email, QString password)
{
    AppModel &model = AppScope::read(self);
    std::optional<QString> emailCode;
    std::optional<QString> totp;
    // The codes typed in are overwritten however the attempt ends.
    const auto wipeCodes = qScopeGuard([&] {
        for (std::optional<QString> *typed : {&emailCode, &totp})
            if (*typed)
                eraseString(**typed);
    });
    bool verified = false;
    int attempts = kMaxSignInAttempts;
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr refusal;
        std::string code;
        try {
            QCoro::Task<void> signingIn = model.loginAccount(email, password, emailCode, totp);
            co_await std::move(signingIn);
            co_return;
        } catch (const ApiException &e) {
            code = e.code();
            refusal = std::current_exception();
        }
        // An address never confirmed (a registration whose code was mistyped or never typed):
        // the code step comes here, once, and the sign-in is tried again after it.
        if (code == errc::kEmailUnverified && !verified && self && isMounted(self)) {
            QCoro::Task<bool> verifying = verifyAddress(self, email);
            if (!co_await std::move(verifying))
                co_return; // cancelled: the attempt ends quietly
            verified = true;
            ++attempts;
            continue;
        }
        const bool askTotp = code == errc::kTotpRequired && !totp;
        const bool askEmail = code == errc::kEmailCodeRequired && !emailCode;
        // Each kind of code is asked for once; a demand nobody can answer any more goes on.
        if (attempt >= attempts || !(askTotp || askEmail) || !self || !isMounted(self))
            std::rethrow_exception(refusal);
        TextOf title = askTotp ? textOf(&AppLocalizations::account2fa) : textOf(&AppLocalizations::accountLoginCodeTitle);
        TextOf body = askTotp ? textOf(&AppLocalizations::totpRequired)
                              : TextOf([email](const AppLocalizations &t) { return t.accountLoginCodeBody(email); });
        QCoro::Task<std::optional<QString>> asking = CodeDialog::ask(self, std::move(title), std::move(body));
        std::optional<QString> answer = co_await std::move(asking);
        if (!answer)
            co_return; // cancelled: the attempt ends quietly
        (askTotp ? totp : emailCode) = std::move(answer);
    }
}

QCoro::Task<bool> AccountScreen::verifyAddress(QPointer<AccountScreen> self, QString email)
{
    AppModel &model = AppScope::read(self);
    TextOf again; // why the code is asked for again
    for (;;) {
        if (!self || !isMounted(self))
            co_return false;
        QCoro::Task<std::optional<QString>> asking = CodeDialog::ask(
            self, textOf(&AppLocalizations::accountVerifyTitle),
            [email](const AppLocalizations &t) { return t.accountVerifyBody(email); }, again);
        std::optional<QString> code = co_await std::move(asking);
        if (!code)
            co_return false;
        const auto wipeCode = qScopeGuard([&code] { eraseString(*code); });
        bool refused = false;
        try {
            QCoro::Task<void> verifying = model.verifyEmail(email, *code);
            co_await std::move(verifying);
        } catch (const ApiException &e) {
            // A mistyped or expired code asks again; any other failure ends the attempt.
            if (e.code() != errc::kInvalidCode)
                throw;
            refused = true;
        }
        if (!refused)
            co_return self && isMounted(self);
        again = textOf(&AppLocalizations::authInvalidCode);
    }
}

QCoro::Task<void> AccountScreen::registerThenLogin(QPointer<AccountScreen> self, QString email, QString password)
{
    AppModel &model = AppScope::read(self);
    bool existing = false;
    try {
        QCoro::Task<void> registering = model.registerAccount(email, password);
        co_await std::move(registering);
    } catch (const ApiException &e) {
        // An account under this address already exists: sign in to it instead (one that was
        // never confirmed is confirmed on the way).
        if (e.code() != errc::kEmailTaken)
            throw;
        existing = true;
    }
    if (!existing) {
        QCoro::Task<bool> verifying = verifyAddress(self, email);
        if (!co_await std::move(verifying))
            co_return;
    }
    QCoro::Task<void> signingIn = loginWithChallenges(self, email, password);
    co_await std::move(signingIn);
}

} // namespace corvane
