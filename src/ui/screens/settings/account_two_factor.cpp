// The account page's two-factor codes: setting them up and turning them off.
#include "ui/screens/settings/account_screen.h"

#include "core/api/api_client.h"
#include "core/app_model.h"
#include "core/crypto/bytes.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/secret_text.h"
#include "ui/screens/settings/account_texts.h"

#include <QApplication>
#include <QPushButton>
#include <utility>

namespace corvane {

using account::errorLabel;
using account::genericWith;
using account::textOf;

namespace {

// The text of a failed two-factor step: the service's refusal by its code, anything else by
// its kind.
TextOf twoFactorFailure(const std::exception_ptr &failure)
{
    // The failure is rethrown so it can be sorted by type; service refusals go through
    // `errorLabel` with no address, because no mailed code is part of these steps.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        return errorLabel(e.code(), QString());
    } catch (const std::exception &e) {
        return genericWith(QString::fromLatin1(errorTypeName(e)));
    } catch (...) {
        return genericWith(QStringLiteral("Exception"));
    }
}

// Returns a string member of a JSON object and zeroes the JSON's own copy, so only the returned
// text still holds it. A value that is not an object, a missing key or a member that is not a
// string gives an empty QString.
QString takeTextMember(Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    // `get_ref` yields the stored string itself, so `zeroString` overwrites the text inside the
    // caller's JSON.
    std::string &text = it->get_ref<std::string &>();
    QString out = QString::fromStdString(text);
    zeroString(text);
    return out;
}

} // namespace

QCoro::Task<void> AccountScreen::setupTotp(QPointer<AccountScreen> self)
{
    // One two-factor step at a time: a second set-up would replace the secret the first
    // dialog shows.
    if (!self || self->m_totpFlowRunning)
        co_return;
    AppModel &model = AppScope::read(self);
    // The flag is set before the first await, so a second call returns at once; `endTotpFlow`
    // clears it.
    self->m_totpFlowRunning = true;
    self->setError({});

    std::exception_ptr failure;
    Json setup;
    try {
        QCoro::Task<Json> starting = model.api().totpSetup();
        setup = co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    // Both members are taken even when the request failed, so the secret never stays in `setup`;
    // they are erased if the page went while the request was waiting.
    QString link = takeTextMember(setup, "otpauth_url");
    QString secret = takeTextMember(setup, "secret");
    if (!self || !isMounted(self)) {
        eraseString(link);
        eraseString(secret);
        co_return;
    }
    std::optional<QString> code;
    // After a failed request no dialog opens, and `endTotpFlow` shows the failure.
    if (!failure) {
        QCoro::Task<std::optional<QString>> asking = TotpSetupDialog::ask(self, std::move(link), std::move(secret));
        code = co_await std::move(asking);
        if (!self || !isMounted(self)) {
            if (code)
                eraseString(*code);
            co_return;
        }
        // A failed send is stored through the reference `failure`, and `endTotpFlow` turns it into
        // the page's error text.
        QCoro::Task<bool> sending = sendTotpCode(
            self, std::move(code), [&model](const QString &c) { return model.api().totpEnable(c); }, failure);
        // False means the page went, so nothing is left to update.
        if (!co_await std::move(sending))
            co_return;
    }
    self->endTotpFlow(failure);
}

QCoro::Task<void> AccountScreen::disableTotp(QPointer<AccountScreen> self)
{
    if (!self || self->m_totpFlowRunning)
        co_return;
    AppModel &model = AppScope::read(self);
    self->m_totpFlowRunning = true;
    self->setError({});
    QCoro::Task<std::optional<QString>> asking =
        CodeDialog::ask(self, textOf(&AppLocalizations::account2fa), textOf(&AppLocalizations::totpRequired));
    std::optional<QString> code = co_await std::move(asking);
    if (!self || !isMounted(self)) {
        if (code)
            eraseString(*code);
        co_return;
    }
    std::exception_ptr failure;
    QCoro::Task<bool> sending = sendTotpCode(
        self, std::move(code), [&model](const QString &c) { return model.api().totpDisable(c); }, failure);
    if (!co_await std::move(sending))
        co_return;
    self->endTotpFlow(failure);
}

QCoro::Task<bool> AccountScreen::sendTotpCode(QPointer<AccountScreen> self, std::optional<QString> code,
                                              std::function<QCoro::Task<void>(const QString &)> send,
                                              std::exception_ptr &failure)
{
    if (code) {
        // Trimming copies the code: the typed form is overwritten at once.
        QString typed = std::exchange(*code, code->trimmed());
        eraseString(typed);
    }
    // A cancelled or blank code sends nothing and answers true, so the caller ends the flow
    // without an error.
    if (!code || code->isEmpty())
        co_return true;
    try {
        QCoro::Task<void> sending = send(*code);
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    eraseString(*code);
    if (!self || !isMounted(self))
        co_return false;
    // The refresh also runs after a failed send, so the two-factor state shown is reloaded from
    // the service either way.
    self->startRefresh();
    co_return true;
}

void AccountScreen::endTotpFlow(const std::exception_ptr &failure)
{
    m_totpFlowRunning = false;
    if (failure)
        setError(twoFactorFailure(failure));
    // Focus goes back to the two-factor button only when nothing on the page holds it, for example
    // after a dialog closed.
    if (!isAncestorOf(QApplication::focusWidget()))
        m_totp->setFocus(Qt::OtherFocusReason);
}

} // namespace corvane
