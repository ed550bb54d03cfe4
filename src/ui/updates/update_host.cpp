#include "ui/updates/update_host.h"

#include "l10n/generated/app_localizations.h"
#include "platform/clock.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/screen_host.h"
#include "ui/updates/update_dialog.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace corvane {

namespace {

constexpr const char *kControllerProperty = "corvane.updateController";

bool &menuCheckBusy()
{
    static bool busy = false;
    return busy;
}

// Clears the menu check's flag however the check ends.
struct MenuCheckFlag {
    MenuCheckFlag() { menuCheckBusy() = true; }
    ~MenuCheckFlag() { menuCheckBusy() = false; }
    MenuCheckFlag(const MenuCheckFlag &) = delete;
    MenuCheckFlag &operator=(const MenuCheckFlag &) = delete;
};

bool stillShown(const QWidget *view)
{
    return view && isMounted(view) && view->isVisible();
}

QCoro::Task<void> menuCheck(QPointer<QWidget> view, QPointer<UpdateController> controller)
{
    if (!controller || menuCheckBusy() || !controller->enabled())
        co_return;
    const MenuCheckFlag flag;
    auto checking = controller->menuCheck();
    const std::optional<ReleaseCheck> checked = co_await std::move(checking);
    if (!stillShown(view) || !controller)
        co_return;
    if (!checked) {
        // A native updater shows its own outcome; this build has none.
        if (controller->mode() != UpdateInstallMode::sparkle) {
            auto telling = showUpdateMessage(view, [](const AppLocalizations &t) { return t.updateCheckFailed(); });
            co_await std::move(telling);
        }
        co_return;
    }
    if (!checked->updateAvailable || !checked->latest) {
        const QString label = controller->build().display();
        auto telling = showUpdateMessage(view, [label](const AppLocalizations &t) { return t.updateUpToDate(label); });
        co_await std::move(telling);
        co_return;
    }
    // What the user asked for is offered even when skipped or postponed before.
    auto offering = showUpdateDialog(view, *controller, *checked->latest, checked->required);
    co_await std::move(offering);
}

} // namespace

// ---- finding the controller -----------------------------------------------------------------

UpdateController &UpdateHost::controllerFor(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *c = qobject_cast<UpdateController *>(w->property(kControllerProperty).value<QObject *>()))
            return *c;
    if (QCoreApplication *app = QCoreApplication::instance())
        if (auto *c = qobject_cast<UpdateController *>(app->property(kControllerProperty).value<QObject *>()))
            return *c;
    return UpdateController::shared();
}

void UpdateHost::installController(QObject *holder, UpdateController *controller)
{
    holder->setProperty(kControllerProperty, QVariant::fromValue<QObject *>(controller));
}

// ---- the host -------------------------------------------------------------------------------

UpdateHost::UpdateHost(ScreenHost &screens, std::optional<QString> localeCode, Scheduler &scheduler,
                       UpdateHostOptions options, QObject *parent)
    : QObject(parent)
    , m_screens(&screens)
    , m_localeCode(std::move(localeCode))
    , m_scheduler(scheduler)
    , m_options(std::move(options))
{
    if (!m_options.underTestHarness)
        m_options.underTestHarness = [] { return !qEnvironmentVariableIsEmpty(kTestHarnessVariable); };
}

// The timer goes with the host; a check that has begun runs on, and opens its dialog only
// while the window is still there.
UpdateHost::~UpdateHost() = default;

UpdateController &UpdateHost::controller()
{
    if (m_options.controller)
        return *m_options.controller;
    return controllerFor(m_screens);
}

bool UpdateHost::_active()
{
    // The harness first: a test run never makes the process's controller.
    return !m_options.underTestHarness() && controller().enabled();
}

bool UpdateHost::startupPending() const
{
    return m_startupTimer && m_startupTimer->active();
}

void UpdateHost::firstShown()
{
    if (m_shown)
        return;
    m_shown = true;
    if (!_active())
        return;
    m_startupTimer = m_scheduler.oneShot(kStartupDelay, [this] { auto checking = _startup(); });
}

void UpdateHost::setLocaleCode(const std::optional<QString> &code)
{
    if (code == m_localeCode)
        return;
    m_localeCode = code;
    _installMenu();
}

void UpdateHost::_installMenu()
{
    // This platform has no application menu of its own; the controller is made ready for the
    // settings screen's check.
    if (_active())
        controller();
}

QCoro::Task<void> UpdateHost::_startup()
{
    return startupFor(m_screens, QPointer<UpdateController>(&controller()));
}

QCoro::Task<void> UpdateHost::startupFor(QPointer<ScreenHost> screens, QPointer<UpdateController> controller)
{
    if (!controller)
        co_return;
    auto checking = controller->startupCheck();
    const std::optional<ReleaseInfo> offer = co_await std::move(checking);
    if (!offer || !controller || !screens || !screens->isVisible())
        co_return;
    const bool required = controller->lastCheck() && controller->lastCheck()->required;
    auto offering = showUpdateDialog(screens, *controller, *offer, required);
    co_await std::move(offering);
}

// ---- the menu check -------------------------------------------------------------------------

QCoro::Task<void> checkForUpdatesFromMenu(QWidget *view, UpdateController *controller)
{
    return menuCheck(QPointer<QWidget>(view), QPointer<UpdateController>(controller ? controller : &UpdateHost::controllerFor(view)));
}

bool menuCheckRunning()
{
    return menuCheckBusy();
}

} // namespace corvane
