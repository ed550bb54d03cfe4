#include "screenshots/update_samples.h"

#include "core/updates/update_controller.h"
#include "l10n/generated/app_localizations.h"
#include "platform/clock.h"
#include "ui/framework/screen_host.h"
#include "ui/updates/update_dialog.h"

#include <QCoreApplication>

namespace corvane::screenshots {

namespace {

// A controller for a Linux build 1.2.0 · b7k2q that never asks the feed here.
UpdateController &sampleController()
{
    static UpdateController controller([] {
        UpdateController::Options o;
        o.build = AppBuildInfo{QStringLiteral("1.2.0"), QStringLiteral("linux"), StoreChannel::direct, QStringLiteral("b7k2q"),
                               QStringLiteral("stable")};
        return o;
    }());
    return controller;
}

ReleaseInfo sampleRelease(bool notes)
{
    ReleaseInfo r;
    r.version = QStringLiteral("1.3.0");
    r.buildToken = QStringLiteral("bq7x2");
    if (notes)
        r.notes = {{QStringLiteral("en"),
                    QStringLiteral("## Faster and calmer\n- **Unlocking** takes half the time on older machines\n"
                                   "- Sync keeps the order of your items\n- The password generator remembers its last length\n"
                                   "* Fixed: a copied code could stay on the clipboard after locking")}};
    return r;
}

QWidget *window()
{
    auto *host = new ScreenHost(Scheduler::qt());
    host->resize(720, 560);
    auto *root = new QWidget;
    root->setAutoFillBackground(true);
    host->pages().setRoot(root);
    return host;
}

// Presents the dialog and draws `state`; the tool grabs the window while it is open.
std::function<void(QWidget *)> dialogIn(UpdateDialogState state, bool notes = true, bool required = false, bool installable = true)
{
    return [=](QWidget *w) {
        auto *host = static_cast<ScreenHost *>(w);
        auto *dialog = new UpdateDialog(sampleController(), sampleRelease(notes), installable, required);
        PresentOptions options;
        options.dismissible = false;
        options.maxWidth = dialog->sizeHint().width();
        auto presenting = host->overlays().present(dialog, options);
        dialog->render(state);
        QCoreApplication::processEvents();
    };
}

std::function<void(QWidget *)> messageIn(UpdateMessage::Text text)
{
    return [text](QWidget *w) {
        auto *host = static_cast<ScreenHost *>(w);
        PresentOptions options;
        options.maxWidth = 440;
        auto presenting = host->overlays().present(new UpdateMessage(text), options);
    };
}

} // namespace

std::vector<Sample> updateSamples()
{
    using Phase = UpdateInstallPhase;
    std::vector<Sample> samples = {
        {QStringLiteral("update-offer"), window, dialogIn({})},
        {QStringLiteral("update-offer-no-notes"), window, dialogIn({}, false)},
        {QStringLiteral("update-offer-download"), window, dialogIn({}, false, false, false)},
        {QStringLiteral("update-required"), window, dialogIn({}, true, true)},
        {QStringLiteral("update-downloading-0"), window, dialogIn({Phase::downloading, 0, {}})},
        {QStringLiteral("update-downloading-42"), window, dialogIn({Phase::downloading, 42, {}})},
        {QStringLiteral("update-verifying"), window, dialogIn({Phase::verifying, 100, {}})},
        {QStringLiteral("update-restarting"), window, dialogIn({Phase::restarting, 100, {}})},
        {QStringLiteral("update-message-up-to-date"), window,
         messageIn([](const AppLocalizations &t) { return t.updateUpToDate(QStringLiteral("1.2.0 · b7k2q")); })},
        {QStringLiteral("update-message-check-failed"), window,
         messageIn([](const AppLocalizations &t) { return t.updateCheckFailed(); })},
    };
    // One per failure text.
    const std::pair<const char *, std::optional<UpdateFailure>> failures[] = {
        {"checksum", UpdateFailure::checksum},
        {"signature", UpdateFailure::signature},
        {"not-writable", UpdateFailure::notWritable},
        {"download", UpdateFailure::download},
        {"other", UpdateFailure::launch},
    };
    for (const auto &[name, failure] : failures)
        samples.push_back({QStringLiteral("update-failed-") + QLatin1String(name), window,
                           dialogIn({Phase::failed, 0, failure})});
    return samples;
}

} // namespace corvane::screenshots
