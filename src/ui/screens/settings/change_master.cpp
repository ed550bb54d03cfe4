/*
 * Asks for the current master password and a new one typed twice in a form dialog, then has the
 * model change it and reports the outcome as a message. The model, the message host and the texts
 * are read from the widget before the first await. The new password is checked against its
 * confirmation before the model is called. `changeMasterFailureText` picks the failure text by the
 * exception's type.
 */
#include "ui/screens/settings/change_master.h"

#include "core/api/api_client.h"
#include "core/app_model.h"
#include "core/base/error_codes.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/crypto/seal.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/message_host.h"
#include "ui/screens/form_dialog.h"

#include <QPointer>

namespace corvane::settings {

QString changeMasterFailureText(const std::exception &e, const AppLocalizations &t)
{
    // A `SealException` is shown as a wrong current password.
    if (dynamic_cast<const SealException *>(&e))
        return t.unlockWrongPassword();
    if (const auto *api = dynamic_cast<const ApiException *>(&e); api && api->code() == errc::kOffline)
        return t.errorOffline();
    // Any other failure shows the generic text with the exception's type name, never its message.
    return t.errorGeneric() + QStringLiteral(" (") + QString::fromLatin1(errorTypeName(e)) + QLatin1Char(')');
}

QCoro::Task<void> changeMasterPassword(QWidget *from)
{
    if (!from)
        co_return;
    AppModel &model = AppScope::read(from);
    // A QPointer is used so the message is dropped if the host goes while the dialog or the change
    // is awaited.
    const QPointer<MessageHost> messages = MessageHost::of(from);
    const AppLocalizations &t = AppLocalizations::of(from);
    FormDialogContent content;
    content.objectName = QStringLiteral("changeMasterDialog");
    content.title = t.settingsChangeMaster();
    content.fields = {{t.changeMasterCurrent(), QStringLiteral("changeMasterCurrent")},
                      {t.changeMasterNew(), QStringLiteral("changeMasterNew")},
                      {t.createMasterConfirm(), QStringLiteral("changeMasterConfirm")}};
    content.buttons = {{t.cancel(), QStringLiteral("changeMasterCancel"), FormDialogContent::Look::text},
                       {t.save(), QStringLiteral("changeMasterSave"), FormDialogContent::Look::filled}};
    content.enterPresses = 1;
    QCoro::Task<std::optional<FormDialogAnswer>> asking = FormDialog::ask(from, std::move(content));
    const std::optional<FormDialogAnswer> answer = co_await std::move(asking);
    // Buttons are numbered in the order they are listed, so 1 is Save; Cancel and dismissal both
    // end here.
    if (!answer || answer->button != 1)
        co_return; // cancelled or dismissed: nothing changes

    // The answers come back in field order: current, new, confirmation.
    const QString &current = answer->texts.at(0);
    const QString &next = answer->texts.at(1);
    const QString &confirmation = answer->texts.at(2);
    QString message;
    // An empty new password or a confirmation that differs ends with the mismatch text, and the
    // model is never called.
    if (next.isEmpty() || next != confirmation) {
        // Refused before anything is derived.
        message = AppLocalizations::of(messages).createMasterMismatch();
    } else {
        try {
            QCoro::Task<void> changing = model.changeMasterPassword(current, next);
            co_await std::move(changing);
            message = AppLocalizations::of(messages).changeMasterDone();
        } catch (const std::exception &e) {
            // The log gets `describeError`, while the user sees the shorter text from
            // `changeMasterFailureText`.
            logLine("master password not changed: " + describeError(e));
            message = changeMasterFailureText(e, AppLocalizations::of(messages));
        }
    }
    if (messages)
        messages->showMessage(message);
}

} // namespace corvane::settings
