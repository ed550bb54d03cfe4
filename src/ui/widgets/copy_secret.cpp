#include "ui/widgets/copy_secret.h"

#include "core/app_model.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/message_host.h"

namespace corvane {

QCoro::Task<void> copySecretAndConfirm(QPointer<QWidget> source, QString value, ConfirmationTime confirmationTime)
{
    if (!source || value.isEmpty())
        co_return;
    AppModel &model = AppScope::read(source);
    QPointer<MessageHost> host = MessageHost::of(source);
    try {
        QCoro::Task<void> copying = model.copySecret(value);
        co_await std::move(copying);
    } catch (const std::exception &e) {
        logLine("copy to the clipboard failed: " + describeError(e));
        co_return;
    }
    if (!host)
        co_return;
    const std::int64_t seconds = model.clipboardSeconds();
    const QString text = AppLocalizations::of(host).copied(seconds);
    if (confirmationTime)
        host->showMessage(text, confirmationTime(seconds));
    else
        host->showMessage(text);
}

} // namespace corvane
