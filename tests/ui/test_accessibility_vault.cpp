// What a screen reader reads of the vault screens and their widgets: the item detail, the item
// editor, the vault list with its rail and chips, the generator and the health section, each
// walked as assistive technology walks the window. Every control has a name and a role that
// says what it does, the values on screen are readable, states (checked, selected, focused)
// follow the screen, and a hidden secret is in no text of the tree.
#include "accessibility_walk.h"
#include "item_screens_rig.h"
#include "support/accessibility_on.h"
#include "support/fake_breaches.h"

#include "core/passwords/totp.h"
#include "l10n/current_localizations.h"
#include "ui/screens/generator_screen.h"
#include "ui/screens/health_screen.h"
#include "ui/screens/home/shell.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/vault/field_editor.h"
#include "ui/screens/vault/item_detail.h"
#include "ui/screens/vault/item_detail_screen.h"
#include "ui/screens/vault/item_edit.h"
#include "ui/screens/vault/seed_phrase_row.h"
#include "ui/screens/vault/vault_list_view.h"
#include "ui/screens/vault/vault_screen.h"
#include "ui/widgets/strength_gauge.h"

#include <QAbstractScrollArea>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::AccessibleNode;
using testing::accessibleTree;
using testing::accessibleValue;
using testing::ScreenRig;

const QString kMask = QString(12, QChar(0x2022));
const QString kPassword = QStringLiteral("hunter2-Secret!");
const QString kTotpSecret = QStringLiteral("JBSWY3DPEHPK3PXP");

// One object a screen must show assistive technology: found by name and role (and by its
// description, where several share a name), with what it must say and be.
struct Expected {
    QString name;
    QAccessible::Role role;
    QString description = {};          // empty: any
    std::optional<QString> value = {}; // through the value or text interface, else the Value text
    std::optional<bool> checked = {};
    std::optional<bool> masked = {};   // a protected text (passwordEdit)
    std::optional<bool> selected = {};
};

QString describe(const std::vector<AccessibleNode> &nodes)
{
    QStringList lines;
    for (const AccessibleNode &n : nodes)
        lines << QString(n.depth * 2, QLatin1Char(' ')) + n.path.section(QLatin1Char('/'), -1) + QStringLiteral(" d='")
                     + n.iface->text(QAccessible::Description) + QStringLiteral("' v='") + accessibleValue(n.iface) + QLatin1Char('\'');
    return lines.join(QLatin1Char('\n'));
}

QAccessibleInterface *find(const std::vector<AccessibleNode> &nodes, const Expected &e)
{
    for (const AccessibleNode &n : nodes)
        if (n.iface->role() == e.role && n.iface->text(QAccessible::Name) == e.name
            && (e.description.isEmpty() || n.iface->text(QAccessible::Description) == e.description))
            return n.iface;
    return nullptr;
}

// Checks every row of `table` against the tree; a failure prints the tree.
void expectTable(const std::vector<AccessibleNode> &nodes, const std::vector<Expected> &table)
{
    bool ok = true;
    for (const Expected &e : table) {
        SCOPED_TRACE(testing::roleName(e.role).toStdString() + " '" + e.name.toStdString() + "' " + e.description.toStdString());
        QAccessibleInterface *i = find(nodes, e);
        if (!i) {
            ADD_FAILURE() << "not in the tree";
            ok = false;
            continue;
        }
        const QAccessible::State s = i->state();
        const auto check = [&ok](bool holds, const char *what, const QString &seen) {
            if (!holds) {
                ADD_FAILURE() << what << ": " << seen.toStdString();
                ok = false;
            }
        };
        if (e.value)
            check(accessibleValue(i) == *e.value, "value", accessibleValue(i));
        if (e.checked)
            check(bool(s.checked) == *e.checked, "checked", QString::number(s.checked));
        if (e.masked)
            check(bool(s.passwordEdit) == *e.masked, "masked", QString::number(s.passwordEdit));
        if (e.selected)
            check(bool(s.selected) == *e.selected, "selected", QString::number(s.selected));
    }
    if (!ok)
        ADD_FAILURE() << describe(nodes).toStdString();
}

// What every screen owes a reader, whatever its table: no control without a name or with a
// role that says nothing, no hidden secret in any text.
void expectReadable(const std::vector<AccessibleNode> &nodes, const QStringList &hidden)
{
    const QStringList unnamed = testing::unnamedControls(nodes);
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString() << "\n" << describe(nodes).toStdString();
    EXPECT_EQ(testing::emptyTexts(nodes).join(u'\n').toStdString(), "");
    const QString text = testing::treeText(nodes);
    for (const QString &secret : hidden)
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
}

// Tab never stops on a scroll area that draws no focus of its own (lists and text fields,
// which show their focus, are not scroll areas to the user).
QStringList focusableScrollAreas(QWidget *root)
{
    QStringList out;
    for (QAbstractScrollArea *a : root->findChildren<QAbstractScrollArea *>()) {
        if (qobject_cast<QAbstractItemView *>(a) || qobject_cast<QTextEdit *>(a) || qobject_cast<QPlainTextEdit *>(a))
            continue;
        if (a->isVisibleTo(root) && (a->focusPolicy() & Qt::TabFocus))
            out << (a->objectName().isEmpty() ? QString::fromLatin1(a->metaObject()->className()) : a->objectName());
    }
    return out;
}

// Every object the tree shows as focused, by role and name: one at most, where the focus is
// (a list's focused row, not the list besides).
QStringList focused(const std::vector<AccessibleNode> &nodes)
{
    QStringList out;
    for (const AccessibleNode &n : nodes)
        if (n.iface->state().focused)
            out << testing::roleName(n.iface->role()) + QLatin1Char(' ') + n.iface->text(QAccessible::Name);
    return out;
}

void press(QAccessibleInterface *i, const QString &action)
{
    ASSERT_NE(i, nullptr);
    ASSERT_TRUE(i->actionInterface()->actionNames().contains(action)) << i->actionInterface()->actionNames().join(u',').toStdString();
    i->actionInterface()->doAction(action);
    ScreenRig::settle();
}

ItemData forge()
{
    ItemData d = ScreenRig::item(ItemType::website, QStringLiteral("Forge"),
                                 {{"url", "https://forge.example"}, {"username", "ana"}, {"totp", "JBSWY3DPEHPK3PXP"}});
    d.fields.set(QStringLiteral("password"), kPassword);
    d.favorite = true;
    return d;
}

class AccessibilityTest : public ::testing::Test {
protected:
    // The home shell in the window, on the vault section.
    HomeShell *showShell(QSize size)
    {
        rig.host->resize(size);
        auto *shell = new HomeShell(rig.host.get());
        rig.host->pages().setRoot(shell);
        rig.settle();
        return shell;
    }
    std::vector<AccessibleNode> tree() { return accessibleTree(rig.host.get()); }

    ScreenRig rig{QSize(1280, 820)};
};

// ---- item detail ---------------------------------------------------------------------------

TEST_F(AccessibilityTest, ItemDetailNamesItsButtonsReadsItsValuesAndHidesThePassword)
{
    const QString id = rig.add(forge());
    HomeShell *shell = showShell({1280, 820});
    shell->vaultScreen()->openItem(id);
    rig.settle();
    const QString code = totpNow(kTotpSecret, rig.clock.now()).grouped();
    const QString left = QString::number(totpNow(kTotpSecret, rig.clock.now()).secondsLeft);

    auto nodes = tree();
    expectReadable(nodes, {kPassword, kTotpSecret});
    expectTable(nodes, {
        {QStringLiteral("Forge"), QAccessible::Heading},
        {QStringLiteral("Favorite"), QAccessible::CheckBox, {}, {}, true},
        {QStringLiteral("Edit"), QAccessible::Button},
        {QStringLiteral("Close"), QAccessible::Button},
        {QStringLiteral("Website address"), QAccessible::EditableText, {}, QStringLiteral("https://forge.example"), {}, false},
        {QStringLiteral("Username"), QAccessible::EditableText, {}, QStringLiteral("ana"), {}, false},
        // Masked: a protected text showing the mask, which tells nothing of the value.
        {QStringLiteral("Password"), QAccessible::EditableText, {}, kMask, {}, true},
        {QStringLiteral("Reveal"), QAccessible::CheckBox, QStringLiteral("Password"), {}, false},
        {QStringLiteral("Copy"), QAccessible::Button, QStringLiteral("Website address")},
        {QStringLiteral("Copy"), QAccessible::Button, QStringLiteral("Username")},
        {QStringLiteral("Copy"), QAccessible::Button, QStringLiteral("Password")},
        {QStringLiteral("Copy"), QAccessible::Button, QStringLiteral("2FA code (TOTP)")},
        // The one-time code by its grouped digits, the seconds left as its value.
        {code, QAccessible::StaticText, {}, left},
        {QStringLiteral("Delete"), QAccessible::Button},
    });
    int separators = 0;
    for (const AccessibleNode &n : nodes)
        separators += n.iface->role() == QAccessible::Separator;
    EXPECT_GE(separators, 3); // between the four rows

    // A reader's toggle reveals; the row then reads the value, until the reveal time is over.
    ASSERT_NO_FATAL_FAILURE(press(find(nodes, {QStringLiteral("Reveal"), QAccessible::CheckBox, QStringLiteral("Password")}), QStringLiteral("Toggle")));
    nodes = tree();
    expectTable(nodes, {
        {QStringLiteral("Password"), QAccessible::EditableText, {}, kPassword, {}, false},
        {QStringLiteral("Reveal"), QAccessible::CheckBox, QStringLiteral("Password"), {}, true},
    });
    expectReadable(nodes, {kTotpSecret});
    rig.advance(std::chrono::seconds(rig.model->revealSeconds()));
    nodes = tree();
    expectTable(nodes, {
        {QStringLiteral("Password"), QAccessible::EditableText, {}, kMask, {}, true},
        {QStringLiteral("Reveal"), QAccessible::CheckBox, QStringLiteral("Password"), {}, false},
    });
    expectReadable(nodes, {kPassword, kTotpSecret});

    // The star toggles the model's flag; the check box follows the model once it is saved. It
    // is read before the event loop runs again: the save may be done by the next round.
    QAccessibleInterface *star = find(nodes, {QStringLiteral("Favorite"), QAccessible::CheckBox});
    ASSERT_NE(star, nullptr);
    ASSERT_TRUE(star->actionInterface()->actionNames().contains(QStringLiteral("Toggle")));
    star->actionInterface()->doAction(QStringLiteral("Toggle"));
    EXPECT_TRUE(star->state().checked) << "not before the model has saved";
    ASSERT_TRUE(testing::spinUntil([&] { return !star->state().checked; }));
    EXPECT_FALSE(rig.model->items().value(id).favorite);
}

// Names and descriptions follow the language, also those no label shows.
TEST_F(AccessibilityTest, NamesFollowTheLanguage)
{
    const QString id = rig.add(forge());
    HomeShell *shell = showShell({1280, 820});
    shell->vaultScreen()->openItem(id);
    rig.settle();
    const std::unique_ptr<AppLocalizations> table = lookupAppLocalizations(AppLocale::fromTag(u"de"));
    const AppLocalizations &de = *table;
    struct English {
        ~English() { installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"en"))); }
    } back;
    installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"de")));
    rig.settle();
    expectTable(tree(), {
        {de.fieldFavorite(), QAccessible::CheckBox},
        {de.reveal(), QAccessible::CheckBox, de.fieldPassword()},
        {de.copyAction(), QAccessible::Button, de.fieldUsername()},
        {de.fieldPassword(), QAccessible::EditableText, {}, kMask, {}, true},
        {de.tabVault(), QAccessible::List},
        {de.allItems(), QAccessible::List},
        {QStringLiteral("Forge"), QAccessible::ListItem, de.categoryWeb() + QStringLiteral(" · ana · forge.example · ") + de.fieldFavorite()},
    });
}

TEST_F(AccessibilityTest, ItemDetailPageStartsOnTheWayBackAndReadsTheWordsOnlyOnceRevealed)
{
    const QString id = rig.add(ScreenRig::item(ItemType::cryptoWallet, QStringLiteral("Cold"),
                                               {{"network", "Bitcoin"}, {"seed_phrase", "alpha bravo charlie"}}));
    rig.host->resize(720, 560);
    rig.push(new ItemDetailScreen(id));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Back"));
    auto nodes = tree();
    expectReadable(nodes, {QStringLiteral("alpha"), QStringLiteral("bravo")});
    expectTable(nodes, {
        {QStringLiteral("Cold"), QAccessible::Heading},
        {QStringLiteral("Network"), QAccessible::EditableText, {}, QStringLiteral("Bitcoin")},
        {QStringLiteral("Show the phrase…"), QAccessible::Button},
    });

    // The master password typed to reveal stays out of the tree; the words then read one by one.
    ASSERT_NO_FATAL_FAILURE(press(find(nodes, {QStringLiteral("Show the phrase…"), QAccessible::Button}), QAccessibleActionInterface::pressAction()));
    ASSERT_TRUE(testing::spinUntil([&] { return rig.host->overlays().topContent() != nullptr; }));
    auto *field = rig.host->overlays().topContent()->findChild<QLineEdit *>(QStringLiteral("seedPassword"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, testing::kPassword);
    expectTable(tree(), {{QStringLiteral("Recovery phrase"), QAccessible::Dialog},
                         {QStringLiteral("Recovery phrase"), QAccessible::Heading},
                         {QStringLiteral("Master password"), QAccessible::EditableText}});
    expectReadable(tree(), {testing::kPassword, QStringLiteral("alpha")});
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(testing::spinUntil([&] { return testing::findAccessible(tree(), QStringLiteral("1 alpha")) != nullptr; }));
    expectTable(tree(), {{QStringLiteral("2 bravo"), QAccessible::StaticText}, {QStringLiteral("3 charlie"), QAccessible::StaticText}});
}

// Disabled while the typed password is checked, the reveal button has the focus back when a
// wrong password ends the check: a keyboard user is not left on Delete.
TEST_F(AccessibilityTest, AWrongPasswordForThePhraseLeavesTheFocusOnTheRevealButton)
{
    const QString id = rig.add(ScreenRig::item(ItemType::cryptoWallet, QStringLiteral("Cold"), {{"seed_phrase", "alpha bravo"}}));
    rig.push(new ItemDetailScreen(id));
    auto *row = rig.host->findChild<item_detail::SeedPhraseRow *>();
    ASSERT_NE(row, nullptr);
    QWidget *button = row->revealButton();
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_TRUE(testing::spinUntil([&] { return rig.host->overlays().topContent() != nullptr; }));
    auto *field = rig.host->overlays().topContent()->findChild<QLineEdit *>(QStringLiteral("seedPassword"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("not the password"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(testing::spinUntil([&] { return row->verifying(); }));
    ASSERT_TRUE(testing::spinUntil([&] { return !row->verifying(); }));
    EXPECT_FALSE(row->revealed());
    EXPECT_EQ(QApplication::focusWidget(), button);
}

// ---- item edit -----------------------------------------------------------------------------

TEST_F(AccessibilityTest, ItemEditNamesTheEyeAndGeneratorAndKeepsMaskedTextOutOfTheTree)
{
    rig.host->resize(720, 560);
    auto *screen = new ItemEditScreen(ItemType::website, std::nullopt, forge());
    rig.push(screen);
    auto nodes = tree();
    expectReadable(nodes, {kPassword, kTotpSecret});
    StrengthGauge *gauge = screen->findChild<StrengthGauge *>();
    ASSERT_NE(gauge, nullptr);
    expectTable(nodes, {
        {QStringLiteral("Website"), QAccessible::Heading},
        {QStringLiteral("Back"), QAccessible::Button},
        {QStringLiteral("Name"), QAccessible::EditableText, {}, QStringLiteral("Forge")},
        {QStringLiteral("Password"), QAccessible::EditableText},
        {QStringLiteral("Generator"), QAccessible::Button, QStringLiteral("Password")},
        {QStringLiteral("Reveal"), QAccessible::CheckBox, QStringLiteral("Password"), {}, false},
        {QStringLiteral("Reveal"), QAccessible::CheckBox, QStringLiteral("Authenticator key (2FA)"), {}, false},
        {QStringLiteral("Favorite"), QAccessible::CheckBox, {}, {}, true},
        // The gauge under the password: its level, the filled segments out of five.
        {gauge->levelText(), QAccessible::ProgressBar, gauge->entropyText(), QString::number(strengthSegments(gauge->estimate().strength))},
    });
    // A new item (here a duplicate) starts in its name field.
    EXPECT_EQ(QApplication::focusWidget(), screen->findChild<QLineEdit *>(QStringLiteral("editName")));

    // The eye is a toggle: on, the password reads in clear and the tooltip offers to hide.
    QAccessibleInterface *eye = find(nodes, {QStringLiteral("Reveal"), QAccessible::CheckBox, QStringLiteral("Password")});
    ASSERT_NO_FATAL_FAILURE(press(eye, QStringLiteral("Toggle")));
    EXPECT_FALSE(screen->editor(QStringLiteral("password"))->masked());
    EXPECT_EQ(screen->editor(QStringLiteral("password"))->eyeButton()->toolTip(), QStringLiteral("Hide"));
    nodes = tree();
    expectTable(nodes, {{QStringLiteral("Reveal"), QAccessible::CheckBox, QStringLiteral("Password"), {}, true},
                        {QStringLiteral("Password"), QAccessible::EditableText, {}, kPassword}});
    expectReadable(nodes, {kTotpSecret});

    // The generator opens as a sheet that shows no title: a modal dialog named after the screen,
    // the page behind out of reach.
    ASSERT_NO_FATAL_FAILURE(press(find(nodes, {QStringLiteral("Generator"), QAccessible::Button, QStringLiteral("Password")}),
                                  QAccessibleActionInterface::pressAction()));
    ASSERT_TRUE(testing::spinUntil([&] { return rig.host->overlays().topContent() != nullptr; }));
    nodes = tree();
    expectTable(nodes, {{QStringLiteral("Generator"), QAccessible::Dialog}, {QStringLiteral("Use"), QAccessible::Button}});
    QAccessibleInterface *sheet = find(nodes, {QStringLiteral("Generator"), QAccessible::Dialog});
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->state().modal);
    EXPECT_EQ(find(nodes, {QStringLiteral("Name"), QAccessible::EditableText}), nullptr);
    expectReadable(nodes, {kPassword, kTotpSecret});
}

// A refused save shows its error as a notification, describes the field it is about with it, and
// is said again on every attempt, also when its text stays the same.
TEST_F(AccessibilityTest, AnEditErrorIsReadOutTiedToItsFieldAndSaidOnEveryAttempt)
{
    static int shown = 0;
    shown = 0;
    auto *screen = new ItemEditScreen(ItemType::website);
    rig.push(screen);
    ASSERT_TRUE(testing::accessibilityOnForTests());
    QAccessible::installUpdateHandler([](QAccessibleEvent *e) {
        if (e->type() == QAccessible::ObjectShow && e->object() && e->object()->objectName() == QLatin1String("editError"))
            ++shown;
    });
    for (int attempt = 0; attempt < 2; ++attempt) {
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        rig.settle();
    }
    QAccessible::installUpdateHandler(nullptr);
    EXPECT_EQ(shown, 2);
    expectTable(tree(), {
        {QStringLiteral("Give this item a name."), QAccessible::Notification},
        {QStringLiteral("Name"), QAccessible::EditableText, QStringLiteral("Give this item a name.")},
    });

    // Fixed and saved with a bad one-time-code key: the error moves to that field.
    QTest::keyClicks(screen->findChild<QLineEdit *>(QStringLiteral("editName")), QStringLiteral("Forge"));
    screen->editor(QStringLiteral("totp"))->setText(QStringLiteral("not base32 !"));
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    rig.settle();
    const QString error = QStringLiteral("Authenticator key (2FA): Something went wrong. Try again.");
    const auto nodes = tree();
    expectTable(nodes, {{error, QAccessible::Notification}, {QStringLiteral("Authenticator key (2FA)"), QAccessible::EditableText, error}});
    QAccessibleInterface *name = find(nodes, {QStringLiteral("Name"), QAccessible::EditableText});
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(QAccessible::Description), QString());
}

TEST_F(AccessibilityTest, EditingAnItemStartsOnTheWayBack)
{
    const QString id = rig.add(forge());
    rig.push(new ItemEditScreen(ItemType::website, id));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Back"));
}

// ---- vault list ----------------------------------------------------------------------------

class VaultListAccessibility : public AccessibilityTest {
protected:
    void SetUp() override
    {
        forgeId = rig.add(forge());
        rig.add(ScreenRig::item(ItemType::sshServer, QStringLiteral("Router"), {{"host", "10.0.0.1"}, {"username", "root"}, {"group", "Work"}}));
        rig.add(ScreenRig::item(ItemType::emailAccount, QStringLiteral("Mail"), {{"email", "ana@mail.example"}}));
        rig.add(ScreenRig::item(ItemType::secureNote, QStringLiteral("Old"), {{"body", "gone"}}), true);
    }
    QString forgeId;
};

TEST_F(VaultListAccessibility, ListsAreNamedEntriesCountAndRowsSayTheirTypeAndActions)
{
    HomeShell *shell = showShell({1280, 820});
    VaultScreen *screen = shell->vaultScreen();
    auto nodes = tree();
    expectReadable(nodes, {kPassword});
    expectTable(nodes, {
        {QStringLiteral("Vault"), QAccessible::Heading},
        {QStringLiteral("Vault"), QAccessible::List},
        {QStringLiteral("All items"), QAccessible::ListItem, QStringLiteral("3"), QStringLiteral("3"), {}, {}, true},
        {QStringLiteral("SSH server"), QAccessible::ListItem, QStringLiteral("1"), QStringLiteral("1"), {}, {}, false},
        {QStringLiteral("Secure note"), QAccessible::ListItem, QStringLiteral("0"), QStringLiteral("0")},
        {QStringLiteral("Work"), QAccessible::ListItem, QStringLiteral("1"), QStringLiteral("1")},
        {QStringLiteral("Trash"), QAccessible::ListItem, QStringLiteral("1"), QStringLiteral("1")},
        {QStringLiteral("New item"), QAccessible::Button},
        {QStringLiteral("Search a host, an account…"), QAccessible::EditableText},
        {QStringLiteral("All items"), QAccessible::List},
        {QStringLiteral("FAVORITES"), QAccessible::Heading},
        {QStringLiteral("Forge"), QAccessible::ListItem, QStringLiteral("Website · ana · forge.example · Favorite")},
        {QStringLiteral("Router"), QAccessible::ListItem, QStringLiteral("SSH server · root@10.0.0.1")},
        {QStringLiteral("Mail"), QAccessible::ListItem, QStringLiteral("Mail account · ana@mail.example")},
    });
    EXPECT_EQ(focusableScrollAreas(screen).join(u' ').toStdString(), "");

    // A row opens with the reader's press and offers its menu; the open one is selected.
    QAccessibleInterface *row = find(nodes, {QStringLiteral("Forge"), QAccessible::ListItem});
    ASSERT_NO_FATAL_FAILURE(press(row, QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(screen->selectedId(), forgeId);
    expectTable(tree(), {{QStringLiteral("Forge"), QAccessible::ListItem, {}, {}, {}, {}, true}});
    ASSERT_NO_FATAL_FAILURE(press(find(tree(), {QStringLiteral("Forge"), QAccessible::ListItem}), QAccessibleActionInterface::showMenuAction()));
    ASSERT_NE(screen->openMenu(), nullptr);
    const auto menu = accessibleTree(screen->openMenu()); // a popup of its own
    expectReadable(menu, {kPassword});
    expectTable(menu, {{QStringLiteral("Copy password"), QAccessible::MenuItem}, {QStringLiteral("Delete"), QAccessible::MenuItem}});
    screen->openMenu()->close();
    rig.settle();

    // The chooser of a new item: every type named, Tab from row to row.
    ASSERT_NO_FATAL_FAILURE(press(find(tree(), {QStringLiteral("New item"), QAccessible::Button}), QAccessibleActionInterface::pressAction()));
    ASSERT_TRUE(testing::spinUntil([&] { return rig.host->overlays().topContent() != nullptr; }));
    // A modal dialog named by its title, which is read before the types.
    nodes = tree();
    expectTable(nodes, {{QStringLiteral("New item"), QAccessible::Dialog},
                        {QStringLiteral("SSH server"), QAccessible::Button},
                        {QStringLiteral("Secure note"), QAccessible::Button}});
    EXPECT_GE(testing::readingIndex(nodes, QStringLiteral("New item"), QAccessible::Heading), 0);
    EXPECT_LT(testing::readingIndex(nodes, QStringLiteral("New item"), QAccessible::Heading),
              testing::readingIndex(nodes, QStringLiteral("SSH server"), QAccessible::Button));
    expectReadable(nodes, {});
    EXPECT_EQ(focusableScrollAreas(rig.host->overlays().topContent()).join(u' ').toStdString(), "");
    rig.host->overlays().dismissTop();
    rig.settle();

    // The list is named after the filter; the trash lists its own.
    ASSERT_NO_FATAL_FAILURE(press(find(tree(), {QStringLiteral("Trash"), QAccessible::ListItem}), QAccessibleActionInterface::pressAction()));
    nodes = tree();
    expectTable(nodes, {{QStringLiteral("Trash"), QAccessible::List},
                        {QStringLiteral("Old"), QAccessible::ListItem, QStringLiteral("Secure note")},
                        {QStringLiteral("Trash"), QAccessible::ListItem, {}, {}, {}, {}, true}});
    expectReadable(nodes, {kPassword});
}

TEST_F(VaultListAccessibility, AnEmptyListShowsNoPhantomRowAndTheNarrowLayoutNamesItsChips)
{
    const QString longName = QStringLiteral("accounts.subdomain-of-a-very-long-imported-host.example.info");
    rig.add(ScreenRig::item(ItemType::sshServer, longName, {{"host", "h.example"}}));
    HomeShell *shell = showShell({720, 560});
    VaultScreen *screen = shell->vaultScreen();
    // A row cuts a long name to fit; a reader hears it whole.
    expectTable(tree(), {{longName, QAccessible::ListItem, QStringLiteral("SSH server · h.example")}});
    QTest::keyClicks(screen->searchField(), QStringLiteral("nothing like it"));
    rig.settle();
    auto nodes = tree();
    expectReadable(nodes, {kPassword});
    expectTable(nodes, {
        {QStringLiteral("Vault"), QAccessible::List},
        {QStringLiteral("All"), QAccessible::ListItem, {}, {}, {}, {}, true},
        {QStringLiteral("New item"), QAccessible::Button},
        {QStringLiteral("No item matches."), QAccessible::StaticText},
    });
    for (const AccessibleNode &n : nodes)
        EXPECT_FALSE(n.iface->role() == QAccessible::ListItem && n.iface->text(QAccessible::Name).isEmpty()) << n.path.toStdString();
    EXPECT_EQ(testing::findAccessible(nodes, QStringLiteral("All items"), QAccessible::List), nullptr);
    EXPECT_EQ(focusableScrollAreas(screen).join(u' ').toStdString(), "");
}

// Every event about a row names a row a reader can reach: the spacer drawn under the last row
// is no part of the list, and an event for it would reach the reader as one of the whole list.
TEST_F(VaultListAccessibility, RowEventsNameOnlyRowsOfTheTree)
{
    HomeShell *shell = showShell({1280, 820});
    static QStringList strays;
    strays.clear();
    ASSERT_TRUE(testing::accessibilityOnForTests());
    QAccessible::installUpdateHandler([](QAccessibleEvent *e) {
        if (e->child() < 0 || !e->object())
            return;
        QAccessibleInterface *control = QAccessible::queryAccessibleInterface(e->object());
        if (!control || !control->child(e->child()))
            strays << e->object()->objectName() + QLatin1Char('[') + QString::number(e->child()) + QLatin1Char(']');
    });
    // The same rows with texts that may have changed (a setting saved), a row opened.
    rig.model->setClipboardSeconds(60);
    rig.settle();
    shell->vaultScreen()->openItem(forgeId);
    rig.settle();
    QAccessible::installUpdateHandler(nullptr);
    EXPECT_EQ(strays.join(u' ').toStdString(), "");
}

TEST_F(VaultListAccessibility, DownInTheSearchGoesToTheFirstResultAndFocusLeavesNoStaleRow)
{
    HomeShell *shell = showShell({1280, 820});
    VaultScreen *screen = shell->vaultScreen();
    rig.host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig.host.get()));
    screen->searchField()->setFocus();
    QTest::keyClicks(screen->searchField(), QStringLiteral("a")); // Forge, Mail
    QTest::keyClick(screen->searchField(), Qt::Key_Down);
    rig.settle();
    ASSERT_TRUE(screen->list()->hasFocus());
    EXPECT_EQ(screen->listModel()->displayName(screen->list()->currentIndex().row()), QStringLiteral("Forge"));
    EXPECT_EQ(focused(tree()), QStringList{QStringLiteral("ListItem Forge")});

    QTest::keyClick(screen->list(), Qt::Key_Down);
    EXPECT_EQ(focused(tree()), QStringList{QStringLiteral("ListItem Mail")});

    // Focus gone elsewhere: no row stays focused; the rail's entries take it when it goes there.
    screen->searchField()->setFocus();
    rig.settle();
    EXPECT_EQ(focused(tree()), QStringList{QStringLiteral("EditableText Search a host, an account…")});
    screen->rail()->entries()->setFocus(Qt::TabFocusReason);
    rig.settle();
    EXPECT_EQ(focused(tree()), QStringList{QStringLiteral("ListItem All items")});
}

// ---- generator -----------------------------------------------------------------------------

TEST_F(AccessibilityTest, GeneratorNamesItsValueSliderAndModesAndTheGaugeHasAValue)
{
    HomeShell *shell = showShell({720, 560});
    shell->select(HomeShell::generator);
    rig.settle();
    auto *screen = static_cast<GeneratorScreen *>(shell->section(HomeShell::generator));
    GeneratorPanel *panel = screen->panel();
    auto nodes = tree();
    expectReadable(nodes, {});
    expectTable(nodes, {
        {QStringLiteral("Password"), QAccessible::EditableText, {}, panel->value()},
        {panel->gauge()->levelText(), QAccessible::ProgressBar, panel->gauge()->entropyText(),
         QString::number(strengthSegments(panel->gauge()->estimate().strength))},
        {QStringLiteral("Generator"), QAccessible::Grouping},
        {QStringLiteral("Password"), QAccessible::RadioButton, {}, {}, true},
        {QStringLiteral("Length"), QAccessible::Slider, {}, QStringLiteral("20")},
        {QStringLiteral("Symbols"), QAccessible::CheckBox, {}, {}, true},
        {QStringLiteral("Regenerate"), QAccessible::Button},
        {QStringLiteral("Copy"), QAccessible::Button},
    });
    EXPECT_EQ(focusableScrollAreas(screen).join(u' ').toStdString(), "");

    ASSERT_NO_FATAL_FAILURE(press(find(nodes, {QStringLiteral("PIN"), QAccessible::RadioButton}), QAccessibleActionInterface::pressAction()));
    nodes = tree();
    expectTable(nodes, {
        {QStringLiteral("PIN"), QAccessible::EditableText, {}, panel->value()},
        {QStringLiteral("PIN"), QAccessible::RadioButton, {}, {}, true},
        {QStringLiteral("Length"), QAccessible::Slider, {}, QStringLiteral("6")},
    });
    expectReadable(nodes, {});
}

// ---- health --------------------------------------------------------------------------------

TEST_F(AccessibilityTest, HealthTilesSayTheirCountsAndEachListIsNamedAfterItsSection)
{
    for (const char *name : {"A", "B"})
        rig.add(ScreenRig::item(ItemType::website, QString::fromLatin1(name), {{"username", "ana"}, {"password", "1234"}}));
    rig.add(ScreenRig::item(ItemType::secureNote, QString(), {{"password", "short"}}));
    HomeShell *shell = showShell({720, 560});
    shell->select(HomeShell::health);
    rig.settle();
    auto nodes = tree();
    expectReadable(nodes, {QStringLiteral("1234")});
    expectTable(nodes, {
        {QStringLiteral("Compromised (known breach)"), QAccessible::StaticText, QStringLiteral("0"), QStringLiteral("0")},
        {QStringLiteral("Reused"), QAccessible::StaticText, QStringLiteral("2"), QStringLiteral("2")},
        {QStringLiteral("Weak"), QAccessible::StaticText, QStringLiteral("3"), QStringLiteral("3")},
        {QStringLiteral("Older than a year"), QAccessible::StaticText, QStringLiteral("0"), QStringLiteral("0")},
        {QStringLiteral("Check known breaches"), QAccessible::Button},
        {QStringLiteral("Reused"), QAccessible::Heading},
        {QStringLiteral("Reused"), QAccessible::List},
        {QStringLiteral("Weak"), QAccessible::List},
        {QStringLiteral("A"), QAccessible::ListItem, QStringLiteral("Website · ana")},
        // A row without a name shows none; the reader hears its type.
        {QStringLiteral("Secure note"), QAccessible::ListItem, QStringLiteral("Secure note")},
    });
    EXPECT_EQ(focusableScrollAreas(shell->healthScreen()).join(u' ').toStdString(), "");

    // Pressed from the keyboard, the check button is off while the check runs and has the
    // focus back when it ends: a keyboard user is not left in the first list.
    HealthScreen *health = shell->healthScreen();
    health->setCheckerFactory([] { return std::make_unique<testing::FakeBreachChecker>(); });
    QPushButton *check = health->checkButton();
    check->setFocus(Qt::TabFocusReason);
    QTest::keyClick(check, Qt::Key_Space);
    ASSERT_TRUE(testing::spinUntil([&] { return !health->busy() && health->count(HealthScreen::compromised) == 0; }));
    EXPECT_EQ(QApplication::focusWidget(), check);
}

} // namespace
} // namespace corvane
