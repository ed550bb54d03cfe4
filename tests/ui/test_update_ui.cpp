// The update host, the menu check and the update dialog, against the loopback release feed
// over TLS, with the controller on a fake clock and scheduler (the host's 4 s never pass for
// real) and a scripted applier; one case runs on the real root window to lock the vault.
#include "core/test_app_model_rig.h"
#include "core/updates/update_rig.h"
#include "corvane_app.h"
#include "l10n/current_localizations.h"
#include "ui/framework/screen_host.h"
#include "ui/updates/update_dialog.h"
#include "ui/updates/update_host.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// Every expected string in these tests is read from the table installed at call time, so the
// expectations follow whatever useLanguage last set.
const AppLocalizations &texts()
{
    return *currentAppLocalizations();
}

// Starts `task` and answers whether it has completed (it is left running otherwise).
std::shared_ptr<bool> start(QCoro::Task<void> task)
{
    // The flag is shared between the caller and the wrapper coroutine, which sets it only after
    // awaiting `task`. The menu-check rows rely on this: if the task finishes without suspending,
    // as a store build or a second press does, the flag is already true when start returns.
    auto done = std::make_shared<bool>(false);
    // The task and the flag are taken by value, so both live in the wrapper's coroutine frame
    // rather than in this function's stack, which is gone once start returns.
    auto run = [](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
        co_await std::move(t);
        *d = true;
    };
    // The wrapper starts eagerly and runs up to its first suspension. Only the shared flag is
    // handed back; callers poll it with spinUntil.
    auto running = run(std::move(task), done);
    return done;
}

void useLanguage(const char *tag)
{
    // The tag is looked up as an AppLocale, for example "en" or "de", and that table becomes
    // current for texts() and for the widgets built afterwards.
    installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(QString::fromLatin1(tag))));
}

// A window of 720 x 560 with a page holding the button that starts things.
struct Window {
    // The host takes the fake scheduler so timers it starts are driven by scheduler.advance, not
    // by wall time.
    explicit Window(Scheduler &scheduler) : host(scheduler)
    {
        auto *page = new QWidget;
        page->setAutoFillBackground(true);
        opener = new QPushButton(QStringLiteral("Check"), page);
        opener->move(16, 16);
        // The root page is what page() returns, and it is the parent that dialogs and messages are
        // opened over.
        host.pages().setRoot(page);
        host.resize(720, 560);
        host.show();
        host.activateWindow();
        // QApplication::focusWidget only reports focus inside the active window, so the focus
        // checks in later tests need the window active first.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
        // Focus is set after activation, so tests can check it comes back to this button once a
        // dialog or message closes.
        opener->setFocus();
    }
    QWidget *page() { return host.pages().root(); }
    OverlayHost &overlays() { return host.overlays(); }
    template <typename T>
    T *top()
    {
        // qobject_cast yields null when the topmost content is not a T, so `dialog() != nullptr`
        // doubles as a check that an UpdateDialog is on top.
        return qobject_cast<T *>(overlays().topContent());
    }
    UpdateDialog *dialog() { return top<UpdateDialog>(); }
    // A click on the scrim beside the topmost card.
    void clickScrim()
    {
        // Two parents up from the content is the layer that holds the card. The click at 4,4 lands
        // at the layer's corner, away from the card itself.
        QWidget *layer = overlays().topContent()->parentWidget()->parentWidget();
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(4, 4));
    }

    ScreenHost host;
    QPushButton *opener;
};

// The fixture mixes gtest with ControllerRig. service, prefs, scheduler, script, opened, quits,
// offer and makeController are used below but not declared here, and come from that rig.
class UpdateUi : public ::testing::Test, public ControllerRig {
protected:
    void SetUp() override
    {
        // ui() is called before the language is installed, as the plain texts test at the end also
        // does.
        ui();
        useLanguage("en");
    }
    // English is restored after each test because LongContentStaysInsideTheWindow switches to
    // "de", and the literal English expectations elsewhere would otherwise fail.
    void TearDown() override { useLanguage("en"); }

    // This is the default controller. Tests that need another channel or other limits replace it
    // with makeController before any widget uses it.
    std::unique_ptr<UpdateController> controller = makeController();

    // The feed's release 1.3.0 with notes, its archive served and signed.
    ReleaseInfo publishOffer(const char *minimum = nullptr, const QByteArray &body = QByteArray(1000, 'z'))
    {
        // The archive body is served under this path. The returned info carries the url, hash,
        // size and signature as optionals, which the entry below dereferences.
        const ReleaseInfo r = service.publish("/files/corvane-1.3.0.tar.gz", body);
        // The build token reappears in the dialog body as "1.3.0 · bq7x2". The English notes mix a
        // heading, bold text and both "-" and "*" bullets, and DialogContentAndButtonsByPhase
        // expects them cleaned to "Fixes\n•  Faster unlock\n•  Sync keeps the order".
        const Json entry{{"version", "1.3.0"},
                         {"build_token", "bq7x2"},
                         {"url", r.url->toString().toStdString()},
                         {"sha256", r.sha256->toStdString()},
                         {"size", *r.size},
                         {"ed_signature", r.edSignature->toStdString()},
                         {"notes", {{"en", "## Fixes\n- **Faster** unlock\n* Sync keeps the order"}, {"de", "- Schneller entsperren"}}}};
        // A non-null minimum marks the offer as required. For example, "1.2.5" is above the
        // installed 1.2.0, so the dialog shows the required note and hides Skip.
        offer(entry, minimum);
        // The release is parsed from the same entry the feed serves, so the dialog sees it exactly
        // as a check would.
        return ReleaseInfo::fromJson(entry).value();
    }

    // Opens the dialog for `release` over the window's page; answers whether it has closed.
    std::shared_ptr<bool> open(Window &w, const ReleaseInfo &release, bool required = false)
    {
        // The returned flag turns true only when showUpdateDialog returns, that is, when the
        // dialog has closed.
        auto done = start(showUpdateDialog(w.page(), *controller, release, required));
        // The wait covers the dialog coroutine's own suspension before the card reaches the
        // overlay stack.
        EXPECT_TRUE(spinUntil([&] { return w.dialog() != nullptr; }));
        return done;
    }

    // An absent value means no Later was recorded. Escape and Download must leave it absent.
    std::optional<QString> snoozed() const { return prefs.stringValue(QString::fromLatin1(kSnoozedKey)); }
};

// ---- the host -------------------------------------------------------------------------------

TEST_F(UpdateUi, HostStartsItsCheckFourSecondsAfterTheWindowShows)
{
    publishOffer();
    struct Row {
        const char *name;
        StoreChannel channel;
        bool harness;
        bool hideBeforeAnswer;
        bool timer;
        bool dialog;
    };
    // Only a direct build outside the harness arms the 4 s timer. The hidden-window row still arms
    // it and still checks, but the answer must not raise a dialog on a window that is no longer
    // shown.
    const Row rows[] = {
        {"direct build", StoreChannel::direct, false, false, true, true},
        {"store build", StoreChannel::apple, false, false, false, false},
        {"under the test harness", StoreChannel::direct, true, false, false, false},
        {"window hidden when the answer comes", StoreChannel::direct, false, true, true, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        service.cloud.clearRequests();
        // Each row gets a fresh controller for its channel, and a fresh window and host, so no
        // timer or lastCheck carries over from the row before.
        controller = makeController(linuxBuild(r.channel));
        Window w(scheduler);
        UpdateHostOptions o;
        o.controller = controller.get();
        // Capturing the row by reference is fine here because the rows array outlives every host
        // built in the loop.
        o.underTestHarness = [&r] { return r.harness; };
        UpdateHost host(w.host, std::nullopt, scheduler, std::move(o));
        // The first show is what arms the start-up timer. Constructing the host alone does not.
        host.firstShown();
        EXPECT_EQ(host.startupPending(), r.timer);
        // At 3999 ms the timer is 1 ms short of its 4 s, so no feed request may have been made
        // yet.
        scheduler.advance(3999ms);
        QCoreApplication::processEvents();
        EXPECT_TRUE(service.cloud.requests().empty());
        // Hiding just before the last millisecond means the check starts but the window is gone
        // when the answer comes.
        if (r.hideBeforeAnswer)
            w.host.hide();
        // The final millisecond brings the total to exactly 4000 ms. In every row the pending flag
        // is then false, either because the timer fired or because it was never armed.
        scheduler.advance(1ms);
        EXPECT_FALSE(host.startupPending());
        if (r.timer) {
            // The check runs asynchronously against the loopback feed, so the test waits for the
            // controller to record a result, then lets queued events place the dialog.
            ASSERT_TRUE(spinUntil([&] { return controller->lastCheck().has_value(); }));
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(service.cloud.requests().size(), r.timer ? 1u : 0u);
        ASSERT_EQ(w.dialog() != nullptr, r.dialog);
        if (r.dialog) {
            // publishOffer was called without a minimum, so the start-up dialog offers Skip and
            // shows no required note.
            EXPECT_FALSE(w.dialog()->requiredNote()->isVisibleTo(w.dialog()));
            EXPECT_TRUE(w.dialog()->skipButton()->isVisibleTo(w.dialog()));
        }
        // Shown once only.
        host.firstShown();
        EXPECT_FALSE(host.startupPending());
    }
}

TEST_F(UpdateUi, HostTimerGoesWithTheHostAndFailuresShowNothing)
{
    publishOffer();
    Window w(scheduler);
    UpdateHostOptions o;
    o.controller = controller.get();
    o.underTestHarness = [] { return false; };
    {
        // This host lives only inside the braces, so its armed timer is destroyed with it before
        // the scheduler reaches 4 s.
        UpdateHost host(w.host, std::nullopt, scheduler, o);
        host.firstShown();
        EXPECT_TRUE(host.startupPending());
    }
    // Advancing 5 s past a destroyed host must produce no request, which shows the timer belongs
    // to the host.
    scheduler.advance(5s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.cloud.requests().empty());

    // This host is never shown. _startup is called directly to run the start-up check without the
    // timer.
    UpdateHost host(w.host, std::nullopt, scheduler, o);
    // A failed feed (503, garbage, too large) shows nothing at start-up.
    const std::function<void()> failures[] = {
        [&] { service.serveFeed(Json::object(), 503); },
        [&] {
            FakeCloud::Scripted s;
            s.body = "<html>not json</html>";
            service.cloud.serve(FakeCloud::kReleaseFeedPath, std::move(s));
        },
        [&] {
            FakeCloud::Scripted s;
            // Here 2 << 20 is 2,097,152 'x' characters inside a JSON string, making a feed body of
            // just over 2 MiB.
            s.body = "{\"pad\":\"" + std::string(2 << 20, 'x') + "\"}";
            service.cloud.serve(FakeCloud::kReleaseFeedPath, std::move(s));
        },
    };
    for (const auto &fail : failures) {
        fail();
        // runTask drives each start-up attempt to completion. A failed feed must leave the overlay
        // stack empty rather than showing an error.
        runTask(host._startup());
        QCoreApplication::processEvents();
        EXPECT_EQ(w.overlays().count(), 0);
    }

    // A required release: the dialog says so and offers no Skip.
    publishOffer("1.2.5");
    // Checking first gives the controller the required offer, so the start-up pass below finds it
    // and opens the dialog.
    runTask(controller->check());
    // The task is kept in a variable, not run to completion, because it does not finish while its
    // dialog stays open.
    auto starting = host._startup();
    ASSERT_TRUE(spinUntil([&] { return w.dialog() != nullptr; }));
    EXPECT_TRUE(w.dialog()->requiredNote()->isVisibleTo(w.dialog()));
    EXPECT_FALSE(w.dialog()->skipButton()->isVisibleTo(w.dialog()));
    // A required release still offers Later even though Skip is gone.
    EXPECT_TRUE(w.dialog()->laterButton()->isVisibleTo(w.dialog()));
}

TEST_F(UpdateUi, RootWindowUnderTheHarnessStartsNoTimer)
{
    // This runs the real model and root window instead of the test Window. The app's own update
    // host must detect the test harness and leave its timer unarmed.
    ModelRig rig;
    rig.start();
    CorvaneApp app(*rig.model, ui().theme);
    app.resize(720, 560);
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    EXPECT_FALSE(app.updates().startupPending());
}

// ---- the menu check -------------------------------------------------------------------------

TEST_F(UpdateUi, MenuCheckTellsTheOutcome)
{
    struct Row {
        const char *name;
        std::function<void()> arrange;
        StoreChannel channel;
        // The message is empty for the rows that end in the dialog and for the store build, which
        // shows nothing at all.
        std::function<QString()> message; // none: the dialog, or nothing for a store build
        bool dialog;
    };
    const auto failed = [] { return texts().updateCheckFailed(); };
    const Row rows[] = {
        {"store build", [] {}, StoreChannel::apple, {}, false},
        {"feed answers 503", [&] { service.serveFeed(Json::object(), 503); }, StoreChannel::direct, failed, false},
        {"feed answers garbage",
         [&] {
             FakeCloud::Scripted s;
             s.body = "\xff\xfe garbage";
             service.cloud.serve(FakeCloud::kReleaseFeedPath, std::move(s));
         },
         StoreChannel::direct, failed, false},
        {"feed stops", [&] { service.cloud.stopServing(FakeCloud::kReleaseFeedPath); }, StoreChannel::direct, failed, false},
        {"up to date", [&] { offer(Json{{"version", "1.2.0"}}); }, StoreChannel::direct,
         [] { return texts().updateUpToDate(QStringLiteral("1.2.0 · bjh0e")); }, false},
        {"no latest", [&] { service.serveFeed(Json{{"data", Json::object()}}); }, StoreChannel::direct,
         [] { return texts().updateUpToDate(QStringLiteral("1.2.0 · bjh0e")); }, false},
        {"offer", [&] { publishOffer(); }, StoreChannel::direct, {}, true},
        {"skipped before",
         [&] {
             // An explicit menu check shows an offer even when that version was skipped before,
             // and the next row does the same after Later.
             controller->skip(publishOffer());
         },
         StoreChannel::direct, {}, true},
        {"postponed before",
         [&] {
             controller->later(publishOffer());
         },
         StoreChannel::direct, {}, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The controller is replaced before arrange runs, because the skip and later rows record
        // their choice on it.
        controller = makeController(linuxBuild(r.channel));
        service.cloud.clearRequests();
        r.arrange();
        Window w(scheduler);
        auto done = start(checkForUpdatesFromMenu(w.page(), controller.get()));
        // A store build answers at once without any request, so the flag is already true and no
        // overlay appears.
        if (r.channel != StoreChannel::direct) {
            EXPECT_TRUE(*done);
            EXPECT_TRUE(service.cloud.requests().empty());
            continue;
        }
        // menuCheckRunning is a process-wide flag that stays set until the message or dialog the
        // check raised is closed.
        EXPECT_TRUE(menuCheckRunning());
        // A second press while it runs does nothing.
        auto second = start(checkForUpdatesFromMenu(w.page(), controller.get()));
        // A second press while one check is running returns at once and adds no request; the count
        // of one below confirms this.
        EXPECT_TRUE(*second);
        ASSERT_TRUE(spinUntil([&] { return w.overlays().count() > 0; }));
        EXPECT_EQ(service.cloud.requests().size(), 1u);
        EXPECT_EQ(w.dialog() != nullptr, r.dialog);
        if (r.message) {
            auto *m = w.top<UpdateMessage>();
            ASSERT_TRUE(m);
            EXPECT_EQ(m->titleLabel()->text(), QStringLiteral("Check for Updates"));
            EXPECT_EQ(m->textLabel()->text(), r.message());
            // Plain-text format keeps any markup in a localized message from being rendered.
            EXPECT_EQ(m->textLabel()->textFormat(), Qt::PlainText);
            // The scrim closes the message.
            w.clickScrim();
        } else {
            // While the dialog is open the menu check has not returned. It ends only when the
            // dialog closes, here by Escape.
            EXPECT_FALSE(*done);
            QTest::keyClick(w.dialog(), Qt::Key_Escape);
        }
        ASSERT_TRUE(spinUntil([&] { return *done; }));
        EXPECT_EQ(w.overlays().count(), 0);
        EXPECT_FALSE(menuCheckRunning());
        // After the check ends, keyboard focus comes back to the button that started it.
        EXPECT_EQ(QApplication::focusWidget(), w.opener);
    }
}

TEST_F(UpdateUi, MenuCheckStopsWhenItsViewGoes)
{
    publishOffer();
    Window w(scheduler);
    // The answer is held until the calling page has gone.
    auto *page = new QWidget;
    // The check is started from a page pushed above the root, so popping that page removes the
    // view the check belongs to.
    auto pushed = w.host.pages().push(page);
    QCoreApplication::processEvents();
    FakeCloud::Scripted hold;
    // The next feed GET is held until releaseStalls, giving time to pop the page while the request
    // is in flight.
    hold.mode = FakeCloud::Mode::holdThenServe;
    service.cloud.scriptNext("GET", FakeCloud::kReleaseFeedPath, hold);
    auto done = start(checkForUpdatesFromMenu(page, controller.get()));
    ASSERT_TRUE(spinUntil([&] { return !service.cloud.requests().empty(); }));
    w.host.pages().pop();
    // The answer arrives after the page has gone, and the check must finish without raising
    // anything.
    service.cloud.releaseStalls();
    ASSERT_TRUE(spinUntil([&] { return *done; }));
    EXPECT_EQ(w.overlays().count(), 0);
    EXPECT_FALSE(menuCheckRunning());

    // The Escape-closed message returns the flag for the next press; the Close button too.
    service.serveFeed(Json::object(), 503);
    auto again = start(checkForUpdatesFromMenu(w.page(), controller.get()));
    ASSERT_TRUE(spinUntil([&] { return w.top<UpdateMessage>() != nullptr; }));
    // The Close button ends the message, and that also clears the running flag for the next press.
    w.top<UpdateMessage>()->closeButton()->click();
    ASSERT_TRUE(spinUntil([&] { return *again; }));
    EXPECT_FALSE(menuCheckRunning());
}

// ---- the dialog -----------------------------------------------------------------------------

TEST_F(UpdateUi, DialogContentAndButtonsByPhase)
{
    Window w(scheduler);
    const ReleaseInfo release = publishOffer();
    auto closed = open(w, release);
    UpdateDialog *d = w.dialog();
    EXPECT_EQ(d->titleLabel()->text(), QStringLiteral("Update available"));
    // The body may carry zero-width spaces (U+200B), which are removed before comparing so the
    // check depends only on the visible text.
    EXPECT_EQ(d->bodyLabel()->text().remove(QChar(0x200B)),
              QStringLiteral("Corvane 1.3.0 · bq7x2 is available. You are using version 1.2.0 · bjh0e."));
    EXPECT_EQ(d->notesHeading()->text(), QStringLiteral("WHAT'S NEW"));
    // Cleaning drops heading markers and bold markers, and turns "- " and "* " items into "•  " (a
    // bullet and two spaces).
    EXPECT_EQ(d->notesView()->toPlainText(), QStringLiteral("Fixes\n•  Faster unlock\n•  Sync keeps the order"));
    EXPECT_LE(d->notesView()->maximumHeight(), UpdateDialog::kNotesMaxHeight);

    struct Row {
        const char *name;
        UpdateDialogState state;
        bool bar;
        bool indeterminate;
        int value;
        QString progress;
        QString failure;
        bool choicesEnabled; // Skip and Later
        QString main;
        bool mainEnabled;
    };
    const AppLocalizations &t = texts();
    // Each row lists bar visibility, whether the bar is indeterminate, the bar value and label,
    // the failure text, Skip/Later enabled, and the main button's text and state. Verifying and
    // restarting show an indeterminate bar although their percent is 100. A failed state hides the
    // bar, ignores its 37 %, and swaps Install for Download.
    const Row rows[] = {
        {"idle", {UpdateInstallPhase::idle, 0, {}}, false, false, 0, {}, {}, true, t.updateInstall(), true},
        {"downloading 0 %", {UpdateInstallPhase::downloading, 0, {}}, true, true, 0, t.updateDownloading(0), {}, false,
         t.updateInstall(), false},
        {"downloading 42 %", {UpdateInstallPhase::downloading, 42, {}}, true, false, 42, t.updateDownloading(42), {}, false,
         t.updateInstall(), false},
        {"verifying", {UpdateInstallPhase::verifying, 100, {}}, true, true, 0, t.updateVerifying(), {}, false, t.updateInstall(),
         false},
        {"restarting", {UpdateInstallPhase::restarting, 100, {}}, true, true, 0, t.updateRestarting(), {}, false,
         t.updateInstall(), false},
        {"failed", {UpdateInstallPhase::failed, 37, UpdateFailure::checksum}, false, false, 0, {}, t.updateFailedChecksum(),
         true, t.updateDownload(), true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // render is driven directly with a hand-built state, independent of the controller's real
        // phase.
        d->render(r.state);
        EXPECT_EQ(d->progressBar()->isVisibleTo(d), r.bar);
        if (r.bar) {
            // A QProgressBar whose maximum is 0 shows a busy indicator, which is how indeterminate
            // is tested. For example, downloading at 0 % is indeterminate, while 42 % sets maximum
            // 100 and value 42.
            EXPECT_EQ(d->progressBar()->maximum() == 0, r.indeterminate);
            if (!r.indeterminate) {
                EXPECT_EQ(d->progressBar()->value(), r.value);
            }
            EXPECT_EQ(d->progressLabel()->text(), r.progress);
            // The bar's accessible name follows the label, so screen readers hear the same
            // progress text.
            EXPECT_EQ(d->progressBar()->accessibleName(), r.progress);
        }
        EXPECT_EQ(d->progressLabel()->isVisibleTo(d), r.bar);
        EXPECT_EQ(d->failureLabel()->isVisibleTo(d), !r.failure.isEmpty());
        if (!r.failure.isEmpty()) {
            EXPECT_EQ(d->failureLabel()->text(), r.failure);
        }
        EXPECT_EQ(d->skipButton()->isEnabled(), r.choicesEnabled);
        EXPECT_EQ(d->laterButton()->isEnabled(), r.choicesEnabled);
        EXPECT_EQ(d->mainButton()->text(), r.main);
        EXPECT_EQ(d->mainButton()->isEnabled(), r.mainEnabled);
        // Keyboard focus never rests on a disabled control.
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        EXPECT_TRUE(focus->isEnabled());
        // Focus must stay inside the dialog, and on an enabled widget, after each render.
        EXPECT_TRUE(focus == d || d->isAncestorOf(focus)) << focus->metaObject()->className();

        // The scrim never closes it; Escape only when nothing runs (checked last, as it closes).
        w.clickScrim();
        EXPECT_EQ(w.dialog(), d);
        // Escape is tried only in busy rows, where it must be ignored. In an idle row it would
        // close the dialog and end the loop early.
        if (d->busy()) {
            QTest::keyClick(d, Qt::Key_Escape);
            EXPECT_EQ(w.dialog(), d);
        }
    }
    // The rows left a hand-made state on screen, so the dialog is re-rendered from the controller,
    // which is still idle, before Escape closes it.
    d->render(UpdateDialogState::of(*controller));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return *closed; }));
    EXPECT_EQ(controller->phase(), UpdateInstallPhase::idle);
    EXPECT_EQ(QApplication::focusWidget(), w.opener);
    // Escape closes the dialog without recording a snooze; only Later does that.
    EXPECT_FALSE(snoozed());
}

TEST_F(UpdateUi, InstallFollowsThePhasesToTheRestart)
{
    UpdateLimits limits = UpdateService::shortLimits();
    // A tiny blockSize against the 1000-byte archive makes the download report progress many
    // times, so the bar passes through each whole percent.
    limits.blockSize = 3;
    controller = makeController(linuxBuild(), nullptr, limits);
    Window w(scheduler);
    auto closed = open(w, publishOffer());
    UpdateDialog *d = w.dialog();
    // What the bar showed at each notification: indeterminate until the first whole percent.
    std::vector<std::pair<int, int>> bar; // (maximum, value) while downloading
    // The dialog is the context object, so this recording slot is disconnected if the dialog is
    // destroyed.
    QObject::connect(controller.get(), &UpdateController::changed, d, [&] {
        if (controller->phase() == UpdateInstallPhase::downloading)
            bar.emplace_back(d->progressBar()->maximum(), d->progressBar()->value());
    });
    d->mainButton()->click();
    EXPECT_FALSE(d->mainButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return controller->phase() == UpdateInstallPhase::restarting; }));
    const auto firstPercent = std::find_if(bar.begin(), bar.end(), [](const auto &b) { return b.first != 0; });
    ASSERT_NE(firstPercent, bar.end());
    // The first determinate reading must not be the first reading at all: while below 1 % the bar
    // stays indeterminate, as the 0 % row above expects.
    EXPECT_NE(firstPercent, bar.begin());
    // The first determinate reading is maximum 100, value 1, meaning one whole percent.
    EXPECT_EQ(*firstPercent, (std::pair<int, int>{100, 1}));
    EXPECT_EQ(bar.back(), (std::pair<int, int>{100, 100}));
    EXPECT_EQ(d->progressLabel()->text(), texts().updateRestarting());
    EXPECT_FALSE(d->skipButton()->isEnabled());
    // Advancing the fake clock by 600 ms lets the restart step run, and the rig counts the
    // resulting quit.
    scheduler.advance(600ms);
    EXPECT_TRUE(spinUntil([&] { return quits == 1; }));
    // The dialog is left on screen while the program quits, so its coroutine never returns.
    EXPECT_EQ(w.dialog(), d); // it stays until the program has gone
    EXPECT_FALSE(*closed);
}

TEST_F(UpdateUi, FailureOffersTheDownloadPageAndLaterStillSnoozes)
{
    Window w(scheduler);
    const ReleaseInfo release = publishOffer();
    struct Row {
        const char *name;
        std::function<void(UpdateDialog *)> act;
        bool opensPage;
        bool snoozes;
    };
    const Row rows[] = {
        {"Download", [](UpdateDialog *d) { d->mainButton()->click(); }, true, false},
        {"Enter on Download",
         [](UpdateDialog *d) {
             d->mainButton()->setFocus(Qt::TabFocusReason);
             QTest::keyClick(d->mainButton(), Qt::Key_Return);
         },
         true, false},
        {"keypad Enter on Later",
         [](UpdateDialog *d) {
             d->laterButton()->setFocus(Qt::TabFocusReason);
             QTest::keyClick(d->laterButton(), Qt::Key_Enter, Qt::KeypadModifier);
         },
         false, true},
        {"Later", [](UpdateDialog *d) { d->laterButton()->click(); }, false, true},
        {"Escape", [](UpdateDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        opened.clear();
        prefs.remove(QString::fromLatin1(kSnoozedKey));
        // Every install attempt in this test fails at extraction. Per the texts test, extract maps
        // to the generic failure text.
        script->apply = [] { throw UpdateInstallException(UpdateFailure::extract, "no bundle"); };
        auto closed = open(w, release);
        UpdateDialog *d = w.dialog();
        // Install starts from the button, and the failure arrives after the download and checks
        // run.
        d->mainButton()->click();
        ASSERT_TRUE(spinUntil([&] { return controller->phase() == UpdateInstallPhase::failed; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(d->failureLabel()->text(), texts().updateFailed());
        EXPECT_EQ(d->mainButton()->text(), texts().updateDownload());
        EXPECT_TRUE(d->mainButton()->isEnabled());
        EXPECT_TRUE(d->laterButton()->isEnabled());
        // Download, by click or Return, opens the download page. Later, by click or keypad Enter,
        // snoozes. Escape does neither.
        r.act(d);
        ASSERT_TRUE(spinUntil([&] { return *closed; }));
        EXPECT_EQ(opened.size(), r.opensPage ? 1u : 0u);
        EXPECT_EQ(snoozed().has_value(), r.snoozes);
        // Closing the dialog after a failure resets the controller to idle and clears its failure.
        EXPECT_EQ(controller->phase(), UpdateInstallPhase::idle);
        EXPECT_FALSE(controller->failure());
    }
}

// Install pressed from the keyboard (Enter, as Space): while it runs the dialog itself holds
// the focus (never the notes, where Space and Enter do nothing), and when a phase ends it the
// focus goes to the button meant next, wherever it was: the failure's Download, or Install
// again.
TEST_F(UpdateUi, TheKeyboardFollowsEachPhaseToTheButtonMeantNext)
{
    Window w(scheduler);
    script->apply = [] { throw UpdateInstallException(UpdateFailure::extract, "no bundle"); };
    auto closed = open(w, publishOffer());
    UpdateDialog *d = w.dialog();
    std::vector<std::pair<UpdateInstallPhase, QWidget *>> seen;
    // Each change notification records the phase together with the focused widget at that moment.
    QObject::connect(controller.get(), &UpdateController::changed, d,
                     [&] { seen.emplace_back(controller->phase(), QApplication::focusWidget()); });
    d->mainButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d->mainButton(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return controller->phase() == UpdateInstallPhase::failed; }));
    QCoreApplication::processEvents();
    ASSERT_FALSE(seen.empty());
    for (const auto &[phase, focus] : seen) {
        SCOPED_TRACE(int(phase));
        // During a busy phase the dialog itself holds focus. Once the failure arrives, focus is on
        // the main button, now Download.
        EXPECT_EQ(focus, isBusyPhase(phase) ? static_cast<QWidget *>(d) : d->mainButton());
    }
    EXPECT_EQ(QApplication::focusWidget(), d->mainButton());
    EXPECT_EQ(d->mainButton()->text(), texts().updateDownload());

    // Wherever the keyboard went meanwhile, the next phase brings it to the main button.
    const UpdateDialogState downloading{UpdateInstallPhase::downloading, 10, {}};
    const UpdateDialogState failed{UpdateInstallPhase::failed, 10, UpdateFailure::checksum};
    const UpdateDialogState idle{};
    for (const UpdateDialogState &next : {failed, idle}) {
        SCOPED_TRACE(int(next.phase));
        // Focus is moved into the notes during a download. The next non-busy render must pull it
        // back to the main button.
        d->render(downloading);
        d->notesView()->setFocus(Qt::TabFocusReason);
        d->render(next);
        EXPECT_EQ(QApplication::focusWidget(), d->mainButton());
        EXPECT_EQ(d->mainButton()->text(), next.phase == UpdateInstallPhase::failed ? texts().updateDownload()
                                                                                    : texts().updateInstall());
    }
    // The controller is still in the failed phase, so the re-render shows Download again before
    // Space presses it.
    d->render(UpdateDialogState::of(*controller));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return *closed; }));
    EXPECT_EQ(opened.size(), 1u) << "Space on the failure's Download opens the download page";
}

TEST_F(UpdateUi, ReleaseThatCannotInstallOffersTheDownload)
{
    Window w(scheduler);
    ReleaseInfo release = publishOffer();
    // Without a signature the release cannot be installed in place, so the main button reads
    // Download and opens the download page.
    release.edSignature.reset();
    // Notes of only spaces and bold markers clean to an empty string, which hides the notes
    // heading.
    release.notes = {{QStringLiteral("en"), QStringLiteral("  **  ")}};
    auto closed = open(w, release);
    UpdateDialog *d = w.dialog();
    EXPECT_EQ(d->mainButton()->text(), texts().updateDownload());
    EXPECT_FALSE(d->notesHeading()->isVisibleTo(d)); // notes that clean to nothing
    d->mainButton()->click();
    ASSERT_TRUE(spinUntil([&] { return *closed; }));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://corvane.example.test/download"))});
    EXPECT_EQ(controller->phase(), UpdateInstallPhase::idle);

    // Skip stores the version and closes.
    auto again = open(w, release);
    w.dialog()->skipButton()->click();
    ASSERT_TRUE(spinUntil([&] { return *again; }));
    // Skip stores the version string as the skipped version, "1.3.0" here.
    EXPECT_EQ(prefs.stringValue(QString::fromLatin1(kSkippedVersionKey)), QStringLiteral("1.3.0"));
}

TEST_F(UpdateUi, TwoDialogsOnOneControllerFollowTheSamePhases)
{
    Window w(scheduler);
    const ReleaseInfo release = publishOffer();
    auto first = open(w, release);
    QPointer<UpdateDialog> lower = w.dialog();
    // A second dialog for the same release on the same controller opens above the first.
    auto second = start(showUpdateDialog(w.page(), *controller, release, false));
    // The wait is for the top overlay to change from the lower dialog to the newly opened one.
    ASSERT_TRUE(spinUntil([&] { return w.dialog() != lower.data(); }));
    QPointer<UpdateDialog> upper = w.dialog();
    script->apply = [] { throw UpdateInstallException(UpdateFailure::signature, "bad"); };
    upper->mainButton()->click();
    // The click on the upper dialog starts the shared controller, and the lower dialog re-renders
    // as busy from the same notification.
    EXPECT_TRUE(lower->busy());
    EXPECT_FALSE(lower->mainButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return controller->phase() == UpdateInstallPhase::failed; }));
    for (UpdateDialog *d : {lower.data(), upper.data()})
        EXPECT_EQ(d->failureLabel()->text(), texts().updateFailedSignature());
    // Closing the upper dialog resets the controller, which brings the lower one back to its idle
    // offer.
    QTest::keyClick(upper, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return *second; }));
    // The reset of the closed one returns the other to its offer.
    EXPECT_FALSE(lower->failureLabel()->isVisibleTo(lower));
    EXPECT_EQ(lower->mainButton()->text(), texts().updateInstall());
    QTest::keyClick(lower, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return *first; }));
}

TEST_F(UpdateUi, LockKeepsTheDialogWhileDownloadingAndFailed)
{
    ModelRig rig;
    // A real vault lets the model be locked and unlocked, which exercises what the lock does to
    // open overlays.
    rig.createVault();
    CorvaneApp app(*rig.model, ui().theme);
    app.resize(720, 560);
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    UpdateLimits limits = UpdateService::shortLimits();
    // The 400 ms idle timeout means the stalled download below is given up and turns into a
    // download failure.
    limits.idleTimeout = 400ms;
    controller = makeController(linuxBuild(), nullptr, limits);
    const ReleaseInfo release = publishOffer(nullptr, QByteArray(4000, 'z'));
    FakeCloud::Scripted stall;
    // Headers arrive and the phase reaches downloading, but the body never follows.
    stall.mode = FakeCloud::Mode::stallAfterHeaders;
    service.cloud.scriptNext("GET", "/files/corvane-1.3.0.tar.gz", stall);

    OverlayHost &overlays = app.host().overlays();
    auto closed = start(showUpdateDialog(app.firstRoute(), *controller, release, false));
    ASSERT_TRUE(spinUntil([&] { return overlays.count() == 1; }));
    QPointer<UpdateDialog> d = qobject_cast<UpdateDialog *>(overlays.topContent());
    ASSERT_TRUE(d);
    d->mainButton()->click();
    ASSERT_TRUE(spinUntil([&] { return controller->phase() == UpdateInstallPhase::downloading; }));
    // Another dialog above it goes with the lock; the update dialog stays.
    auto other = start([](OverlayHost *o) -> QCoro::Task<void> {
        auto presenting = o->present(new QLabel(QStringLiteral("other")));
        co_await std::move(presenting);
    }(&overlays));
    ASSERT_EQ(overlays.count(), 2);
    // Locking dismisses the label but keeps the update dialog while it is downloading.
    rig.model->lock();
    QCoreApplication::processEvents();
    ASSERT_TRUE(spinUntil([&] { return *other; }));
    EXPECT_EQ(overlays.count(), 1);
    EXPECT_EQ(overlays.topContent(), d.data());
    EXPECT_TRUE(d->progressBar()->isVisible());

    ASSERT_TRUE(spinUntil([&] { return controller->phase() == UpdateInstallPhase::failed; }));
    EXPECT_EQ(controller->failure(), UpdateFailure::download);
    // Unlocking and locking again in the failed phase must also leave the dialog on top, showing
    // the download failure.
    rig.unlock();
    QCoreApplication::processEvents();
    rig.model->lock();
    QCoreApplication::processEvents();
    ASSERT_TRUE(d);
    EXPECT_EQ(overlays.topContent(), d.data());
    EXPECT_EQ(d->failureLabel()->text(), texts().updateFailedDownload());
    EXPECT_FALSE(*closed);
}

TEST_F(UpdateUi, LongContentStaysInsideTheWindow)
{
    Window w(scheduler);
    QString notes;
    // Each of the 3000 lines carries HTML, a link and an image in Markdown, so the notes are far
    // taller than their capped view.
    for (int i = 0; i < 3000; ++i)
        notes += QStringLiteral("- <b>line</b> %1 [link](https://example.org) ![x](y.png)\n").arg(i);
    ReleaseInfo release = publishOffer();
    // The version has 60 W's with no break chance, to test that the body label still fits the
    // window.
    release.version = QStringLiteral("1.3.0-") + QString(60, QLatin1Char('W'));
    release.notes = {{QStringLiteral("en"), notes}, {QStringLiteral("de"), notes}};
    for (const char *language : {"en", "de"}) {
        SCOPED_TRACE(language);
        useLanguage(language);
        auto closed = open(w, release);
        UpdateDialog *d = w.dialog();
        QCoreApplication::processEvents();
        const QRect window = w.host.rect();
        for (QWidget *part : {static_cast<QWidget *>(d), static_cast<QWidget *>(d->mainButton()),
                              static_cast<QWidget *>(d->skipButton()), static_cast<QWidget *>(d->laterButton()),
                              static_cast<QWidget *>(d->bodyLabel())}) {
            // Each part's rectangle is mapped into host coordinates so it can be checked against
            // the 720 x 560 window.
            const QRect r(part->mapTo(&w.host, QPoint(0, 0)), part->size());
            EXPECT_TRUE(window.contains(r)) << part->objectName().toStdString() << " " << r.x() << "," << r.y() << " "
                                            << r.width() << "x" << r.height();
        }
        EXPECT_LE(d->notesView()->height(), UpdateDialog::kNotesMaxHeight);
        // The notes are plain text: the markup is shown as sent, nothing becomes a link.
        EXPECT_TRUE(d->notesView()->toPlainText().startsWith(QStringLiteral("•  <b>line</b> 0 [link](https://example.org)")));
        EXPECT_FALSE(d->notesView()->acceptRichText());
        // Only a run of 16 W's is required to appear in the body.
        EXPECT_TRUE(d->bodyLabel()->text().contains(QString(16, QLatin1Char('W'))));
        EXPECT_EQ(d->bodyLabel()->textFormat(), Qt::PlainText);

        // The keyboard alone: Tab moves through the notes and the three buttons, and stays inside.
        std::vector<QWidget *> seen;
        // Five Tab presses record where focus rests each time. The notes and the three buttons
        // must all appear, and focus must never leave the dialog.
        for (int i = 0; i < 5; ++i) {
            seen.push_back(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        for (QWidget *part : {static_cast<QWidget *>(d->notesView()), static_cast<QWidget *>(d->skipButton()),
                              static_cast<QWidget *>(d->laterButton()), static_cast<QWidget *>(d->mainButton())})
            EXPECT_NE(std::find(seen.begin(), seen.end(), part), seen.end()) << part->objectName().toStdString();
        for (QWidget *f : seen)
            EXPECT_TRUE(f && (f == d || d->isAncestorOf(f)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return *closed; }));
    }
}

// ---- texts ----------------------------------------------------------------------------------

TEST(UpdateTexts, FailureTextsTitlesAndPlainNotes)
{
    ui();
    useLanguage("en");
    const AppLocalizations &t = texts();
    // The authenticode and incomplete failures share the signature text. Launch, extract and no
    // failure all give the generic text.
    const std::pair<std::optional<UpdateFailure>, QString> failures[] = {
        {UpdateFailure::checksum, t.updateFailedChecksum()},   {UpdateFailure::signature, t.updateFailedSignature()},
        {UpdateFailure::authenticode, t.updateFailedSignature()}, {UpdateFailure::incomplete, t.updateFailedSignature()},
        {UpdateFailure::notWritable, t.updateFailedNotWritable()}, {UpdateFailure::download, t.updateFailedDownload()},
        {UpdateFailure::launch, t.updateFailed()},             {UpdateFailure::extract, t.updateFailed()},
        {std::nullopt, t.updateFailed()},
    };
    for (const auto &[failure, text] : failures)
        EXPECT_EQ(UpdateDialog::_failureText(t, failure), text);
    // The not-writable text must contain "corvane" as written here, in lowercase.
    EXPECT_TRUE(t.updateFailedNotWritable().contains(QStringLiteral("corvane")));

    // The count of 11 supported locales is fixed here, so adding a locale means updating this
    // number.
    EXPECT_EQ(AppLocalizations::supportedLocales().size(), 11);
    for (const AppLocale &locale : AppLocalizations::supportedLocales()) {
        const std::unique_ptr<AppLocalizations> table = lookupAppLocalizations(locale);
        const QString title = UpdateMessage::title(*table);
        SCOPED_TRACE(table->canonicalLocale().toStdString());
        // The menu message title must not end with an ellipsis character (U+2026) or a trailing
        // space in any locale, and must not be empty.
        EXPECT_FALSE(title.contains(QChar(0x2026)));
        EXPECT_FALSE(title.isEmpty());
        EXPECT_FALSE(title.endsWith(QLatin1Char(' ')));
    }

    // Empty and whitespace-only notes clean to empty. "-" or "*" becomes "•  " only when followed
    // by a space, even when indented. Heading markers go, with trailing spaces, and a bare "#"
    // line vanishes. A heading is stripped before list rules apply, so "## - x" keeps its dash,
    // while a marker before "#" keeps the "#". "**" pairs are removed, so "***three***" becomes
    // "*three*". CRLF is kept, blank edges are trimmed, and HTML and links stay as typed.
    const std::pair<const char *, const char *> notes[] = {
        {"", ""},
        {"   \n  ", ""},
        {"- one\n* two\n  -   three", "•  one\n•  two\n•  three"},
        {"-no space\n*none", "-no space\n*none"},
        {"# Title\n### Sub  \n#", "Title\nSub"},
        {"## - not a list", "- not a list"},
        {"- # a heading after a marker", "•  # a heading after a marker"},
        {"**bold** and ***three***", "bold and *three*"},
        {"a\r\n- b", "a\r\n•  b"},
        {"\n\n- x\n\n", "•  x"},
        {"<b>html</b> [link](x)", "<b>html</b> [link](x)"},
    };
    for (const auto &[in, out] : notes)
        EXPECT_EQ(UpdateDialog::plainNotes(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

} // namespace
