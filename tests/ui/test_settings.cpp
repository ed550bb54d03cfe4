// The settings section on the real root window: the choice rows and their choosers in both
// forms, the language choice, the theme rows, the biometric switch with and without a
// platform prompt, the links out, the keyboard alone, and long texts in a small window.
#include "test_settings_rig.h"

#include "core/base/errors.h"
#include "core/locale_prefs.h"
#include "platform/links.h"
#include "ui/screens/settings/account_screen.h"
#include "ui/screens/settings/language_tile.h"
#include "ui/updates/update_host.h"

#include <algorithm>
#include <QAccessible>
#include <QFile>
#include <QLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>

namespace corvane {
namespace {

using settings::OptionChooser;
using settings::SettingsGroup;
using settings::SettingsRow;
using testing::LogCapture;
using testing::SettingsTest;
using testing::spinUntil;

// The texts of the chooser's options, in their order, for comparing with the expected lists.
QStringList labelsOf(const OptionChooser &c)
{
    QStringList out;
    for (int i = 0; i < c.optionCount(); ++i)
        out << c.option(i)->text();
    return out;
}

// The position of a button among the chooser's options, or -1 when it is not one of them, for
// example a null checked option.
int indexOf(const OptionChooser &c, const QAbstractButton *option)
{
    for (int i = 0; i < c.optionCount(); ++i)
        if (c.option(i) == option)
            return i;
    return -1;
}

class Settings : public SettingsTest {};

TEST_F(Settings, ChoiceRowsOfferEveryOptionInTheFormTheWindowWidthCalls)
{
    struct Case {
        const char *row;
        const char *title;
        QStringList options;
        std::function<std::int64_t(const AppModel &)> value;
        QString shown; // the default's text at the row's end
        int pick;      // an option other than the default
        std::int64_t picked;
    };
    // Each case lists the row's options, a reader of the model's setting, the default's text, and
    // an option index other than the default together with the value that index stores.
    const Case cases[] = {
        {"settingsAutoLock", "Auto-lock", {u"1 min"_qs, u"5 min"_qs, u"15 min"_qs, u"60 min"_qs},
         [](const AppModel &m) { return m.autoLockMinutes(); }, u"5 min"_qs, 3, 60},
        {"settingsClipboard", "Clipboard clearing", {u"10 s"_qs, u"30 s"_qs, u"60 s"_qs, u"120 s"_qs},
         [](const AppModel &m) { return m.clipboardSeconds(); }, u"30 s"_qs, 0, 10},
        {"settingsRevealDuration", "Secret display", {u"10 s"_qs, u"30 s"_qs, u"60 s"_qs},
         [](const AppModel &m) { return m.revealSeconds(); }, u"30 s"_qs, 2, 60},
    };
    // The window width decides the chooser's form: at 840 px or more it is a 400 px dialog with a
    // title, at 839 px a 640 px sheet without one.
    for (const int width : {840, 839}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.row) + " at " + std::to_string(width));
            app.reset();
            // Earlier rounds changed the settings, so they are put back to the defaults 5 min, 30
            // s and 30 s before the window opens. There is no model to reset before the first
            // open.
            if (rig.model) {
                rig.model->setAutoLockMinutes(5);
                rig.model->setClipboardSeconds(30);
                rig.model->setRevealSeconds(30);
            }
            open(width, 700);
            SettingsRow *r = row(c.row);
            EXPECT_EQ(r->title(), QString::fromLatin1(c.title));
            EXPECT_EQ(r->value(), c.shown);
            EXPECT_EQ(r->accessibleDescription(), c.shown);

            OptionChooser *ch = press<OptionChooser>(r);
            ASSERT_TRUE(ch);
            EXPECT_EQ(ch->isDialog(), width >= 840);
            EXPECT_EQ(ch->findChild<QLabel *>(u"optionChooserTitle"_qs) != nullptr, width >= 840);
            EXPECT_EQ(ch->width(), width >= 840 ? 400 : 640);
            EXPECT_EQ(labelsOf(*ch), c.options);
            EXPECT_EQ(ch->checkedOption()->text(), c.shown);
            // Focus starts on the checked option, so Enter at once keeps the current value.
            EXPECT_TRUE(ch->checkedOption()->hasFocus()) << "the chooser opens on the current value";

            QTest::mouseClick(ch->option(c.pick), Qt::LeftButton);
            settle();
            EXPECT_EQ(c.value(*rig.model), c.picked);
            EXPECT_EQ(r->value(), c.options[c.pick]);
            // After a choice, the chooser closes, no overlay stays, and focus goes back to the row
            // that opened it.
            EXPECT_TRUE(r->hasFocus()) << "focus returns to the row";
            EXPECT_EQ(overlays().count(), 0);

            // The current value chosen again is set again; dismissing sets nothing.
            QSignalSpy notified(rig.model.get(), &AppModel::changed);
            ch = press<OptionChooser>(r);
            QTest::mouseClick(ch->checkedOption(), Qt::LeftButton);
            settle();
            EXPECT_EQ(notified.count(), 1);
            ch = press<OptionChooser>(r);
            QTest::keyClick(ch->checkedOption(), Qt::Key_Escape);
            settle();
            EXPECT_EQ(notified.count(), 1);
            EXPECT_EQ(c.value(*rig.model), c.picked);
            app.reset();
        }
    }
}

TEST_F(Settings, AStoredValueOutsideTheOptionsShowsAsItIsWithoutACheckMark)
{
    open();
    rig.model->setAutoLockMinutes(7);
    EXPECT_EQ(row("settingsAutoLock")->value(), u"7 min"_qs);
    OptionChooser *ch = press<OptionChooser>(row("settingsAutoLock"));
    ASSERT_TRUE(ch);
    // Seven minutes is not one of the options, so nothing is checked and focus falls on the first
    // option.
    EXPECT_EQ(ch->checkedOption(), nullptr);
    EXPECT_TRUE(ch->option(0)->hasFocus());
}

TEST_F(Settings, TheLanguageChooserListsTheSystemThenEveryShippedLanguage)
{
    open();
    LanguageTile *tile = screen()->languageTile();
    EXPECT_EQ(tile->row()->value(), u"Automatic (system)"_qs);
    OptionChooser *ch = press<OptionChooser>(tile->row());
    ASSERT_TRUE(ch);
    EXPECT_TRUE(ch->isDialog());
    EXPECT_EQ(ch->title(), u"Language"_qs);
    EXPECT_EQ(labelsOf(*ch), (QStringList{u"Automatic (system)"_qs, u"Français"_qs, u"Nederlands"_qs, u"English"_qs,
                                          u"Deutsch"_qs, u"Español"_qs, u"Italiano"_qs, u"Português"_qs, u"Türkçe"_qs,
                                          u"Română"_qs, u"简体中文"_qs, u"Norsk bokmål"_qs}));
    QStringList names;
    for (int i = 0; i < ch->optionCount(); ++i)
        names << ch->option(i)->objectName();
    // The system option's object name carries an empty code. Every other option is "language-"
    // followed by its code, in the order availableLanguageCodes gives.
    EXPECT_EQ(names.first(), u"language-"_qs);
    // The regex "^" matches the start of each code, so the replacement puts the prefix in front of
    // every entry.
    EXPECT_EQ(names.mid(1), QStringList(availableLanguageCodes()).replaceInStrings(QRegularExpression(u"^"_qs), u"language-"_qs));
    EXPECT_EQ(indexOf(*ch, ch->checkedOption()), 0);

    QTest::mouseClick(ch->findChild<QAbstractButton *>(u"language-de"_qs), Qt::LeftButton);
    settle();
    EXPECT_EQ(rig.model->localeOverride(), u"de"_qs);
    // The row's title changes to German text right after the choice, without reopening the screen.
    EXPECT_EQ(tile->row()->title(), u"Sprache"_qs) << "the screen follows the language at once";
    EXPECT_EQ(tile->row()->value(), u"Deutsch"_qs);

    // The current language chosen again changes nothing.
    QSignalSpy notified(rig.model.get(), &AppModel::changed);
    ch = press<OptionChooser>(tile->row());
    EXPECT_EQ(ch->checkedOption()->objectName(), u"language-de"_qs);
    QTest::mouseClick(ch->checkedOption(), Qt::LeftButton);
    settle();
    EXPECT_EQ(notified.count(), 0);

    // The system choice removes the override.
    ch = press<OptionChooser>(tile->row());
    QTest::mouseClick(ch->option(0), Qt::LeftButton);
    settle();
    // The system choice removes both the model's override and the stored "locale" preference.
    EXPECT_EQ(rig.model->localeOverride(), std::nullopt);
    EXPECT_FALSE(rig.prefs.value(u"locale"_qs));
    EXPECT_EQ(tile->row()->value(), u"Automatic (system)"_qs);
}

TEST_F(Settings, AStoredLanguageNoTableServesCountsAsTheSystemChoice)
{
    rig.createVault();
    // "ja" is stored as an override, but the list has no such language, so the row shows the
    // system choice.
    rig.model->setLocaleOverride(u"ja"_qs);
    open(839, 560);
    LanguageTile *tile = screen()->languageTile();
    EXPECT_EQ(tile->row()->value(), u"Automatic (system)"_qs);
    OptionChooser *ch = press<OptionChooser>(tile->row());
    ASSERT_TRUE(ch);
    EXPECT_FALSE(ch->isDialog());
    // At 839×560 the chooser is a sheet, and with twelve options it fills the full 560 px height.
    EXPECT_EQ(ch->parentWidget()->height(), 560) << "the sheet of twelve languages takes the whole height";
    EXPECT_EQ(indexOf(*ch, ch->checkedOption()), 0);
    QTest::mouseClick(ch->option(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(rig.model->localeOverride(), u"ja"_qs) << "the system row, already current, changes nothing";
}

TEST_F(Settings, ThemeRowsAreRadioButtonsOfTheModelsMode)
{
    open();
    const auto rows = screen()->themeRows();
    EXPECT_EQ(rows[0]->title(), u"System"_qs);
    EXPECT_EQ(rows[1]->title(), u"Light"_qs);
    EXPECT_EQ(rows[2]->title(), u"Dark"_qs);
    EXPECT_TRUE(rows[0]->isChecked());
    QTest::mouseClick(rows[2], Qt::LeftButton);
    EXPECT_EQ(rig.model->themeMode(), AppThemeMode::dark);
    // The stored theme mode is 2 for Dark, the third of the System/Light/Dark rows.
    EXPECT_EQ(rig.prefs.intValue(u"themeMode"_qs), 2);
    QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(rows[2]);
    ASSERT_TRUE(a11y);
    EXPECT_EQ(a11y->role(), QAccessible::RadioButton);
    EXPECT_TRUE(a11y->state().checked);
    EXPECT_EQ(a11y->text(QAccessible::Name), u"Dark"_qs);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(rows[1])->state().checked);

    // A change made through the model and not through the rows also moves the checked radio
    // button.
    rig.model->setThemeMode(AppThemeMode::light); // from elsewhere: the rows follow
    EXPECT_TRUE(rows[1]->isChecked());
    EXPECT_FALSE(rows[2]->isChecked());
}

TEST_F(Settings, TheBiometricSwitchTurnsOnOnlyWhereAPromptGuardsTheCopy)
{
    struct Case {
        bool supported;
        bool storedOn;
        bool enabled;
        bool afterPress;
    };
    // The switch is enabled when the platform has a prompt, or when biometrics were switched on
    // before so they can be switched off. A press turns it on only where a prompt exists.
    const Case cases[] = {
        {false, false, false, false}, // a platform without a prompt: refused, nothing stored
        {false, true, true, false},   // switched on before: switching off stays possible
        {true, false, true, true},
        {true, true, true, false},
    };
    rig.createVault();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.supported) + std::to_string(c.storedOn));
        app.reset();
        rig.prompt.supported = c.supported;
        // The stored key is removed or left by hand for each case, so the rig starts with the
        // state an earlier run would have left.
        rig.backend->entries.remove(kBioVaultKey);
        rig.prefs.setValue(u"biometricsEnabled"_qs, c.storedOn);
        if (c.storedOn)
            rig.backend->entries.insert(kBioVaultKey, u"left by an earlier run"_qs);
        rig.start();
        rig.unlock();
        open();
        SettingsRow *r = row("settingsBiometrics");
        EXPECT_EQ(r->title(), u"Biometric unlock"_qs);
        EXPECT_EQ(r->isChecked(), c.storedOn);
        EXPECT_EQ(r->isEnabled(), c.enabled);
        QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(r);
        EXPECT_EQ(a11y->role(), QAccessible::CheckBox);
        EXPECT_EQ(a11y->state().checked, c.storedOn);

        QTest::mouseClick(r, Qt::LeftButton);
        // Switching is asynchronous, since turning it on goes through the prompt, so the test
        // waits for the model's flag.
        EXPECT_TRUE(spinUntil([&] { return rig.model->biometricsEnabled() == c.afterPress; }));
        settle();
        EXPECT_EQ(r->isChecked(), c.afterPress);
        // The stored copy exists only while the switch is on: turning it off also removes an entry
        // left by an earlier run.
        EXPECT_EQ(rig.backend->entries.contains(kBioVaultKey), c.afterPress);
        if (c.afterPress) {
            EXPECT_EQ(rig.backend->entries.value(kBioVaultKey).size(), 44);
        }
    }
}

TEST_F(Settings, TheAccountRowNamesTheAccountAndHowTheVaultStands)
{
    // No account: its name alone; a press opens the account page.
    open();
    SettingsRow *account = row("settingsAccountRow");
    EXPECT_EQ(account->title(), u"Account"_qs);
    EXPECT_EQ(account->subtitle(), QString());
    EXPECT_EQ(account->end(), SettingsRow::End::chevron);
    QTest::mouseClick(account, Qt::LeftButton);
    settle();
    EXPECT_TRUE(qobject_cast<AccountScreen *>(pages().top()));
    pages().popUntilFirst();
    // The app and the model are dropped and the vault file removed, so the linked vault below is
    // created from scratch.
    app.reset();
    rig.model.reset();
    QFile::remove(rig.vaultPath());

    // A linked vault: the address, and how its last synchronisation went.
    auto *cloud = new testing::FakeCloud;
    kit = testing::linkedVault(rig, *cloud);
    open();
    account = row("settingsAccountRow");
    EXPECT_EQ(account->title(), u"Signed in: "_qs + testing::kEmail);
    testing::runTask(rig.model->syncNow());
    EXPECT_EQ(account->subtitle(), u"Synced"_qs);
    // One failed item fetch turns the subtitle to the sync error text.
    cloud->scriptNext("GET", "/v1/vault/items", {500, R"({"error":{"code":"internal","message":"down"}})"});
    testing::runTask(rig.model->syncNow());
    EXPECT_EQ(account->subtitle(), u"Sync error"_qs);
    delete cloud;
    // With the service gone, the sync cannot reach it and the row shows the pending, offline
    // state.
    testing::runTask(rig.model->syncNow());
    EXPECT_EQ(account->subtitle(), u"Pending · offline"_qs);
}

TEST_F(Settings, TheUpdateRowStandsOnlyInABuildThatUpdatesItself)
{
    open();
    int checks = 0;
    bool fail = false;
    // A check that counts its calls and throws an IoError once fail is set.
    const auto check = [&](QWidget *) -> QCoro::Task<void> {
        ++checks;
        if (fail)
            throw IoError("feed unreachable");
        co_return;
    };
    SettingsGroup *about = screen()->group(SettingsScreen::about);
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        screen()->setBuildFacts({u"1.4.0 · b7k2q"_qs, enabled, check});
        EXPECT_EQ(row("aboutApp")->subtitle(), u"Version 1.4.0 · b7k2q"_qs);
        SettingsRow *update = row("updateMenuCheck");
        EXPECT_EQ(update->isVisibleTo(about), enabled);
        // Without it the about row is followed directly by the links.
        std::vector<QWidget *> shown;
        for (QWidget *w : about->card()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->isVisibleTo(about) && about->card()->layout()->indexOf(w) >= 0)
                shown.push_back(w);
        std::sort(shown.begin(), shown.end(), [&](QWidget *a, QWidget *b) {
            return about->card()->layout()->indexOf(a) < about->card()->layout()->indexOf(b);
        });
        // With the update row there are five rows (about, update, privacy, terms, support) and
        // four dividers, so 9. Without it there are four rows and three dividers, so 7. Index 2 is
        // therefore the row right after the first divider.
        ASSERT_EQ(shown.size(), enabled ? 9u : 7u) << "rows with a divider between each two";
        EXPECT_EQ(shown[0], row("aboutApp"));
        EXPECT_EQ(shown[2], enabled ? static_cast<QWidget *>(update) : row("settingsPrivacy"));
        if (enabled) {
            EXPECT_EQ(update->title(), u"Check for Updates…"_qs);
            EXPECT_EQ(update->subtitle(), u"Installed version: 1.4.0 · b7k2q"_qs);
            EXPECT_EQ(update->end(), SettingsRow::End::chevron);
            // A check that fails is logged by its type and leaves the screen as it was.
            fail = true;
            LogCapture log;
            QTest::mouseClick(update, Qt::LeftButton);
            settle();
            EXPECT_EQ(checks, 1);
            // The log names the exception type but not its message, and the screen shows no
            // message for the failure.
            EXPECT_TRUE(log.containsText("update check from the settings failed: IoError"));
            EXPECT_FALSE(log.containsText("feed unreachable"));
            EXPECT_EQ(message(), QString());
        }
    }
}

TEST_F(Settings, ValueTextsKeepTheFontTheirRowAsksFor)
{
    open();
    // The numbers of the choice rows line up in the monospace face; a language's name is
    // prose and stays in the body face, also after a language change repolishes the rows.
    const struct {
        SettingsRow *row;
        QString family;
    } cases[] = {
        {row("settingsAutoLock"), kFamilyMono},
        {row("settingsClipboard"), kFamilyMono},
        {row("settingsRevealDuration"), kFamilyMono},
        {screen()->languageTile()->row(), kFamilyBody},
    };
    // The same checks run before and after a language change, because the change restyles the
    // rows.
    for (const bool relanguaged : {false, true}) {
        if (relanguaged) {
            rig.model->setLocaleOverride(u"de"_qs);
            settle();
        }
        for (const auto &c : cases) {
            SCOPED_TRACE(c.row->objectName().toStdString() + (relanguaged ? " (de)" : ""));
            ASSERT_TRUE(c.row->valueLabel());
            EXPECT_EQ(c.row->valueLabel()->font().family(), c.family);
        }
    }
    // Puts the language back to the system choice at the end.
    rig.model->setLocaleOverride(std::nullopt);
    settle();
}

TEST_F(Settings, TheUpdateRowFollowsTheControllerInstalledAboveIt)
{
    // A directly distributed build that no other controller in this process describes.
    AppBuildInfo build;
    build.version = u"9.8.7"_qs;
    build.platform = u"linux"_qs;
    build.buildToken = u"zq4"_qs;
    UpdateControllerOptions options;
    options.build = build;
    UpdateController controller(std::move(options));
    // Installs a controller describing a directly distributed build. The update row reads its
    // version and build token.
    UpdateHost::installController(qApp, &controller);
    // Destroyed before the controller declared above it, so the controller is uninstalled from the
    // app before it is destroyed, on any exit from the test.
    struct Uninstall {
        ~Uninstall() { UpdateHost::installController(qApp, nullptr); }
    } uninstall;
    open();
    SettingsRow *update = row("updateMenuCheck");
    EXPECT_TRUE(update->isVisibleTo(screen()->group(SettingsScreen::about)));
    EXPECT_EQ(update->subtitle(), u"Installed version: 9.8.7 · zq4"_qs);
    EXPECT_EQ(row("aboutApp")->subtitle(), u"Version 9.8.7 · zq4"_qs);
}

TEST_F(Settings, TheImportAndExportRowsRunTheirActions)
{
    open();
    SettingsGroup *data = screen()->group(SettingsScreen::data);
    std::vector<QWidget *> views;
    // Both actions record the view they were run with. Below, a click on one row and Return on the
    // other both run with the settings screen.
    screen()->setDataActions({[&](QWidget *v) { views.push_back(v); }, [&](QWidget *v) { views.push_back(v); }});
    SettingsRow *import = row("settingsImport");
    SettingsRow *exportRow = row("settingsExport");
    EXPECT_TRUE(import->isVisibleTo(data));
    EXPECT_EQ(import->title(), u"Import passwords"_qs);
    EXPECT_EQ(exportRow->title(), u"Export the encrypted vault"_qs);
    EXPECT_EQ(exportRow->subtitle(), u".cvx file protected by an export passphrase"_qs);
    QTest::mouseClick(import, Qt::LeftButton);
    exportRow->setFocus();
    QTest::keyClick(exportRow, Qt::Key_Return);
    EXPECT_EQ(views, (std::vector<QWidget *>{screen(), screen()}));

    // Without data actions, the import row is hidden while the paper vault row stays.
    screen()->setDataActions({});
    EXPECT_FALSE(import->isVisibleTo(data));
    EXPECT_TRUE(row("paperVault")->isVisibleTo(data));
}

TEST_F(Settings, TheAboutGroupEndsInTheThreeLinksOut)
{
    std::vector<QUrl> opened;
    bool answer = false;
    // Records every link asked for and answers false, as if the link could not be opened.
    installLinkOpener([&](QUrl link) -> QCoro::Task<bool> {
        opened.push_back(link);
        co_return answer;
    });
    open();
    EXPECT_EQ(row("aboutApp")->title(), u"Corvane"_qs);
    for (const char *name : {"settingsPrivacy", "settingsTerms", "settingsSupport"})
        EXPECT_EQ(row(name)->end(), SettingsRow::End::external);
    // A click, Return and Space each open the row's link, in the order privacy, terms, support.
    QTest::mouseClick(row("settingsPrivacy"), Qt::LeftButton);
    row("settingsTerms")->setFocus();
    QTest::keyClick(row("settingsTerms"), Qt::Key_Return);
    QTest::keyClick(row("settingsSupport"), Qt::Key_Space);
    settle();
    const CorvaneLinks &links = CorvaneLinks::get();
    EXPECT_EQ(opened, (std::vector<QUrl>{links.privacy, links.terms, links.support}));
    EXPECT_EQ(message(), QString()) << "a link that cannot open shows nothing";
    // The test's link opener is removed so later tests do not use it.
    detail::resetLinkOpenerForTesting();
}

TEST_F(Settings, GroupsComeInOrderUnderTheirCapitalisedHeadings)
{
    open();
    QStringList headings;
    int lastTop = -1;
    // Hidden groups are skipped. Each visible group must lie strictly below the previous one.
    for (int g = 0; g < SettingsScreen::kGroups; ++g) {
        settings::SettingsGroup *group = screen()->group(SettingsScreen::Group(g));
        if (!group->isVisible())
            continue;
        EXPECT_GT(group->y(), lastTop);
        lastTop = group->y();
        headings << group->heading()->text();
    }
    EXPECT_EQ(headings.first(), u"SECURITY"_qs);
    EXPECT_TRUE(headings.contains(u"THEME"_qs));
    EXPECT_TRUE(headings.contains(u"LANGUAGE"_qs));
    EXPECT_TRUE(headings.contains(u"DATA"_qs));
    EXPECT_EQ(headings.last(), u"ABOUT"_qs);
    EXPECT_EQ(screen()->topBar()->title(), u"Settings"_qs);
}

TEST_F(Settings, TheKeyboardAloneReachesEveryRowAndChooses)
{
    open();
    // Tab goes through every row of the section.
    const auto rows = screen()->findChildren<SettingsRow *>();
    row("settingsAutoLock")->setFocus(Qt::TabFocusReason);
    std::set<QWidget *> reached{QApplication::focusWidget()};
    // Two more Tab presses than there are rows, so the walk can pass every row once and still go
    // past the last.
    for (qsizetype i = 0; i < rows.size() + 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    // As in any group of radio buttons, Tab stops on the chosen theme and the arrows move on.
    for (SettingsRow *r : screen()->findChildren<SettingsRow *>()) {
        // Disabled, hidden and unchecked radio rows are not expected: Tab stops only on the
        // checked theme, and the arrows move within the group.
        if (r->isEnabled() && r->isVisibleTo(screen()) && !(r->isRadio() && !r->isChecked())) {
            EXPECT_TRUE(reached.count(r)) << r->objectName().toStdString();
        }
    }
    const auto themes = screen()->themeRows();
    themes[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(themes[0], Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), themes[1]);

    // Enter opens the chooser on the current value, Down moves, Enter chooses, focus returns.
    SettingsRow *autoLock = row("settingsAutoLock");
    autoLock->setFocus(Qt::TabFocusReason);
    // The current auto-lock value is 5 min, option 1. Enter opens the chooser with focus there.
    QTest::keyClick(autoLock, Qt::Key_Return);
    settle();
    OptionChooser *ch = chooser();
    ASSERT_TRUE(ch);
    EXPECT_EQ(QApplication::focusWidget(), ch->option(1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), ch->option(2));
    EXPECT_EQ(ch->checkedOption(), ch->option(1)) << "moving chooses nothing";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // Down moves focus only and stops on the last option (60 min), so the extra press changes
    // nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // stays on the last
    EXPECT_EQ(QApplication::focusWidget(), ch->option(3));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(rig.model->autoLockMinutes(), 60);
    EXPECT_EQ(QApplication::focusWidget(), autoLock);
}

TEST_F(Settings, LongTextsStayInsideTheRowsOfASmallWindow)
{
    rig.createVault();
    // German texts in a 720×560 window, so long labels are laid out in a small space.
    rig.model->setLocaleOverride(u"de"_qs);
    open(720, 560);
    const QWidget *viewport = screen()->scrollArea()->viewport();
    for (SettingsRow *r : screen()->findChildren<SettingsRow *>()) {
        if (!r->isVisibleTo(screen()))
            continue;
        SCOPED_TRACE(r->title().toStdString());
        const QRect inView(r->mapTo(viewport, QPoint(0, 0)), r->size());
        EXPECT_LE(inView.right(), viewport->width()) << "no row pushes past the window";
        // Every visible part of a row must lie inside the row's own rectangle.
        for (QWidget *part : r->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (part->isVisible()) {
                EXPECT_TRUE(r->rect().contains(part->geometry())) << part->metaObject()->className();
            }
        }
        // The language's name has a maximum width, so a long name cannot push the row wider.
        if (QLabel *value = r->valueLabel(); value && r == screen()->languageTile()->row()) {
            EXPECT_LE(value->width(), LanguageTile::kNameMaxWidth);
        }
    }
    // A subtitle that does not fit wraps instead of widening the row.
    const SettingsRow *paper = row("paperVault");
    // A subtitle label taller than one line of its font has wrapped.
    EXPECT_GT(paper->subtitleLabel()->height(), paper->subtitleLabel()->fontMetrics().height());
}

} // namespace
} // namespace corvane
