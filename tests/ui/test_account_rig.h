#pragma once
// A device with its vault open under the application root, on one loopback test service, with
// the cloud account page pushed as the settings open it; and another device that has already
// filled the account.

#include "core/test_cloud_rig.h"
#include "test_onboarding_rig.h"

#include "ui/framework/overlay_host.h"
#include "ui/framework/screen_host.h"
#include "ui/screens/settings/account_dialogs.h"
#include "ui/screens/settings/account_screen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <memory>

namespace corvane::testing {

struct AccountWorld {
    FakeCloud cloud;
    ModelRig rig;
    std::unique_ptr<CorvaneApp> app;

    AccountWorld() { attach(rig, cloud); }
    ~AccountWorld()
    {
        settleRequests();
        app.reset();
        rig.model.reset();
    }

    // Lets what the page asked of the service (its status and device reads) be answered before
    // the service goes: a coroutine still waiting on a reply that goes with it would never end.
    // Done once the service has heard nothing new for 300 ms, at most 5 s.
    void settleRequests()
    {
        QElapsedTimer overall, quiet;
        overall.start();
        quiet.start();
        std::size_t seen = cloud.requests().size();
        while (overall.elapsed() < 5000 && quiet.elapsed() < 300) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
            if (const std::size_t now = cloud.requests().size(); now != seen) {
                seen = now;
                quiet.restart();
            }
        }
    }

    // The account of a vault made on another device under kPassword, which signed in (so this
    // device is new to it), optionally with authenticator codes on.
    void accountFromAnotherDevice(bool totp = false, const QString &email = kEmail)
    {
        ModelRig owner;
        attach(owner, cloud);
        owner.createVault();
        owner.saveNew(QStringLiteral("from the account"));
        link(owner, cloud, email);
        if (totp) {
            runTask(owner.model->api().totpSetup());
            runTask(owner.model->api().totpEnable(QString::fromStdString(cloud.totpCode(email))));
        }
    }

    // The root over this device's open vault (made under kPassword when there is none).
    void showApp(QSize size = {900, 760})
    {
        if (!rig.model)
            rig.createVault();
        app = std::make_unique<CorvaneApp>(*rig.model, ui().theme);
        app->resize(size);
        app->show();
        app->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(app.get()));
    }

    // The account page pushed above the home shell.
    AccountScreen *open(QSize size = {900, 760})
    {
        if (!app)
            showApp(size);
        auto *screen = new AccountScreen;
        auto pushed = pages().push(screen);
        QCoreApplication::processEvents();
        return screen;
    }

    PageStack &pages() const { return app->host().pages(); }
    OverlayHost &overlays() const { return app->host().overlays(); }
    MessageHost &messages() const { return app->host().messages(); }

    template <typename T>
    T *dialog() const
    {
        return qobject_cast<T *>(overlays().topContent());
    }
};

inline QString toneOf(const QWidget *w)
{
    return w->property("tone").toString();
}

} // namespace corvane::testing
