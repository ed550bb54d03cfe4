#pragma once
// The update host sits with the root of the window: four seconds after the window is first
// shown it runs the update controller's start-up check and, when a release is to be offered,
// opens the update dialog. It stays quiet under the test harness (CORVANE_TEST_HARNESS, which
// every test program and the screenshot tool set) and in a build without updates.
//
// The same file holds the on-demand check of the settings screen's update row
// (checkForUpdatesFromMenu) and how views find their update controller: the one installed
// above them (tests and tools install their own), else the process's shared one.

#include "core/updates/update_controller.h"

#include "core/base/task.h"
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace corvane {

class ScreenHost;
class Scheduler;
class TimerHandle;

struct UpdateHostOptions {
    UpdateController *controller = nullptr; // none: the controller for the screen host's window
    // Whether this process runs under the test harness; by default CORVANE_TEST_HARNESS is set.
    std::function<bool()> underTestHarness;
};

class UpdateHost final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStartupDelay{4000};
    static constexpr const char *kTestHarnessVariable = "CORVANE_TEST_HARNESS";

    UpdateHost(ScreenHost &screens, std::optional<QString> localeCode, Scheduler &scheduler,
               UpdateHostOptions options = {}, QObject *parent = nullptr);
    ~UpdateHost() override;

    // The controller the views below `widget` use: the one installed on it or an ancestor, or
    // on the application, else UpdateController::shared().
    static UpdateController &controllerFor(const QWidget *widget);
    // Places `controller` above `holder` (a window, or the application). It must outlive it.
    static void installController(QObject *holder, UpdateController *controller);

    // The window was shown for the first time: when active, the start-up check is due in 4 s.
    void firstShown();
    // The user's language choice (AppModel::localeOverride); a new one installs the menu again.
    void setLocaleCode(const std::optional<QString> &code);
    // Updates are on and this is no test run.
    bool _active();
    bool startupPending() const;

    // The start-up check and, for a release to offer, the dialog over the screen host.
    QCoro::Task<void> _startup();

private:
    UpdateController &controller();
    void _installMenu();
    static QCoro::Task<void> startupFor(QPointer<ScreenHost> screens, QPointer<UpdateController> controller);

    QPointer<ScreenHost> m_screens;
    std::optional<QString> m_localeCode;
    Scheduler &m_scheduler;
    UpdateHostOptions m_options;
    std::unique_ptr<TimerHandle> m_startupTimer;
    bool m_shown = false;
};

// The check behind the settings screen's "Check for Updates…": the feed, then a message (up to
// date, or the check failed) or the update dialog, also for a release the user skipped or
// postponed. One runs at a time in the process; a second press while it runs does nothing,
// and so does a build without updates. It completes when the check and what it opened are
// over; a failure on the way passes on to the caller.
QCoro::Task<void> checkForUpdatesFromMenu(QWidget *view, UpdateController *controller = nullptr);
// Whether a menu check runs now.
bool menuCheckRunning();

} // namespace corvane
