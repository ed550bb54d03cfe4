// The application root: one screen per vault state, theme and language from the model, the
// lifecycle passed on to the model, recovery links, and what a lock closes.
#include "test_onboarding_rig.h"

#include "core/locale_prefs.h"
#include "support/fake_color_scheme.h"
#include "l10n/current_localizations.h"
#include "ui/screens/recover_screen.h"
#include "ui/screens/recovery_kit_screen.h"
#include "ui/screens/unlock_screen.h"
#include "ui/screens/welcome_screen.h"
#include "ui/screens/home/shell.h"
#include "ui/screens/settings/account_dialogs.h"
#include "ui/screens/settings/settings_screen.h"
#include "ui/framework/text_field.h"
#include "ui/framework/top_bar.h"
#include "ui/theme/corvane_theme.h"

#include "platform/gui/platform_dialogs.h"
#include "support/fake_platform.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::kPassword;
using testing::LogCapture;
using testing::ObservedModel;
using testing::runTask;
using testing::spinUntil;
using testing::ui;

class Root : public testing::OnboardingTest {};

const QString kKit = QStringLiteral("ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789-ABCD-EFGH-JKMN-PQRS-TVWX");

TEST_F(Root, FollowsTheVaultStateAndKeepsTheScreenWhileTheStateStays)
{
    // Before init: the loading screen.
    AppModelDeps deps;
    deps.preferences = &rig.prefs;
    deps.secure = rig.secure.get();
    deps.clock = &rig.clock;
    deps.scheduler = &rig.scheduler;
    deps.clipboard = &rig.clipboard;
    deps.defaultKdf = rig.kdf;
    rig.model = std::make_unique<ObservedModel>(nullptr, std::make_unique<LocalStore>(rig.vaultPath()), deps);
    show();
    EXPECT_EQ(app->firstRoute()->objectName(), u"loadingScreen"_qs);
    EXPECT_EQ(app->windowTitle(), u"Corvane"_qs);

    runTask(rig.model->init());
    ASSERT_TRUE(rootAs<WelcomeScreen>());

    runTask(rig.model->createVault(kPassword));
    EXPECT_EQ(app->firstRoute()->objectName(), u"homeShell"_qs);

    rig.model->lock();
    auto *unlock = rootAs<UnlockScreen>();
    ASSERT_TRUE(unlock);
    QTest::keyClicks(unlock->passwordField(), u"half typed"_qs);
    rig.model->setAutoLockMinutes(15); // a notification that changes no state
    EXPECT_EQ(rootAs<UnlockScreen>(), unlock);
    EXPECT_EQ(unlock->passwordField()->text(), u"half typed"_qs);
}

// A vault file that cannot be read is not a device without a vault: the welcome screen says
// the file is kept, a new vault sets it aside byte for byte, and the log keeps its content out.
TEST_F(Root, AnUnreadableVaultFileIsNamedOnTheWelcomeScreenAndKept)
{
    const QByteArray damaged = QByteArrayLiteral("{\"version\": 1, \"salt\": \"c2VjcmV0LWlzaA==\", trunc");
    {
        QFile f(rig.vaultPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    LogCapture log;
    show();
    auto *welcome = rootAs<WelcomeScreen>();
    ASSERT_TRUE(welcome);
    EXPECT_TRUE(welcome->unreadableNotice()->isVisible());
    EXPECT_EQ(welcome->unreadableNotice()->text(), testing::texts().welcomeUnreadableVault());
    EXPECT_EQ(log.count("corvane: vault load failed: FormatException(vault file is not valid JSON"), 1);
    EXPECT_FALSE(log.containsText("trun"));
    EXPECT_FALSE(log.containsText("last read"));
    EXPECT_FALSE(log.containsText("c2VjcmV0"));

    runTask(rig.model->createVault(kPassword));
    const QStringList aside = QDir(rig.dir.path()).entryList({u"vault.json.unreadable-*"_qs}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(rig.dir.filePath(aside.front()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_FALSE(rig.model->vaultFileUnreadable());

    // A device without a vault file shows no notice.
    app.reset();
    rig.model.reset();
    ASSERT_TRUE(QFile::remove(rig.vaultPath()));
    show();
    ASSERT_TRUE(rootAs<WelcomeScreen>());
    EXPECT_FALSE(rootAs<WelcomeScreen>()->unreadableNotice()->isVisible());
}

// Another program replaced the vault file while the vault was open: the next save keeps that
// file aside and the window says where it is now.
TEST_F(Root, AVaultFileReplacedByAnotherProgramIsSetAsideAndTheWindowSaysWhere)
{
    rig.createVault();
    show();
    LocalStore::writeFileDurably(rig.vaultPath(), std::string("{\"from\":\"another program\"}"));
    rig.saveNew(QStringLiteral("saved after"));
    const QStringList aside = QDir(rig.dir.path()).entryList({u"vault.json.changed-*"_qs}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    const QString shown = app->host().messages().text();
    EXPECT_EQ(shown, testing::texts().vaultFileChangedAside(QDir::toNativeSeparators(rig.dir.filePath(aside.front()))));
}

TEST_F(Root, LifecycleChangesReachTheModel)
{
    EXPECT_EQ(lifecycleOf(Qt::ApplicationActive), AppLifecycle::resumed);
    EXPECT_EQ(lifecycleOf(Qt::ApplicationInactive), AppLifecycle::inactive);
    EXPECT_EQ(lifecycleOf(Qt::ApplicationHidden), AppLifecycle::hidden);
    EXPECT_EQ(lifecycleOf(Qt::ApplicationSuspended), AppLifecycle::paused);

    struct Case {
        const char *what;
        AppLifecycle away;
        std::chrono::seconds absence;
        bool locks;
    };
    const Case cases[] = {
        {"hidden for exactly the auto-lock time", AppLifecycle::hidden, 300s, false},
        {"hidden one second longer", AppLifecycle::hidden, 301s, true},
        {"paused longer", AppLifecycle::paused, 400s, true},
        {"only inactive", AppLifecycle::inactive, 3600s, false},
    };
    rig.createVault();
    show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (rig.model->state() != VaultState::unlocked)
            rig.unlock();
        app->handleLifecycle(c.away);
        rig.clock.advance(c.absence);
        rig.model->markActivity(); // the idle check must not be what locks
        app->handleLifecycle(AppLifecycle::resumed);
        EXPECT_EQ(rig.model->state(), c.locks ? VaultState::locked : VaultState::unlocked);
        EXPECT_EQ(rootAs<UnlockScreen>() != nullptr, c.locks);
    }
}

TEST_F(Root, MinimisingAndClosingTheWindowCountAsHiddenAndDetached)
{
    rig.createVault();
    show();
    app->setWindowState(Qt::WindowMinimized);
    rig.clock.advance(6min);
    rig.model->markActivity();
    app->setWindowState(Qt::WindowNoState);
    EXPECT_EQ(rig.model->state(), VaultState::locked);

    rig.unlock();
    app->close();
    EXPECT_EQ(rig.model->state(), VaultState::locked);
}

TEST_F(Root, ThemeFollowsTheSettingThroughTheTransition)
{
    show();
    ui().use(Brightness::light);
    rig.model->setThemeMode(AppThemeMode::dark);
    EXPECT_EQ(ui().theme.target(), Brightness::dark);
    EXPECT_EQ(ui().theme.brightness(), Brightness::light);
    ui().scheduler.advance(99ms);
    EXPECT_EQ(ui().theme.brightness(), Brightness::light);
    ui().scheduler.advance(1ms);
    EXPECT_EQ(ui().theme.brightness(), Brightness::dark);

    rig.model->setThemeMode(AppThemeMode::light);
    ui().scheduler.advance(200ms);
    EXPECT_EQ(ui().theme.brightness(), Brightness::light);
    // "system" takes the desktop's preference, and a change the user makes in the desktop's
    // settings while the window is open.
    testing::FakeColorScheme desktop;
    desktop.set(ColorScheme::dark);
    ui().theme.setSystemSource(&desktop);
    rig.model->setThemeMode(AppThemeMode::system);
    ui().scheduler.advance(200ms);
    EXPECT_EQ(ui().theme.brightness(), Brightness::dark);
    desktop.set(ColorScheme::light);
    EXPECT_EQ(ui().theme.target(), Brightness::light);
    ui().scheduler.advance(200ms);
    EXPECT_EQ(ui().theme.brightness(), Brightness::light);
    ui().theme.setSystemSource(nullptr);
    ui().theme.setMode(AppThemeMode::light, false);
    ui().use(Brightness::light);
}

// The texts of `root` (labels and buttons, shown or kept hidden) still drawn in the main or
// muted text colour of the theme left behind, a colour the theme in force does not use for
// text: one name per text, with the chain of objects above it.
QStringList leftInOldColours(const QWidget *root, const CorvaneTokens &gone, const CorvaneTokens &now)
{
    QStringList stale;
    QList<QWidget *> texts;
    for (QLabel *l : root->findChildren<QLabel *>())
        texts << l;
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        texts << b;
    for (QWidget *w : std::as_const(texts)) {
        const QPalette::ColorRole role = qobject_cast<QLabel *>(w) ? QPalette::WindowText : QPalette::ButtonText;
        const QColor c = w->palette().color(role);
        if ((c == gone.text || c == gone.textMuted) && c != now.text && c != now.textMuted) {
            QString chain;
            for (const QObject *o = w; o && o != root; o = o->parent())
                chain = QString::fromLatin1(o->metaObject()->className()) + u"#"_qs + o->objectName() + u"/"_qs + chain;
            stale << chain;
        }
    }
    return stale;
}

// A switch of theme made on the settings page, both ways, recolours every text in the window:
// the settings page's own title, the sections kept from earlier visits, a page above and its
// dialog.
TEST_F(Root, ASwitchOfThemeRecoloursEveryKeptScreenAndDialogBothWays)
{
    rig.createVault();
    rig.model->setThemeMode(AppThemeMode::light);
    show();
    ui().scheduler.advance(200ms);
    ASSERT_EQ(ui().theme.brightness(), Brightness::light);
    auto *shell = rootAs<HomeShell>();
    ASSERT_TRUE(shell);
    for (int i = 0; i < HomeShell::kSections; ++i)
        shell->select(i); // every section made and kept, the settings shown last
    SettingsScreen *settings = shell->settingsScreen();
    ASSERT_TRUE(settings && settings->isVisible());
    auto *dark = settings->findChild<QAbstractButton *>(u"themeDark"_qs);
    auto *light = settings->findChild<QAbstractButton *>(u"themeLight"_qs);
    ASSERT_TRUE(dark && light);

    // Chooses `to` on the settings page and looks at every text once the switch is done.
    const auto switchTo = [&](QAbstractButton *row, Brightness to) {
        const Brightness from = to == Brightness::dark ? Brightness::light : Brightness::dark;
        if (row->isVisible())
            QTest::mouseClick(row, Qt::LeftButton);
        else
            row->click(); // under the page above
        ui().scheduler.advance(200ms);
        QCoreApplication::processEvents();
        ASSERT_EQ(ui().theme.brightness(), to);
        const CorvaneTokens &gone = CorvaneTokens::of(from);
        const CorvaneTokens &now = CorvaneTokens::of(to);
        EXPECT_EQ(leftInOldColours(app.get(), gone, now).join(u'\n').toStdString(), "");
        EXPECT_EQ(settings->findChild<TopBar *>()->findChild<QLabel *>()->palette().color(QPalette::WindowText), now.text);
    };
    switchTo(dark, Brightness::dark);

    // Back to light with the recovery page and a dialog over the settings.
    app->openLink(u"corvane://recover"_qs);
    ASSERT_TRUE(topAs<RecoverScreen>());
    auto asking = CodeDialog::ask(top(), [](const AppLocalizations &t) { return t.accountVerifyTitle(); },
                                  [](const AppLocalizations &t) { return t.accountVerifyBody(u"ann@example.org"_qs); });
    ASSERT_TRUE(spinUntil([&] { return app->host().overlays().count() == 1; }));
    switchTo(light, Brightness::light);
    app->host().overlays().dismissTop();
}

TEST_F(Root, LanguageFollowsTheSavedChoiceAndFallsBackToTheSystem)
{
    show();
    auto *welcome = rootAs<WelcomeScreen>();
    ASSERT_TRUE(welcome);
    const QString english = welcome->createButton()->text();
    rig.model->setLocaleOverride(u"de"_qs);
    EXPECT_EQ(currentAppLocalizations()->canonicalLocale(), u"de"_qs);
    EXPECT_EQ(welcome->createButton()->text(), currentAppLocalizations()->welcomeCreate());
    EXPECT_NE(welcome->createButton()->text(), english);

    rig.model->setLocaleOverride(std::nullopt);
    const AppLocale system = resolveSystemLocale(systemPreferredLocales());
    EXPECT_EQ(app->locale(), system);
    installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"en")));
}

// Qt's own texts (the save dialog the documents are offered in, a text field's menu) follow
// the language. A language that Qt has no file of its own for keeps them in English and says
// so in one line, rather than borrowing a neighbour's file.
TEST_F(Root, ToolkitTextsFollowTheLanguageOrStayEnglish)
{
    const struct Case {
        const char *language;
        const char *save, *cancel, *copy;
        bool logged;
    } cases[] = {
        {"de", "S&peichern", "Abbrechen", "&Kopieren", false},
        {"pt", "&Salvar", "Cancelar", "&Copiar", false}, // the Brazilian file
        {"zh", "保存(&S)", "取消", "复制(&C)", false},   // Simplified, never the Taiwan file
        {"nb", "&Save", "Cancel", "&Copy", true},        // never the Nynorsk file
        {"ro", "&Save", "Cancel", "&Copy", true},
        {"en", "&Save", "Cancel", "&Copy", false},
    };
    show();
    const auto saveDialogs = makePlatformSaveFileDialog();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        LogCapture log;
        rig.model->setLocaleOverride(QString::fromLatin1(c.language));
        EXPECT_EQ(log.count("corvane: no translation of Qt's own texts for"), c.logged ? 1 : 0);

        QLineEdit field;
        const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList actions;
        for (const QAction *action : menu->actions())
            actions << action->text().section(QLatin1Char('\t'), 0, 0);
        EXPECT_TRUE(actions.contains(QString::fromUtf8(c.copy))) << actions.join(u" | ").toStdString();

        auto chosen = saveDialogs->choosePath(app.get(), u"corvane"_qs, u"corvane-paper-vault.pdf"_qs);
        QFileDialog *dialog = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            for (QFileDialog *d : app->findChildren<QFileDialog *>())
                if (d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        }));
        const auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_TRUE(buttons);
        ASSERT_TRUE(buttons->button(QDialogButtonBox::Save) && buttons->button(QDialogButtonBox::Cancel));
        EXPECT_EQ(buttons->button(QDialogButtonBox::Save)->text(), QString::fromUtf8(c.save));
        EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(c.cancel));
        dialog->reject();
        EXPECT_EQ(runTask(std::move(chosen)), std::nullopt);
    }
}

TEST_F(Root, RecoveryLinksOpenTheRecoveryScreenInEveryState)
{
    rig.createVault();
    show();
    app->openLink(u"corvane://recover?email=ann%40example.org&kit="_qs + kKit);
    auto *page = topAs<RecoverScreen>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->givenEmail(), u"ann@example.org"_qs);
    EXPECT_EQ(page->kitField()->text(), kKit);
    EXPECT_EQ(app->firstRoute()->objectName(), u"homeShell"_qs); // above the home shell

    app->openLink(u"corvane://recover"_qs);
    EXPECT_EQ(pages().depth(), 1) << "a new link takes the place of the recovery page shown";
    ASSERT_TRUE(topAs<RecoverScreen>());
    EXPECT_FALSE(topAs<RecoverScreen>()->givenEmail());
    EXPECT_EQ(topAs<RecoverScreen>()->kitField()->text(), QString());

    app->openLink(u"corvane://unlock?kit=K"_qs);
    app->openLink(u"https://recover?kit=K"_qs);
    EXPECT_EQ(pages().depth(), 1);
}

// A flood of links leaves one recovery page, the last link's, and no other alive; a page
// whose recovery is under way stays (its outcome is still to be seen) and the link is dropped.
TEST_F(Root, ManyRecoveryLinksLeaveOnePage)
{
    const QString kit = rig.createVault();
    show();
    for (int i = 0; i < 300; ++i)
        app->openLink(u"corvane://recover?email=user%1%40example.org&kit="_qs.arg(i) + kKit);
    EXPECT_EQ(pages().depth(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app->findChildren<RecoverScreen *>().size(), 1);
    ASSERT_TRUE(topAs<RecoverScreen>());
    EXPECT_EQ(topAs<RecoverScreen>()->givenEmail(), u"user299@example.org"_qs);

    app->openLink(u"corvane://recover?kit="_qs + kit);
    QPointer<RecoverScreen> page = topAs<RecoverScreen>();
    ASSERT_TRUE(page);
    QTest::keyClicks(page->passwordField(), u"a much stronger new master password 9"_qs);
    QTest::keyClicks(page->confirmField(), u"a much stronger new master password 9"_qs);
    QTest::keyClick(page->confirmField(), Qt::Key_Return);
    ASSERT_TRUE(page->busy());
    app->openLink(u"corvane://recover?email=late%40example.org"_qs);
    EXPECT_EQ(topAs<RecoverScreen>(), page.data());
    EXPECT_EQ(pages().depth(), 1);
    ASSERT_TRUE(spinUntil([&] { return !page || !page->busy(); }));
}

// A stand-in for any page opened over the vault (an item, the settings' sub-pages).
QWidget *plainPage(const char *name)
{
    auto *page = new QLabel(QString::fromLatin1(name));
    page->setObjectName(QString::fromLatin1(name));
    return page;
}

TEST_F(Root, LockClosesWhatIsAboveTheVaultExceptRecoveryAndTheKit)
{
    struct Case {
        const char *what;
        std::vector<const char *> pages; // bottom to top
        bool dialog;                     // a dialog over the top page
        std::vector<const char *> left;
        bool dialogLeft;
    };
    const Case cases[] = {
        {"an item page and its dialog", {"item"}, true, {}, false},
        {"the kit", {"kit"}, true, {"kit"}, true},
        {"an item under the kit", {"item", "kit"}, false, {"kit"}, false},
        {"the recovery flow", {"recover"}, false, {"recover"}, false},
        {"a page over the kit, with its dialog", {"kit", "item"}, true, {"kit"}, false},
    };
    rig.createVault();
    show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (rig.model->state() != VaultState::unlocked)
            rig.unlock();
        for (const char *name : c.pages) {
            QWidget *page = std::string_view(name) == "kit"       ? new RecoveryKitScreen(kKit)
                            : std::string_view(name) == "recover" ? new RecoverScreen(std::nullopt)
                                                                  : plainPage(name);
            page->setObjectName(QString::fromLatin1(name));
            auto shown = pages().push(page);
        }
        QPointer<QDialog> systemDialog;
        if (c.dialog) {
            auto presented = app->host().overlays().present(new QLabel(u"dialog"_qs));
            systemDialog = new QDialog(app.get());
            systemDialog->open();
        }
        rig.model->lock();
        ASSERT_TRUE(rootAs<UnlockScreen>());
        std::vector<std::string> left;
        for (QWidget *w : pages().findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w != app->firstRoute() && isMounted(w))
                left.push_back(w->objectName().toStdString());
        EXPECT_EQ(left, std::vector<std::string>(c.left.begin(), c.left.end()));
        EXPECT_EQ(app->host().overlays().count(), c.dialog && c.dialogLeft ? 1 : 0);
        if (c.dialog) {
            EXPECT_EQ(systemDialog && systemDialog->isVisible(), c.dialogLeft);
        }
        pages().popUntilFirst();
        app->host().overlays().dismissTop();
        delete systemDialog;
    }
}

} // namespace
} // namespace corvane
