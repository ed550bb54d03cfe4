#pragma once
// The application root over a model with fake platform layers and a real vault file in a
// temporary folder, shown on the offscreen platform.

#include "core/test_app_model_rig.h"
#include "corvane_app.h"
#include "l10n/current_localizations.h"
#include "ui/framework/screen_host.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QTest>
#include <memory>

namespace corvane::testing {

// A new master password the creation and recovery forms accept.
inline const QString kStrong = QStringLiteral("Tide-Lantern-Orbit-93!");

// The texts of the language in force.
inline const AppLocalizations &texts()
{
    return *currentAppLocalizations();
}

class OnboardingTest : public ::testing::Test {
protected:
    void SetUp() override { ui(); }
    void TearDown() override
    {
        app.reset();
        rig.model.reset();
    }

    // The root over the rig's model (started when it is not yet).
    CorvaneApp &show()
    {
        if (!rig.model)
            rig.start();
        app = std::make_unique<CorvaneApp>(*rig.model, ui().theme);
        app->resize(900, 760);
        app->show();
        app->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(app.get()));
        return *app;
    }

    PageStack &pages() const { return app->host().pages(); }
    QWidget *top() const { return pages().top(); }

    template <typename T>
    T *rootAs() const
    {
        return qobject_cast<T *>(app->firstRoute());
    }
    template <typename T>
    T *topAs() const
    {
        return qobject_cast<T *>(top());
    }

    ModelRig rig;
    std::unique_ptr<CorvaneApp> app;
};

} // namespace corvane::testing
