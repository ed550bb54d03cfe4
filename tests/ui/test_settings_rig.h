#pragma once
// The application root over an unlocked vault (a real vault file, fake platform layers),
// shown on the settings section, with the fake document dialogs of the paper flows.

#include "core/test_app_model_rig.h"
#include "core/test_cloud_rig.h"
#include "corvane_app.h"
#include "support/fake_dialogs.h"
#include "ui/framework/screen_host.h"
#include "ui/framework/text_field.h"
#include "ui/framework/top_bar.h"
#include "ui/screens/form_dialog.h"
#include "ui/screens/home/shell.h"
#include "ui/screens/settings/option_chooser.h"
#include "ui/screens/settings/settings_screen.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace corvane::testing {

class SettingsTest : public ::testing::Test {
public:
    void SetUp() override { ui(); }
    void TearDown() override
    {
        if (app) {
            app->host().pages().popUntilFirst();
            while (app->host().overlays().count() > 0)
                app->host().overlays().dismissTop();
            settle();
        }
        app.reset();
        rig.model.reset();
    }

    // An unlocked vault (made now unless the rig has one), the root window at `width` x
    // `height` on the settings section.
    SettingsScreen &open(int width = 1280, int height = 820)
    {
        if (!rig.model || rig.model->state() == VaultState::noVault)
            kit = rig.createVault();
        app = std::make_unique<CorvaneApp>(*rig.model, ui().theme);
        app->resize(width, height);
        app->show();
        app->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(app.get()));
        shell()->select(HomeShell::settings);
        screen()->setPdfOfferDialogs(&dialogs);
        // The answer to the biometric support question arrives after the first refresh.
        EXPECT_TRUE(spinUntil([this] { return screen()->biometricsSupported().has_value(); }));
        settle();
        return *screen();
    }

    HomeShell *shell() const { return app ? qobject_cast<HomeShell *>(app->firstRoute()) : nullptr; }
    SettingsScreen *screen() const { return shell() ? shell()->settingsScreen() : nullptr; }
    settings::SettingsRow *row(const char *name) const { return screen()->row(QString::fromLatin1(name)); }
    OverlayHost &overlays() const { return app->host().overlays(); }
    PageStack &pages() const { return app->host().pages(); }
    QString message() const { return app->host().messages().text(); }

    template <typename T>
    T *presented() const
    {
        return qobject_cast<T *>(overlays().topContent());
    }
    // The chooser or dialog that a press of `r` presents (null when none came).
    template <typename T>
    T *press(QAbstractButton *r)
    {
        QTest::mouseClick(r, Qt::LeftButton);
        settle();
        return presented<T>();
    }
    FormDialog *dialog() const { return presented<FormDialog>(); }
    settings::OptionChooser *chooser() const { return presented<settings::OptionChooser>(); }

    // Fills the fields of the dialog shown and presses its button `button`.
    void answer(const QStringList &texts, int button)
    {
        FormDialog *d = dialog();
        ASSERT_TRUE(d);
        for (int i = 0; i < texts.size(); ++i)
            QTest::keyClicks(d->field(i), texts[i]);
        QTest::mouseClick(d->button(button), Qt::LeftButton);
        finish();
    }

    // Lets queued completions run; waits for a key operation of the model to end.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(spinUntil([this] { return !rig.model || !rig.model->keyOperationRunning(); }));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Waits for the key flow under way to end (a document is built on a worker thread).
    void finish()
    {
        settle();
        EXPECT_TRUE(spinUntil([this] { return !screen() || !screen()->flowRunning(); }));
        settle();
    }

    // Whether `key` opens the vault (which is locked, then reopened with its password).
    bool kitOpens(const QString &key)
    {
        rig.model->lock();
        const std::string error = stateErrorOf(rig.model->recoverWithKit(std::nullopt, kPassword, key, std::nullopt));
        if (rig.model->state() != VaultState::unlocked)
            rig.unlock();
        return error.empty();
    }

    ModelRig rig;
    QString kit; // the vault's recovery key
    FakeChoiceDialog choice;
    FakePrintDialog print;
    FakeSaveFileDialog save;
    PdfOfferDialogs dialogs{choice, print, save};
    std::unique_ptr<CorvaneApp> app;
};

// Links the rig's new vault to an account on `cloud` and signs this device in, as a user who
// registered it would have left it; the vault stays unlocked.
inline QString linkedVault(ModelRig &rig, FakeCloud &cloud)
{
    attach(rig, cloud);
    const QString kit = rig.createVault();
    seedLinkedAccount(rig, cloud);
    return kit;
}

} // namespace corvane::testing
