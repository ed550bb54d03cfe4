// What a screen reader reads of the window, the onboarding, unlock and settings screens, the
// dialogs and choosers, and the import review: one table per screen of the objects it must
// find (name, role, value), walked over QAccessible as a screen reader walks it, with the
// checks every screen shares (every control named with a fitting role, one focused object
// and it a control, Tab resting on controls only, hidden secrets nowhere in the tree).
#include "accessibility_walk.h"
#include "import_rig.h"
#include "test_onboarding_rig.h"
#include "test_settings_rig.h"

#include "support/accessibility_on.h"
#include "ui/framework/text_field.h"
#include "ui/screens/create_vault_screen.h"
#include "ui/screens/recover_screen.h"
#include "ui/screens/recovery_kit_screen.h"
#include "ui/screens/unlock_screen.h"
#include "ui/screens/welcome_screen.h"
#include "ui/widgets/breach_badge.h"
#include "ui/widgets/qr_view.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>

namespace corvane {
namespace {

using testing::AccessibleNode;
using testing::accessibleTree;
using testing::accessibleValue;
using testing::findAccessible;
using testing::kPassword;
using testing::kStrong;
using testing::spinUntil;
using testing::texts;

// One object a screen must offer: found by name (and role), with its value or description.
struct Expect {
    QString name;
    QAccessible::Role role;
    QString value = {};       // accessibleValue(), when given
    QString description = {}; // when given
};

void expectTable(const std::vector<AccessibleNode> &nodes, const std::vector<Expect> &table)
{
    for (const Expect &e : table) {
        QAccessibleInterface *iface = findAccessible(nodes, e.name, e.role);
        ASSERT_NE(iface, nullptr) << e.name.toStdString() << " as " << testing::roleName(e.role).toStdString();
        if (!e.value.isEmpty()) {
            EXPECT_EQ(accessibleValue(iface), e.value) << e.name.toStdString();
        }
        if (!e.description.isEmpty()) {
            EXPECT_EQ(iface->text(QAccessible::Description), e.description) << e.name.toStdString();
        }
    }
}

// What every screen holds to: named controls of fitting roles, the focus on one control (and
// on its current part, for a painted list), no container reading as focused.
void expectSound(const std::vector<AccessibleNode> &nodes)
{
    EXPECT_EQ(testing::unnamedControls(nodes), QStringList());
    EXPECT_EQ(testing::emptyTexts(nodes), QStringList());
    const QStringList focused = testing::focusedNodes(nodes);
    ASSERT_GE(focused.size(), 1);
    ASSERT_LE(focused.size(), 2) << focused.join(u'\n').toStdString();
    if (focused.size() == 2) {
        EXPECT_TRUE(focused[1].startsWith(focused[0] + u'/')) << focused.join(u'\n').toStdString();
    }
    const AccessibleNode *n = nullptr;
    for (const AccessibleNode &node : nodes)
        if (node.iface->state().focused && !n)
            n = &node;
    EXPECT_TRUE(testing::isControl(n->iface) && !testing::isVagueRole(n->iface->role())) << n->path.toStdString();
    for (const AccessibleNode &node : nodes)
        EXPECT_NE(node.iface->role(), QAccessible::Border) << node.path.toStdString() << ": reads as a window frame";
}

// The widgets Tab stops on, `presses` times from the focus in `window`, that are no control a
// user sees: a scroll area, a page, a plain container.
QStringList blindTabStops(QWidget *window, int presses)
{
    QStringList blind;
    for (int i = 0; i < presses; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        QWidget *w = QApplication::focusWidget();
        if (!w)
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        if (qobject_cast<QAbstractScrollArea *>(w) || !iface || testing::isVagueRole(iface->role()))
            blind << QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName();
    }
    return blind;
}

// The events assistive technology hears while a test listens.
struct Heard {
    QAccessible::Event type;
    QObject *object;
    QString name;
};
std::vector<Heard> &heard()
{
    static std::vector<Heard> events;
    return events;
}

class Listening {
public:
    Listening()
    {
        heard().clear();
        on = testing::accessibilityOnForTests();
        QAccessible::installUpdateHandler([](QAccessibleEvent *e) {
            if (e->type() == QAccessible::ObjectShow || e->type() == QAccessible::Focus)
                heard().push_back({e->type(), e->object(), e->accessibleInterface()->text(QAccessible::Name)});
        });
    }
    ~Listening() { QAccessible::installUpdateHandler(nullptr); }
    // Whether `object` was announced (shown anew) with `name`.
    static bool announced(QObject *object, const QString &name)
    {
        return std::any_of(heard().begin(), heard().end(),
                           [&](const Heard &h) { return h.type == QAccessible::ObjectShow && h.object == object && h.name == name; });
    }
    // The names of the objects that took the focus, in turn.
    static QStringList focusMoves()
    {
        QStringList out;
        for (const Heard &h : heard())
            if (h.type == QAccessible::Focus)
                out << h.name;
        return out;
    }
    bool on = false;
};

// The form's error is told with its field (the field's description) and in its error line, a
// notification that was announced.
void expectErrorTold(const std::vector<AccessibleNode> &nodes, const QString &field, QLabel *line, const QString &error)
{
    expectTable(nodes, {{field, QAccessible::EditableText, {}, error}, {error, QAccessible::Notification}});
    EXPECT_TRUE(Listening::announced(line, error)) << error.toStdString();
}

// ---- the window, welcome, creation, kit and unlock ----

class ScreensRead : public testing::OnboardingTest {
protected:
    std::vector<AccessibleNode> tree() { return accessibleTree(app.get()); }
};

TEST_F(ScreensRead, TheWindowIsANamedFrameAndWelcomeStartsOnItsFirstButton)
{
    show();
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(app.get());
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), u"Corvane"_qs);

    const auto nodes = tree();
    expectSound(nodes);
    expectTable(nodes, {
                           {texts().appName(), QAccessible::Heading}, // shown in capitals, read as a word
                           {texts().welcomeTitle(), QAccessible::Heading},
                           {texts().welcomeCreate(), QAccessible::Button},
                           {texts().welcomeRestore(), QAccessible::Button},
                       });
    EXPECT_EQ(QApplication::focusWidget(), rootAs<WelcomeScreen>()->createButton());
    EXPECT_EQ(blindTabStops(app.get(), 4), QStringList());
}

TEST_F(ScreensRead, CreationTiesItsErrorToTheFieldAnnouncesItAndNeverReadsThePassword)
{
    show();
    QTest::mouseClick(rootAs<WelcomeScreen>()->createButton(), Qt::LeftButton);
    auto *create = topAs<CreateVaultScreen>();
    ASSERT_TRUE(create);
    Listening listening;
    ASSERT_TRUE(listening.on);
    QTest::keyClicks(create->passwordField(), kStrong);
    QTest::keyClicks(create->confirmField(), u"Tide-Lantern"_qs);
    QTest::keyClick(create->confirmField(), Qt::Key_Return);

    const auto nodes = tree();
    expectSound(nodes);
    const QString mismatch = texts().createMasterMismatch();
    expectTable(nodes, {
                           {texts().createTitle(), QAccessible::Heading},
                           {texts().back(), QAccessible::Button},
                           {texts().createMasterLabel(), QAccessible::EditableText},
                           {texts().breachChecking(), QAccessible::Notification},
                           {texts().createButton(), QAccessible::Button},
                       });
    expectErrorTold(nodes, texts().createMasterConfirm(), create->findChild<QLabel *>(u"createError"_qs), mismatch);
    // The badge reads beside the gauge, before the confirmation, though it was made last.
    EXPECT_LT(testing::readingIndex(nodes, texts().breachChecking()), testing::readingIndex(nodes, texts().createMasterConfirm()));
    const QString said = testing::treeText(nodes);
    EXPECT_FALSE(said.contains(kStrong));
    EXPECT_FALSE(said.contains(u"Tide-Lantern"_qs));

    // The same error again is announced again; a different one moves to its own field.
    heard().clear();
    QTest::keyClick(create->confirmField(), Qt::Key_Return);
    EXPECT_TRUE(Listening::announced(create->findChild<QLabel *>(u"createError"_qs), mismatch));
    create->confirmField()->clear();
    create->passwordField()->clear();
    QTest::keyClicks(create->passwordField(), u"short"_qs);
    QTest::keyClicks(create->confirmField(), u"short"_qs);
    QTest::keyClick(create->confirmField(), Qt::Key_Return);
    EXPECT_EQ(create->passwordField()->accessibleDescription(), texts().createMasterTooWeak());
    EXPECT_EQ(create->confirmField()->accessibleDescription(), QString());
    EXPECT_EQ(blindTabStops(app.get(), 6), QStringList());
}

TEST_F(ScreensRead, TheKitReadsTheKeyAsOneTextAndItsCodeAsANamedImage)
{
    const QString kit = rig.createVault();
    show();
    auto shown = pages().push(new RecoveryKitScreen(kit));
    auto *page = topAs<RecoveryKitScreen>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(spinUntil([&] { return page->qrView() && page->qrView()->isVisible(); }));

    const auto nodes = tree();
    expectSound(nodes);
    expectTable(nodes, {
                           {texts().recoveryKitTitle(), QAccessible::Heading},
                           {kit, QAccessible::StaticText},
                           {texts().recoveryKitQrHint(), QAccessible::Graphic},
                           {texts().recoveryKitPrint(), QAccessible::Button},
                           {texts().recoveryKitConfirm(), QAccessible::Button},
                       });
    for (const QString &group : kit.split(u'-'))
        EXPECT_EQ(findAccessible(nodes, group), nullptr) << "a fragment of the key read alone: " << group.toStdString();
    // The code's content (the recovery link) is not its name.
    EXPECT_FALSE(testing::treeText(nodes).contains(page->qrText()));
    // The first control has the focus; Tab goes round the two buttons only.
    EXPECT_EQ(QApplication::focusWidget(), page->printButton());
    EXPECT_EQ(blindTabStops(app.get(), 4), QStringList());
}

TEST_F(ScreensRead, UnlockReadsTheFieldInItsPlaceAndTiesAndAnnouncesAWrongPassword)
{
    rig.lockedVault();
    show();
    auto *screen = rootAs<UnlockScreen>();
    ASSERT_TRUE(screen);
    Listening listening;
    QTest::keyClicks(screen->passwordField(), u"not the password"_qs);
    QTest::keyClick(screen->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));

    const auto nodes = tree();
    expectSound(nodes);
    const QString wrong = texts().unlockWrongPassword();
    expectTable(nodes, {{texts().unlockTitle(), QAccessible::Heading}, {texts().unlockButton(), QAccessible::Button}});
    expectErrorTold(nodes, texts().masterPasswordHint(), screen->statusLabel(), wrong);
    // Drawn one level up to shake unclipped, the field is still read between the subtitle and
    // the button, not after the status line.
    EXPECT_LT(testing::readingIndex(nodes, texts().masterPasswordHint()), testing::readingIndex(nodes, texts().unlockButton()));
    EXPECT_EQ(findAccessible(nodes, texts().masterPasswordHint())->state().focused, true);
    const QString said = testing::treeText(nodes);
    EXPECT_FALSE(said.contains(u"not the password"_qs));
    EXPECT_FALSE(said.contains(kPassword));
    EXPECT_EQ(blindTabStops(app.get(), 4), QStringList());
}

TEST_F(ScreensRead, RecoveryTiesAMalformedKitToTheKitFieldAndAnnouncesIt)
{
    rig.lockedVault();
    show();
    auto shown = pages().push(new RecoverScreen);
    auto *screen = topAs<RecoverScreen>();
    ASSERT_TRUE(screen);
    Listening listening;
    QTest::keyClicks(screen->kitField(), u"ABCD-EFGH"_qs);
    QTest::keyClicks(screen->passwordField(), kStrong);
    QTest::keyClicks(screen->confirmField(), kStrong);
    QTest::keyClick(screen->confirmField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));

    const auto nodes = tree();
    expectSound(nodes);
    const QString format = texts().recoverKitFormat();
    expectTable(nodes, {{texts().recoverTitle(), QAccessible::Heading}});
    expectErrorTold(nodes, texts().recoverKitLabel(), screen->findChild<QLabel *>(u"recoverError"_qs), format);
    EXPECT_EQ(screen->confirmField()->accessibleDescription(), QString());
    EXPECT_FALSE(testing::treeText(nodes).contains(kStrong));
}

// ---- settings, its choosers and dialogs ----

class SettingsRead : public testing::SettingsTest {
protected:
    std::vector<AccessibleNode> tree() { return accessibleTree(app.get()); }
};

TEST_F(SettingsRead, GroupsAreHeadedRowsAreSingleControlsAndAToggleRunsTheRow)
{
    SettingsScreen &s = open();
    row("settingsAutoLock")->setFocus(Qt::TabFocusReason);
    const auto nodes = tree();
    expectSound(nodes);
    EXPECT_EQ(testing::namesOfRole(nodes, QAccessible::Heading),
              QStringList({texts().settingsTitle(), texts().settingsSecurity(), texts().settingsAccount(), texts().settingsTheme(),
                           texts().settingsLanguage(), texts().settingsData(), texts().settingsAbout()}));
    expectTable(nodes, {
                           {texts().settingsSecurity(), QAccessible::Grouping},
                           {texts().settingsAutoLock(), QAccessible::Button, {}, texts().settingsAutoLockValue(5)},
                           {texts().settingsBiometrics(), QAccessible::CheckBox},
                           {texts().themeDark(), QAccessible::RadioButton},
                           {texts().settingsImport(), QAccessible::Button, {}, texts().settingsImportSub()},
                       });
    EXPECT_GE(testing::namesOfRole(nodes, QAccessible::Separator).size(), 10) << "the dividers between rows";
    // A row is one control: its title and value are not read again as labels inside it.
    QAccessibleInterface *autoLock = findAccessible(nodes, texts().settingsAutoLock(), QAccessible::Button);
    EXPECT_EQ(autoLock->childCount(), 0);

    // Toggling a theme row from a screen reader runs it as a press does: the theme changes
    // (Qt's own toggle would only tick the row and leave the setting).
    QAccessibleInterface *dark = findAccessible(nodes, texts().themeDark(), QAccessible::RadioButton);
    ASSERT_EQ(dark->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
    dark->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    settle();
    EXPECT_EQ(rig.model->themeMode(), AppThemeMode::dark);
    EXPECT_TRUE(dark->state().checked);
    EXPECT_EQ(blindTabStops(app.get(), 12), QStringList());
    (void)s;
}

// A chooser, as a dialog or as a sheet, and a form dialog: a modal dialog named by its title,
// its heading read before its options, and the page behind out of reach.
TEST_F(SettingsRead, ChoosersAndDialogsAreModalDialogsOverAnUnreachablePage)
{
    struct Case {
        int width;
        bool headed; // the dialog form shows its title; the sheet does not
    };
    for (const Case c : {Case{1280, true}, Case{800, false}}) {
        SCOPED_TRACE(c.width);
        open(c.width, 720);
        ASSERT_TRUE(press<settings::OptionChooser>(row("settingsAutoLock")));
        const auto nodes = tree();
        expectSound(nodes);
        QAccessibleInterface *dialog = findAccessible(nodes, texts().settingsAutoLock(), QAccessible::Dialog);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->state().modal);
        EXPECT_EQ(findAccessible(nodes, texts().settingsClipboard()), nullptr) << "the page behind is out of reach";
        QAccessibleInterface *current = findAccessible(nodes, texts().settingsAutoLockValue(5), QAccessible::RadioButton);
        ASSERT_NE(current, nullptr);
        EXPECT_TRUE(current->state().checked);
        EXPECT_TRUE(current->state().focused);
        const int heading = testing::readingIndex(nodes, texts().settingsAutoLock(), QAccessible::Heading);
        EXPECT_EQ(heading >= 0, c.headed);
        EXPECT_LT(heading, testing::readingIndex(nodes, texts().settingsAutoLockValue(1))) << "the title is read first";
        // Dismissed, the page is back in the tree and the row has the focus again, at once:
        // a reader hears no other control on the way.
        Listening listening;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        EXPECT_EQ(Listening::focusMoves(), QStringList{texts().settingsAutoLock()});
        const auto after = tree();
        EXPECT_NE(findAccessible(after, texts().settingsClipboard()), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), row("settingsAutoLock"));
        app.reset(); // the next case opens a window of its width over the same vault
    }

    open();
    ASSERT_TRUE(press<FormDialog>(row("settingsChangeMaster")));
    const auto nodes = tree();
    expectSound(nodes);
    expectTable(nodes, {
                           {texts().settingsChangeMaster(), QAccessible::Dialog},
                           {texts().changeMasterCurrent(), QAccessible::EditableText},
                           {texts().cancel(), QAccessible::Button},
                           {texts().save(), QAccessible::Button},
                       });
    EXPECT_TRUE(findAccessible(nodes, texts().changeMasterCurrent())->state().focused);
}

// ---- the import review ----

ImportResult reviewSample()
{
    ImportResult r;
    r.format = ImportFormat::chrome;
    r.candidates = {
        testing::candidate(u"a"_qs, ItemType::website, u"Forge"_qs,
                           {{"url", "https://forge.example"}, {"username", "ana"}, {"password", "forge-secret-1"}}),
        testing::candidate(u"b"_qs, ItemType::website, u"Mail"_qs, {{"username", "bo"}, {"password", "mail-secret-2"}}),
        testing::candidate(u"c"_qs, ItemType::apiToken, u"Deploy"_qs, {{"token", "token-secret-3"}}),
    };
    return r;
}

TEST(ImportReviewRead, RowsOfferImportAndToggleTellTheirStateAndNeverTheSecrets)
{
    testing::ImportRig rig;
    rig.showActive(900, 700);
    ImportScreen *s = rig.review(reviewSample(), u"passwords.csv"_qs);
    ImportGroupCard *sites = s->cards()[0];
    sites->rows()->setFocus(Qt::TabFocusReason);
    const QString group = texts().categoryWeb() + u" · 2"_qs;
    const QString forge = u"Forge, https://forge.example · ana"_qs;

    auto nodes = accessibleTree(&rig.host);
    expectSound(nodes);
    expectTable(nodes, {
                           {texts().importTitle(), QAccessible::Heading},
                           {group, QAccessible::Grouping},
                           {group, QAccessible::CheckBox},
                           {group, QAccessible::List},
                           {forge, QAccessible::ListItem},
                           {u"Mail, bo"_qs, QAccessible::ListItem},
                           // Named by its label, valued by the type chosen (Qt names it by its value).
                           {texts().importAs(), QAccessible::ComboBox, texts().categoryWeb()},
                       });
    QAccessibleInterface *box = findAccessible(nodes, texts().importAs(), QAccessible::ComboBox);
    EXPECT_EQ(testing::labelsOf(box), QStringList{texts().importAs()});
    EXPECT_TRUE(box->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    for (const char *secret : {"forge-secret-1", "mail-secret-2", "token-secret-3"})
        EXPECT_FALSE(testing::treeText(nodes).contains(QString::fromLatin1(secret))) << secret;

    // A row: ticked while selected, focused while current; its toggle unticks it, its press
    // ("Import this item") imports it.
    QAccessibleInterface *row = findAccessible(nodes, forge, QAccessible::ListItem);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->state().checkable);
    EXPECT_TRUE(row->state().checked);
    EXPECT_FALSE(row->state().disabled);
    EXPECT_TRUE(row->state().focused);
    QAccessibleActionInterface *actions = row->actionInterface();
    EXPECT_EQ(actions->actionNames(), QStringList({QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()}));
    EXPECT_EQ(actions->localizedActionDescription(QAccessibleActionInterface::pressAction()), texts().importOne());
    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(row->state().checked);
    EXPECT_FALSE(s->review()->selected(0));
    actions->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(spinUntil([&] { return s->review()->done(0); }));
    // Imported: ticked for good (as its group's box counts it), nothing more to do with it.
    EXPECT_TRUE(row->state().checked);
    EXPECT_FALSE(row->state().checkable);
    EXPECT_TRUE(row->state().disabled);
    EXPECT_EQ(actions->actionNames(), QStringList());
    EXPECT_EQ(rig.model().items().size(), 1u);

    // The focus leaves the list: no row reads as focused any more.
    s->actionButton()->setFocus(Qt::TabFocusReason);
    nodes = accessibleTree(&rig.host);
    EXPECT_FALSE(findAccessible(nodes, forge, QAccessible::ListItem)->state().focused);
    EXPECT_EQ(testing::focusedNodes(nodes).size(), 1);
}

// The names of the controls Tab reaches, `presses` times from the focus.
QStringList tabStops(QWidget *window, int presses)
{
    QStringList out;
    for (int i = 0; i < presses; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        QWidget *w = QApplication::focusWidget();
        out << (w ? QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name) : QString());
    }
    return out;
}

TEST(ImportReviewRead, TabFollowsTheReadingOrderAndTheFocusComesBackToTheButtonOnceImported)
{
    testing::ImportRig rig;
    rig.showActive(900, 700);
    ImportScreen *s = rig.review(reviewSample(), u"passwords.csv"_qs);
    const QString sites = texts().categoryWeb() + u" · 2"_qs;
    const QString tokens = texts().categoryToken() + u" · 1"_qs;
    // The page opens on the way back; the button under the rows comes after them.
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), texts().back());
    const QString action = texts().importSelectedAction(3);
    EXPECT_EQ(tabStops(rig.host.window(), 8), QStringList({sites, texts().importAs(), sites, tokens, texts().importAs(), tokens, action,
                                                           texts().back()}));

    // Pressed from the keyboard, the button is disabled while the items are saved; the focus
    // is back on it (now Close) when they are.
    tabStops(rig.host.window(), 7);
    ASSERT_EQ(QApplication::focusWidget(), s->actionButton());
    QTest::keyClick(s->actionButton(), Qt::Key_Space);
    for (int i = 0; i < 3; ++i) { // each save, then the pause after it
        ASSERT_TRUE(spinUntil([&] { return s->review()->done(i); }));
        rig.rig.scheduler.advance(std::chrono::milliseconds(60));
    }
    ASSERT_TRUE(spinUntil([&] { return !s->review()->bulkBusy(); }));
    EXPECT_EQ(s->actionButton()->text(), texts().close());
    EXPECT_EQ(QApplication::focusWidget(), s->actionButton());
}

} // namespace
} // namespace corvane
