// The home shell: rail or bottom bar by width, sections made when first chosen and kept
// alive, a hidden health section that catches up when shown, the lock shortcuts and
// the lock button, and pointer presses anywhere in the window as activity for the idle lock.
#include "test_vault_screen_rig.h"

#include "l10n/current_localizations.h"
#include "ui/framework/page_stack.h"
#include "ui/screens/health_screen.h"
#include "ui/screens/home/shell.h"
#include "ui/screens/vault/vault_list_view.h"
#include "ui/screens/vault/vault_screen.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::UnlockedUi;

// The fixture makes a HomeShell on demand rather than in SetUp, so a test can pick the window
// size, and a loop can drop the root and call show again to get a fresh shell for each case.
class ShellTest : public ::testing::Test {
protected:
    // The shell gets the host as its parent and becomes the root page. Pending events are
    // processed so the layout chosen by width has run before any check; the default height is 700.
    void show(int width, int height = 700)
    {
        shell = new HomeShell(&u.host);
        u.host.pages().setRoot(shell);
        u.showActive(width, height);
        QCoreApplication::processEvents();
    }
    // Only the width changes; the current height is kept. Events are processed so the rail or bar
    // switch has happened before the caller reads visibility.
    void resize(int width)
    {
        u.host.resize(width, u.host.height());
        QCoreApplication::processEvents();
    }
    // Compares against locked alone, so any other state of the model counts as not locked.
    bool locked() { return u.model().state() == VaultState::locked; }

    // Supplies the host window, the model reached through model(), items added with add, and the
    // rig with its scheduler, clipboard and unlock.
    UnlockedUi u;
    // Points at the last shell made by show. It is null before the first show, and the fixture
    // never deletes it itself.
    HomeShell *shell = nullptr;
};

// Starting at 900 gives the rail. A search is typed and health is chosen. The width cases then
// cross the 600 boundary both ways, and in every one health stays selected. Finally the vault's
// search text must still be there.
TEST_F(ShellTest, RailFrom600WideBarBelowAndTheSectionsKeepTheirState)
{
    show(900);
    EXPECT_EQ(shell->selectedIndex(), HomeShell::vault);
    // This text has to survive the switch to health and four resizes; it is read back at the end.
    QTest::keyClicks(shell->vaultScreen()->searchField(), QStringLiteral("router"));
    QTest::mouseClick(shell->railDestination(HomeShell::health), Qt::LeftButton);
    EXPECT_EQ(shell->selectedIndex(), HomeShell::health);
    EXPECT_TRUE(shell->healthScreen()->isVisible());
    // Only the chosen section is visible; the vault stays alive but hidden.
    EXPECT_FALSE(shell->vaultScreen()->isVisible());

    struct Case {
        int width;
        bool rail;
    };
    // Each width flips the layout from the one before: 900 to 599 gives the bar, then 600 the
    // rail, 420 the bar and 1280 the rail again.
    for (const Case c : {Case{599, false}, Case{600, true}, Case{420, false}, Case{1280, true}}) {
        SCOPED_TRACE(c.width);
        resize(c.width);
        EXPECT_EQ(shell->railShown(), c.rail);
        EXPECT_EQ(shell->rail()->isVisible(), c.rail);
        // The lock button belongs with the rail, so in the bar layout it is expected to be hidden.
        EXPECT_EQ(shell->lockButton()->isVisible(), c.rail);
        EXPECT_EQ(shell->bottomBar()->isVisible(), !c.rail);
        EXPECT_EQ(shell->selectedIndex(), HomeShell::health);
        // Both destination sets keep the same checked entry, including the set that is hidden at
        // this width.
        EXPECT_TRUE(shell->barDestination(HomeShell::health)->isChecked());
        EXPECT_TRUE(shell->railDestination(HomeShell::health)->isChecked());
    }
    // At 420 the bar is the shown navigation, so the bar destination is the one clicked.
    resize(420);
    QTest::mouseClick(shell->barDestination(HomeShell::vault), Qt::LeftButton);
    EXPECT_EQ(shell->selectedIndex(), HomeShell::vault);
    EXPECT_EQ(shell->vaultScreen()->searchText(), QStringLiteral("router"));
    // The rail's label and the lock tooltip are checked in English, while the rail itself is
    // hidden.
    EXPECT_EQ(shell->railDestination(HomeShell::settings)->text(), QStringLiteral("Settings"));
    EXPECT_EQ(shell->lockButton()->toolTip(), QStringLiteral("Lock"));
}

// Only the vault is made with the shell; a section chosen later is made then and kept. The
// health section analyses nothing while hidden and, shown again, shows what a screen made
// afresh over the same items shows.
TEST_F(ShellTest, SectionsAreMadeWhenFirstChosenAndHiddenHealthCatchesUpWhenShown)
{
    // Bank, Forum and later Shop, Wiki and Blog share "hunter2", while Mail's password is unique.
    // The reused count is therefore 2 at first, 3 after Shop and Wiki are added and Forum deleted,
    // and 4 after Blog.
    u.add({ItemType::website, "Bank", {{"password", "hunter2"}}});
    // Forum's id is kept so the item can be deleted while health is hidden.
    const QString forum = u.add({ItemType::website, "Forum", {{"password", "hunter2"}}});
    u.add({ItemType::website, "Mail", {{"password", "x7#Qm!2vL9$pZr&4"}}});
    show(900);
    // Right after show, only the vault section exists.
    ASSERT_TRUE(shell->section(HomeShell::vault));
    for (const int s : {HomeShell::generator, HomeShell::health, HomeShell::settings})
        EXPECT_FALSE(shell->section(s)) << s;
    // Chosen by the keyboard, the new section takes its place in the tab order after the rail.
    shell->railDestination(HomeShell::health)->setFocus(Qt::TabFocusReason);
    // Space on the focused rail destination chooses health by keyboard. This is the first time
    // health is chosen, so it is made here.
    QTest::keyClick(shell->railDestination(HomeShell::health), Qt::Key_Space);
    ASSERT_TRUE(shell->healthScreen());
    EXPECT_TRUE(shell->healthScreen()->isVisible());
    shell->railDestination(HomeShell::settings)->setFocus(Qt::TabFocusReason);
    // Tab from the settings destination must land inside the health section. That shows the newly
    // made section was put into the tab chain after the rail.
    QTest::keyClick(shell->railDestination(HomeShell::settings), Qt::Key_Tab);
    EXPECT_TRUE(shell->healthScreen()->isAncestorOf(QApplication::focusWidget()));
    // Records each section's widget by its index, so the end of the test can check that none was
    // made again.
    std::array<QWidget *, HomeShell::kSections> made{};
    // Visiting every section makes generator and settings. Ending on vault leaves health hidden
    // for the edits that follow.
    for (const int s : {HomeShell::generator, HomeShell::health, HomeShell::settings, HomeShell::vault}) {
        shell->select(s);
        made[std::size_t(s)] = shell->section(s);
        ASSERT_TRUE(made[std::size_t(s)]) << s;
        EXPECT_TRUE(made[std::size_t(s)]->isVisible()) << s;
    }
    HealthScreen *health = shell->healthScreen();
    // Bank and Forum reuse one password.
    EXPECT_EQ(health->count(HealthScreen::reused), 2);
    // The baseline count of analyses, to show that the hidden changes add none.
    const int analyses = health->analyses();

    u.add({ItemType::website, "Shop", {{"password", "hunter2"}}});
    u.add({ItemType::website, "Wiki", {{"password", "hunter2"}}});
    // Deleting Forum leaves Bank, Shop and Wiki on the shared password.
    runTask(u.model().deleteItem(forum));
    // Two additions and a deletion happen while health is hidden, and none of them triggers an
    // analysis.
    EXPECT_EQ(health->analyses(), analyses) << "no analysis while hidden";

    QTest::mouseClick(shell->railDestination(HomeShell::health), Qt::LeftButton);
    // Showing health runs exactly one analysis, covering all three changes, not one per change.
    EXPECT_EQ(health->analyses(), analyses + 1);
    // A new screen over the same host analyses the current items from scratch. Matching each
    // entry's count and listed ids proves the catch-up gives the same result.
    const HealthScreen fresh(&u.host);
    for (int e = 0; e < HealthScreen::kEntries; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(health->count(HealthScreen::Entry(e)), fresh.count(HealthScreen::Entry(e)));
        EXPECT_EQ(health->listedIds(HealthScreen::Entry(e)), fresh.listedIds(HealthScreen::Entry(e)));
    }
    // Bank, Shop and Wiki.
    EXPECT_EQ(health->count(HealthScreen::reused), 3);
    EXPECT_EQ(health->allGoodLine()->isHidden(), fresh.allGoodLine()->isHidden());
    EXPECT_EQ(health->checkButton()->isEnabled(), fresh.checkButton()->isEnabled());

    // Shown, it follows each change at once.
    u.add({ItemType::website, "Blog", {{"password", "hunter2"}}});
    // Blog makes four, without reselecting the section.
    EXPECT_EQ(health->count(HealthScreen::reused), 4);
    // Every section pointer equals the one recorded earlier, so no section was rebuilt.
    for (int s = 0; s < HomeShell::kSections; ++s)
        EXPECT_EQ(shell->section(s), made[std::size_t(s)]) << "kept: " << s;
}

// Each case gets an unlocked vault and a fresh shell. L locks with Control or Meta alone,
// including a repeat and focus in a pushed page. Adding Shift or Alt, or using no modifier, does
// not lock.
TEST_F(ShellTest, ControlOrMetaLLocksFromAnywhereInTheWindow)
{
    struct Case {
        Qt::KeyboardModifiers mods;
        bool repeat;
        bool pagePushed;
        bool locks;
    };
    const Case cases[] = {
        {Qt::ControlModifier, false, false, true},
        {Qt::MetaModifier, false, false, true},
        {Qt::ControlModifier, true, false, true}, // a held key's repeats too
        {Qt::ControlModifier, false, true, true}, // typing in a page above the shell
        {Qt::ControlModifier | Qt::ShiftModifier, false, false, false},
        {Qt::ControlModifier | Qt::AltModifier, false, false, false},
        {Qt::AltModifier, false, false, false},
        {Qt::NoModifier, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mods));
        // The previous case may have locked the vault.
        if (locked())
            u.rig.unlock();
        // Clearing the root lets show build a new shell. shell is null only before the first case.
        if (shell)
            u.host.pages().setRoot(nullptr);
        show(900);
        QWidget *target = shell->vaultScreen()->searchField();
        // A page pushed over the shell takes focus, to check that the shortcut still reaches the
        // lock.
        if (c.pagePushed) {
            auto *field = new QLineEdit;
            auto pushed = u.host.pages().push(field);
            target = field;
        }
        target->setFocus();
        // Built by hand so the autorepeat flag of each case can be set. sendEvent delivers it
        // synchronously to the focused target.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_L, c.mods, QStringLiteral("l"), c.repeat);
        QApplication::sendEvent(target, &press);
        EXPECT_EQ(locked(), c.locks);
        // Removes any pushed page, so the next case starts with the root alone.
        u.host.pages().popUntilFirst();
    }
}

TEST_F(ShellTest, TheRailLockButtonLocks)
{
    // At 900 the rail, and with it the lock button, is shown.
    show(900);
    QTest::mouseClick(shell->lockButton(), Qt::LeftButton);
    EXPECT_TRUE(locked());
}

// With a one-minute auto-lock, each case waits 50 s, acts, then waits 30 s more. 80 s is past the
// minute, so the vault locks unless the action reset the idle time, leaving only 30 s.
TEST_F(ShellTest, PointerPressesAnywhereCountAsActivityKeysAndWheelDoNot)
{
    u.model().setAutoLockMinutes(1);
    u.rig.clipboard.text.clear();
    struct Case {
        const char *what;
        bool counts;
    };
    const Case cases[] = {{"press in the list", true},  {"press in a page above", true}, {"press on the bar", true},
                          {"key press", false},         {"wheel", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (locked())
            u.rig.unlock();
        if (shell)
            u.host.pages().setRoot(nullptr);
        // 500 is under 600, so this case gets the bottom bar it clicks; the others use 900.
        show(c.what == std::string_view("press on the bar") ? 500 : 900);
        u.model().markActivity(); // each case counts from here
        // 50 s is still under the minute, so nothing locks yet.
        u.rig.scheduler.advance(50s);
        const std::string what = c.what;
        if (what == "press in the list") {
            // A press at 20,20 in the empty list's viewport; no items were added.
            QTest::mouseClick(shell->vaultScreen()->list()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        } else if (what == "press in a page above") {
            auto *page = new QLineEdit;
            auto pushed = u.host.pages().push(page);
            QTest::mouseClick(page, Qt::LeftButton);
        } else if (what == "press on the bar") {
            // This press also switches the section to generator; what matters is that a pointer
            // press counts.
            QTest::mouseClick(shell->barDestination(HomeShell::generator), Qt::LeftButton);
        } else if (what == "key press") {
            QTest::keyClick(shell->vaultScreen()->searchField(), Qt::Key_A);
        } else {
            QWidget *vp = shell->vaultScreen()->list()->viewport();
            // One wheel notch down (an angle delta of -120) at the same spot in the list viewport,
            // sent directly to it.
            QWheelEvent wheel(QPointF(20, 20), vp->mapToGlobal(QPointF(20, 20)), {}, QPoint(0, -120), Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(vp, &wheel);
        }
        // 50 s + 30 s since the unlock: more than the minute unless the press counted.
        u.rig.scheduler.advance(30s);
        // An action that counts leaves the vault unlocked; one that does not lets it lock.
        EXPECT_EQ(locked(), !c.counts);
        u.host.pages().popUntilFirst();
    }
}

// Shop is the only item, so it is row 0. 50 s pass before the click and 30 s after it, which is 80
// s in total. The vault stays unlocked only because the press that opened the item also counted as
// activity.
TEST_F(ShellTest, APressOnAListEntryOpensItAndCountsAsActivity)
{
    const QString id = u.add({ItemType::website, "Shop"});
    u.model().setAutoLockMinutes(1);
    show(1280);
    u.rig.scheduler.advance(50s);
    VaultScreen *vault = shell->vaultScreen();
    // The test relies on the wide vault layout at 1280; the ASSERT stops it if that ever changes.
    ASSERT_TRUE(vault->wide());
    // The click lands in the centre of row 0, that is, on Shop.
    QTest::mouseClick(vault->list()->viewport(), Qt::LeftButton, {}, vault->list()->rowRect(0).center());
    EXPECT_EQ(vault->selectedId(), id);
    u.rig.scheduler.advance(30s);
    EXPECT_FALSE(locked());
}

// The first shell moves to generator. After the root is cleared, the new shell must start on
// vault, so the selection does not carry over between shells.
TEST_F(ShellTest, ANewShellStartsOnTheVault)
{
    show(900);
    shell->select(HomeShell::generator);
    u.host.pages().setRoot(nullptr);
    show(900);
    EXPECT_EQ(shell->selectedIndex(), HomeShell::vault);
    EXPECT_TRUE(shell->vaultScreen()->isVisible());
}

// Every language's section labels show whole in the rail at the smallest window (German's
// "Einstellungen" is wider than the rail's usual width), and the sections start right after
// the rail, so nothing of them hides under it.
TEST_F(ShellTest, RailLabelsShowWholeInEveryLanguageAt720By560)
{
    // 720 is at least 600, so the rail is shown for every locale.
    show(720, 560);
    for (const AppLocale &locale : AppLocalizations::supportedLocales()) {
        SCOPED_TRACE(locale.name().toStdString());
        // Installs each locale's strings; processing events lets the shell relabel and relayout.
        installAppLocalizations(lookupAppLocalizations(locale));
        QCoreApplication::processEvents();
        ASSERT_TRUE(shell->railShown());
        // The rail may widen past kRailWidth for long labels, but it never gets narrower.
        EXPECT_GE(shell->railWidth(), HomeShell::kRailWidth);
        for (int i = 0; i < HomeShell::kSections; ++i) {
            NavDestination *d = shell->railDestination(i);
            // Every destination spans the full rail width.
            EXPECT_EQ(d->width(), shell->railWidth());
            // Both label fonts are measured, because the selected one may set the same text wider.
            for (const bool selected : {false, true})
                EXPECT_LE(QFontMetrics(NavDestination::labelFont(selected)).horizontalAdvance(d->text()), d->labelRoom())
                    << d->text().toStdString();
        }
        // The vault section starts one pixel past the rail and fills the rest of the 720-pixel
        // width.
        EXPECT_EQ(shell->section(HomeShell::vault)->mapTo(shell, QPoint()).x(), shell->railWidth() + 1);
        EXPECT_EQ(shell->section(HomeShell::vault)->width(), 720 - shell->railWidth() - 1);
    }
    // English is restored for later tests. The rail must shrink back to kRailWidth, proving that
    // the widening follows the labels.
    installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"en")));
    EXPECT_EQ(shell->railWidth(), HomeShell::kRailWidth) << "the English labels fit the usual width";
}

} // namespace
} // namespace corvane
