// The item editor: new items of every type, edits and duplicates, trimming and the one-time
// code secret, groups, the generator, masking, failures, and what a lock leaves behind.
#include "item_screens_rig.h"

#include "core/vault/local_store.h"

#include "ui/framework/overlay_host.h"
#include "ui/framework/text_field.h"
#include "ui/screens/generator_screen.h"
#include "ui/screens/vault/field_editor.h"
#include "ui/screens/vault/item_edit.h"
#include "ui/widgets/breach_badge.h"
#include "ui/widgets/strength_gauge.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <cerrno>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::PageResult;
using testing::ScreenRig;

// Fixture for the item editor. open() pushes an ItemEditScreen onto the rig and stores the page's
// result in `result`, which saveAndClose polls. Each open() replaces `result`, so it always
// belongs to the page opened last.
class EditTest : public ::testing::Test {
protected:
    // A null id makes a new item, and `initial` prefills the form, as the duplicate test does. The
    // rig's push returns the shared result that the page fills in when it closes.
    ItemEditScreen *open(ItemType type, std::optional<QString> id = std::nullopt, std::optional<ItemData> initial = std::nullopt)
    {
        auto *screen = new ItemEditScreen(type, std::move(id), std::move(initial));
        result = rig.push(screen);
        return screen;
    }
    // Sets the text of the editor for `key`. The ASSERT inside this void helper ends only the
    // helper when the key has no editor; the calling test keeps running.
    void type(ItemEditScreen *s, const QString &key, const QString &text)
    {
        item_edit::FieldEditor *e = s->editor(key);
        ASSERT_NE(e, nullptr) << key.toStdString();
        e->setText(text);
    }
    // Saves and waits for the page to close; the saved id.
    QString saveAndClose(ItemEditScreen *s)
    {
        QTest::mouseClick(s->saveButton(), Qt::LeftButton);
        EXPECT_TRUE(testing::spinUntil([&] { return result->done; }));
        return result->value.toString();
    }

    ScreenRig rig;
    // Result of the page most recently opened; shared with the rig, which fills it in when the
    // page closes.
    std::shared_ptr<PageResult> result;
};

TEST_F(EditTest, CreatesAnItemOfEveryTypeWithTrimmedValues)
{
    for (ItemType t : kAllItemTypes) {
        SCOPED_TRACE(itemTypeText(t));
        ItemEditScreen *s = open(t);
        // A new form opens with the focus in the name field, so typing goes there first.
        EXPECT_TRUE(s->nameField()->hasFocus());
        QTest::keyClicks(s->nameField(), QStringLiteral("  Item  "));
        FieldMap expected;
        int n = 0;
        for (const FieldSpec &fieldSpec : fieldSpecs(t)) {
            const QString key = QString::fromLatin1(fieldSpec.key);
            // The one-time code secret is normalised on save, so its cases have their own test.
            if (key == QLatin1String("totp"))
                continue; // normalised: below
            // The values are numbered in spec order: "value 1", "value 2" and so on. Each is typed
            // with two leading spaces and one trailing space, and must be stored trimmed.
            const QString value = QStringLiteral("value %1").arg(++n);
            type(s, key, QStringLiteral("  ") + value + QStringLiteral(" "));
            expected.set(key, value);
        }
        const QString id = saveAndClose(s);
        ASSERT_TRUE(rig.model->items().contains(id));
        const ItemData &saved = rig.model->items()[id];
        EXPECT_EQ(saved.type, t);
        EXPECT_EQ(saved.name, QStringLiteral("Item"));
        // The saved fields equal exactly the trimmed values; the untyped code field is absent,
        // because an empty field is not stored.
        EXPECT_EQ(saved.fields, expected);
        EXPECT_TRUE(saved.createdAt.has_value());
    }
    // One visible item per type was created, so no save was lost or doubled.
    EXPECT_EQ(rig.model->visibleItems().size(), kAllItemTypes.size());
}

TEST_F(EditTest, ANameOfSpacesOnlyIsRefused)
{
    ItemEditScreen *s = open(ItemType::website);
    s->nameField()->setText(QStringLiteral("   "));
    type(s, QStringLiteral("url"), QStringLiteral("https://a.example"));
    // The top save button runs the same name check as the bottom one.
    QTest::mouseClick(s->topSaveButton(), Qt::LeftButton);
    rig.settle();
    EXPECT_EQ(s->errorText(), QStringLiteral("Give this item a name."));
    EXPECT_FALSE(result->done);
    EXPECT_TRUE(rig.model->items().isEmpty());
    // The refusal keeps what was typed in the other fields.
    EXPECT_EQ(s->editor(QStringLiteral("url"))->text(), QStringLiteral("https://a.example"));
}

TEST_F(EditTest, OneTimeCodeSecretsAreNormalisedOrRefused)
{
    struct Case {
        const char *typed;
        // Each case pairs what is typed with what must be stored.
        const char *stored; // null: refused
    };
    const Case cases[] = {
        {"jbsw y3dp-ehpk 3pxp", "JBFHX9CSUMMI2IFV"},
        {"otpauth://totp/Forum:ana?secret=jbakq3syrdoz7pza&issuer=Forum&digits=8", "JBFHX9CSUMMI2IFV"},
        {"   ", ""},
        {"not base32 !", nullptr},
        {"otpauth://totp/Forum:ana?issuer=Forum", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        ItemEditScreen *s = open(ItemType::website);
        s->nameField()->setText(QStringLiteral("Forum"));
        type(s, QStringLiteral("totp"), QString::fromUtf8(c.typed));
        if (c.stored) {
            const QString id = saveAndClose(s);
            EXPECT_EQ(rig.model->items()[id].field(QStringLiteral("totp")), QString::fromUtf8(c.stored));
            // The key is present only when the stored value is non-empty.
            EXPECT_EQ(rig.model->items()[id].fields.contains(QStringLiteral("totp")), *c.stored != 0);
        } else {
            const auto before = rig.model->items().size();
            QTest::mouseClick(s->saveButton(), Qt::LeftButton);
            rig.settle();
            // The refusal is reported with the field's label in front of the generic error text,
            // and the form is not left in its saving state.
            EXPECT_EQ(s->errorText(), QStringLiteral("Authenticator key (2FA): Something went wrong. Try again."));
            EXPECT_FALSE(s->saving());
            EXPECT_EQ(rig.model->items().size(), before);
            // The text typed into the refused field stays as it was typed.
            EXPECT_EQ(s->editor(QStringLiteral("totp"))->text(), QString::fromUtf8(c.typed));
            // Takes the refused form off the stack before the next case opens its own.
            rig.host->pages().popUntilFirst();
            rig.settle();
        }
    }
}

TEST_F(EditTest, EditingKeepsTheCreationTimeAndFieldsTheFormDoesNotShow)
{
    ItemData imported = ScreenRig::item(ItemType::website, QStringLiteral("Bank"),
                                        {{"url", "https://bank.example"}, {"notes", "PIN letter in the drawer"},
                                         {"password", "old"}, {"folder", "Finance/2019"}, {"group", "Money"}});
    const QString id = rig.add(imported);
    // The creation time is captured before the clock moves a day, so a rewritten time would no
    // longer match.
    const Timestamp created = *rig.model->items()[id].createdAt;
    rig.clock.advance(std::chrono::hours(24));

    ItemEditScreen *s = open(ItemType::website, id);
    EXPECT_EQ(s->nameField()->text(), QStringLiteral("Bank"));
    // The group field is filled from the item's stored group.
    EXPECT_EQ(s->groupField()->text(), QStringLiteral("Money"));
    type(s, QStringLiteral("password"), QStringLiteral("new password"));
    EXPECT_EQ(saveAndClose(s), id);
    const ItemData &saved = rig.model->items()[id];
    EXPECT_EQ(saved.createdAt, created);
    EXPECT_EQ(saved.field(QStringLiteral("password")), QStringLiteral("new password"));
    EXPECT_EQ(saved.field(QStringLiteral("notes")), QStringLiteral("PIN letter in the drawer"));
    EXPECT_EQ(saved.field(QStringLiteral("folder")), QStringLiteral("Finance/2019"));
    // Notes, folder and group come through the save unchanged, next to the new password.
    EXPECT_EQ(saved.field(QStringLiteral("group")), QStringLiteral("Money"));
}

// What an import kept beyond the type's fields shows in the form, labelled, after the listed
// fields: the user can read, change or clear it. A cleared one is gone from the saved item.
TEST_F(EditTest, AnImportsNotesAndFolderAreOfferedForEditing)
{
    const QString id = rig.add(ScreenRig::item(ItemType::website, QStringLiteral("Bank"),
                                               {{"url", "https://bank.example"}, {"notes", "security question: blue\nclient: 4711"},
                                                {"folder", "Finance/2019"}}));
    ItemEditScreen *s = open(ItemType::website, id);
    std::vector<QString> keys;
    // Collects the editors' keys in the order the form shows them.
    for (item_edit::FieldEditor *e : s->editors())
        keys.push_back(e->key());
    std::vector<QString> expected;
    for (const FieldSpec &f : fieldSpecs(ItemType::website))
        expected.push_back(QString::fromLatin1(f.key));
    // The extra keys follow the type's own fields, notes first and then folder.
    expected.push_back(QStringLiteral("notes"));
    expected.push_back(QStringLiteral("folder"));
    EXPECT_EQ(keys, expected);
    ASSERT_NE(s->editor(QStringLiteral("notes")), nullptr);
    EXPECT_EQ(s->editor(QStringLiteral("notes"))->text(), QStringLiteral("security question: blue\nclient: 4711"));
    // Notes are edited in a multi-line editor that is shown in the form.
    EXPECT_TRUE(s->editor(QStringLiteral("notes"))->multiLine());
    EXPECT_TRUE(s->editor(QStringLiteral("notes"))->isVisible());
    EXPECT_EQ(s->editor(QStringLiteral("folder"))->text(), QStringLiteral("Finance/2019"));
    // The extra editor's input carries the field's label as its accessible name.
    EXPECT_EQ(s->editor(QStringLiteral("notes"))->input()->accessibleName(), QStringLiteral("Notes"));
    type(s, QStringLiteral("notes"), QStringLiteral("client: 4712"));
    // Spaces alone clear the folder, and the saved item loses the key altogether.
    type(s, QStringLiteral("folder"), QStringLiteral("   "));
    saveAndClose(s);
    const ItemData &saved = rig.model->items()[id];
    EXPECT_EQ(saved.field(QStringLiteral("notes")), QStringLiteral("client: 4712"));
    EXPECT_FALSE(saved.fields.contains(QStringLiteral("folder")));

    // An item without them shows no such field.
    ItemEditScreen *plain = open(ItemType::website);
    EXPECT_EQ(plain->editor(QStringLiteral("notes")), nullptr);
    EXPECT_EQ(plain->editor(QStringLiteral("folder")), nullptr);
}

// The group suggestions answer the keyboard from the field: Down and Up walk them, Enter takes
// one, Escape closes them; typing goes on in the field all along.
TEST_F(EditTest, GroupSuggestionsAreChosenWithTheArrowsAndEnter)
{
    for (const char *g : {"Clients", "Infra", "Personal"})
        rig.add(ScreenRig::item(ItemType::secureNote, QString::fromUtf8(g), {{"group", g}}));
    ItemEditScreen *s = open(ItemType::secureNote);
    s->groupField()->setFocus();
    rig.settle();
    // With the field focused and empty, all three group names are offered.
    ASSERT_EQ(s->visibleSuggestions(), (QStringList{"Clients", "Infra", "Personal"}));
    QTest::keyClick(s->groupField(), Qt::Key_Down);
    QTest::keyClick(s->groupField(), Qt::Key_Down);
    QTest::keyClick(s->groupField(), Qt::Key_Down);
    QTest::keyClick(s->groupField(), Qt::Key_Up);
    // With no row current, three Down presses go to rows 0, 1 and 2, and Up returns to row 1,
    // "Infra"; the focus stays in the field throughout.
    EXPECT_EQ(s->suggestionList()->currentRow(), 1);
    EXPECT_TRUE(s->groupField()->hasFocus());
    // Enter takes the current suggestion into the field and closes the list.
    QTest::keyClick(s->groupField(), Qt::Key_Return);
    EXPECT_EQ(s->groupField()->text(), QStringLiteral("Infra"));
    EXPECT_TRUE(s->visibleSuggestions().isEmpty());

    QTest::keyClicks(s->groupField(), QStringLiteral("x"));
    s->groupField()->setText(QString());
    QTest::keyClicks(s->groupField(), QStringLiteral("p"));
    // Typing "p" keeps only "Personal", so the filter ignores case.
    EXPECT_EQ(s->visibleSuggestions(), (QStringList{"Personal"}));
    QTest::keyClick(s->groupField(), Qt::Key_Escape);
    EXPECT_TRUE(s->visibleSuggestions().isEmpty());
    // Escape closes the list and leaves the typed text as it was.
    EXPECT_EQ(s->groupField()->text(), QStringLiteral("p"));
}

TEST_F(EditTest, ADuplicateIsANewItemWithTheCopiedValues)
{
    ItemData original = ScreenRig::item(ItemType::sshServer, QStringLiteral("Router"), {{"host", "10.0.0.1"}, {"group", "Infra"}});
    original.favorite = true;
    const QString id = rig.add(original);
    // The clock moves an hour, so the copy's creation time must come out later than the
    // original's.
    rig.clock.advance(std::chrono::hours(1));
    ItemData copy = rig.model->items()[id].copy();
    copy.name = QStringLiteral("Router (copy)");
    ItemEditScreen *s = open(ItemType::sshServer, std::nullopt, copy);
    EXPECT_EQ(s->nameField()->text(), QStringLiteral("Router (copy)"));
    const QString dup = saveAndClose(s);
    // Saving the prefilled form creates a new id instead of overwriting the original.
    EXPECT_NE(dup, id);
    const ItemData &saved = rig.model->items()[dup];
    EXPECT_EQ(saved.field(QStringLiteral("host")), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(saved.field(QStringLiteral("group")), QStringLiteral("Infra"));
    // The star is carried over with the copied values.
    EXPECT_TRUE(saved.favorite);
    EXPECT_GT(*saved.createdAt, *rig.model->items()[id].createdAt);
}

TEST_F(EditTest, GroupsAreTrimmedSuggestedAndRemovedWhenEmpty)
{
    for (const char *g : {"Zeta", "alpha", "Work"})
        rig.add(ScreenRig::item(ItemType::secureNote, QString::fromUtf8(g), {{"group", g}}));
    // The item being edited is in the trash and already has the group "Work".
    const QString id = rig.add(ScreenRig::item(ItemType::secureNote, QStringLiteral("Grouped"), {{"group", "Work"}}), true);

    ItemEditScreen *s = open(ItemType::secureNote, id);
    // Suggestions are deduplicated and sorted by character code, so "Work" and "Zeta" come before
    // "alpha".
    EXPECT_EQ(s->groupSuggestions(), (QStringList{"Work", "Zeta", "alpha"}));
    s->groupField()->clear();
    s->groupField()->setFocus();
    rig.settle();
    EXPECT_EQ(s->visibleSuggestions(), (QStringList{"Work", "Zeta", "alpha"}));
    QTest::keyClicks(s->groupField(), QStringLiteral("A"));
    // Typing "A" keeps every name that contains the letter in either case: "Zeta" and "alpha"
    // stay, "Work" goes.
    EXPECT_EQ(s->visibleSuggestions(), (QStringList{"Zeta", "alpha"}));
    QListWidget *list = s->suggestionList();
    // Clicking the centre of the second visible row picks "alpha".
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(s->groupField()->text(), QStringLiteral("alpha"));
    // Padding around the group is trimmed on save, so "  Infra  " is stored as "Infra".
    s->groupField()->setText(QStringLiteral("  Infra  "));
    saveAndClose(s);
    EXPECT_EQ(rig.model->items()[id].field(QStringLiteral("group")), QStringLiteral("Infra"));

    ItemEditScreen *again = open(ItemType::secureNote, id);
    // A group of spaces removes the group key from the saved item.
    again->groupField()->setText(QStringLiteral("   "));
    saveAndClose(again);
    EXPECT_FALSE(rig.model->items()[id].fields.contains(QStringLiteral("group")));
}

TEST_F(EditTest, TheGeneratorFillsTheFieldItWasOpenedFor)
{
    ItemEditScreen *s = open(ItemType::cryptoWallet);
    // The key/mode table holds one entry: the PIN field opens the generator in PIN mode.
    for (const auto &[key, mode] : {std::pair{"pin", GeneratorMode::pin}}) {
        QTest::mouseClick(s->editor(QString::fromUtf8(key))->generateButton(), Qt::LeftButton);
        rig.settle();
        // The generator panel is looked up inside the overlay that the generate button opened.
        auto *panel = rig.host->overlays().topContent()->findChild<GeneratorPanel *>();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->options().mode, mode);
        const QString value = panel->value();
        // The panel's main button writes the shown value into the field it was opened for.
        QTest::mouseClick(panel->mainButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::spinUntil([&] { return s->editor(QString::fromUtf8(key))->text() == value; }));
    }

    ItemEditScreen *web = open(ItemType::website);
    type(web, QStringLiteral("password"), QStringLiteral("kept"));
    QTest::mouseClick(web->editor(QStringLiteral("password"))->generateButton(), Qt::LeftButton);
    rig.settle();
    auto *panel = rig.host->overlays().topContent()->findChild<GeneratorPanel *>();
    EXPECT_EQ(panel->options().mode, GeneratorMode::password);
    // Dismissing the panel leaves the field's text unchanged.
    rig.host->overlays().dismissTop();
    rig.settle();
    EXPECT_EQ(web->editor(QStringLiteral("password"))->text(), QStringLiteral("kept"));

    QTest::mouseClick(web->editor(QStringLiteral("password"))->generateButton(), Qt::LeftButton);
    rig.settle();
    panel = rig.host->overlays().topContent()->findChild<GeneratorPanel *>();
    const QString value = panel->value();
    QTest::mouseClick(panel->mainButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return web->editor(QStringLiteral("password"))->text() == value; }));
    // After a generated password arrives, the gauge is shown with the same entropy estimate as for
    // the value, and the breach badge checks that value.
    EXPECT_TRUE(web->passwordGauge()->isVisible());
    EXPECT_EQ(web->passwordGauge()->estimate().bits, estimateEntropy(value).bits);
    EXPECT_EQ(web->passwordBadge()->password(), value);
}

TEST_F(EditTest, SecretsAreMaskedAndMultiLineFieldsGrowWhenShown)
{
    ItemEditScreen *s = open(ItemType::sshKey);
    item_edit::FieldEditor *pass = s->editor(QStringLiteral("passphrase"));
    // The passphrase starts masked, with one mask character shown per character typed.
    EXPECT_TRUE(pass->masked());
    pass->setText(QStringLiteral("abc"));
    EXPECT_EQ(qobject_cast<QLineEdit *>(pass->input())->displayText(), QString(3, QChar(0x2022)));
    EXPECT_NE(pass->badge(), nullptr) << "the passphrase has its compact breach badge";
    // The eye button turns the masking off.
    QTest::mouseClick(pass->eyeButton(), Qt::LeftButton);
    EXPECT_FALSE(pass->masked());

    item_edit::FieldEditor *key = s->editor(QStringLiteral("private_key"));
    // The private key is not masked, but it shows a single line until its eye button is pressed,
    // and then six.
    EXPECT_FALSE(key->masked());
    EXPECT_EQ(key->visibleLines(), 1);
    QTest::mouseClick(key->eyeButton(), Qt::LeftButton);
    EXPECT_EQ(key->visibleLines(), 6);
    EXPECT_FALSE(key->masked());
    // The public key always shows six lines and has no eye button.
    EXPECT_EQ(s->editor(QStringLiteral("public_key"))->visibleLines(), 6);
    EXPECT_EQ(s->editor(QStringLiteral("public_key"))->eyeButton(), nullptr);

    ItemEditScreen *web = open(ItemType::website);
    // An empty password shows neither the strength gauge nor the breach badge.
    EXPECT_FALSE(web->passwordGauge()->isVisible()) << "no gauge for an empty password";
    EXPECT_FALSE(web->passwordBadge()->isVisible());
}

// The compact badge shows up in the field's end row once something is typed: the row makes
// room for it, and the generator and eye buttons keep their size beside it.
TEST_F(EditTest, ACompactBadgeLeavesTheFieldButtonsTheirSize)
{
    ItemEditScreen *s = open(ItemType::cryptoWallet);
    item_edit::FieldEditor *pin = s->editor(QStringLiteral("pin"));
    ASSERT_NE(pin->badge(), nullptr);
    // The eye button's size is taken before typing, so any shrinking caused by the badge can be
    // seen.
    const QSize before = pin->eyeButton()->size();
    QTest::keyClicks(pin->input(), QStringLiteral("4821"));
    // The badge appears only after something has been typed, and the test polls for it.
    ASSERT_TRUE(testing::spinUntil([&] { return pin->badge()->isVisible(); }));
    rig.settle();
    for (const QWidget *w : {static_cast<QWidget *>(pin->badge()), static_cast<QWidget *>(pin->generateButton()),
                             static_cast<QWidget *>(pin->eyeButton())}) {
        // Each of the three widgets is at least as wide as its size hint, so none has been
        // squeezed.
        EXPECT_GE(w->width(), w->sizeHint().width()) << w->metaObject()->className();
    }
    EXPECT_EQ(pin->eyeButton()->size(), before);
    // The badge and the generate button do not overlap.
    EXPECT_FALSE(pin->badge()->geometry().intersects(pin->generateButton()->geometry()));
}

TEST_F(EditTest, AFailedSaveKeepsTheFormAndSavesLater)
{
    ItemEditScreen *s = open(ItemType::apiToken);
    s->nameField()->setText(QStringLiteral("GitHub"));
    type(s, QStringLiteral("token"), QStringLiteral("ghp_123"));
    rig.model->store().failWriteStepForTests(LocalStore::WriteStep::write, ENOSPC); // a full disk
    // Pressed from the keyboard: the button, off during the save, has the focus back after it.
    s->saveButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(s->saveButton(), Qt::Key_Space);
    // Waits for the failed save to end before reading the form.
    ASSERT_TRUE(testing::spinUntil([&] { return !s->saving(); }));
    // The write failure reports the generic error with no field label in front.
    EXPECT_EQ(s->errorText(), QStringLiteral("Something went wrong. Try again."));
    EXPECT_FALSE(result->done);
    EXPECT_EQ(s->editor(QStringLiteral("token"))->text(), QStringLiteral("ghp_123"));
    // The focus is back on the save button once the save has ended.
    EXPECT_EQ(QApplication::focusWidget(), s->saveButton());

    rig.model->store().failWriteStepForTests(std::nullopt);
    // With the failure turned off, the same form saves the token it kept.
    const QString id = saveAndClose(s);
    EXPECT_EQ(rig.model->items()[id].field(QStringLiteral("token")), QStringLiteral("ghp_123"));
}

TEST_F(EditTest, AnItemPurgedBeforeTheFormOpenedIsStoredUnderItsId)
{
    const QString id = rig.add(ScreenRig::item(ItemType::website, QStringLiteral("Old"), {{"url", "https://old.example"}}));
    testing::runTask(rig.model->purgeItem(id));
    ItemEditScreen *s = open(ItemType::website, id);
    // The purged item's data is gone, so the form opens empty.
    EXPECT_TRUE(s->nameField()->text().isEmpty());
    s->nameField()->setText(QStringLiteral("Again"));
    // Saving stores the new item under the id it was opened with.
    EXPECT_EQ(saveAndClose(s), id);
    EXPECT_EQ(rig.model->items()[id].name, QStringLiteral("Again"));
}

TEST_F(EditTest, ALockClosesTheFormUnsavedAndEmptiesItsFields)
{
    ItemEditScreen *s = open(ItemType::website);
    // The guarded pointer turns null once the page is deleted.
    QPointer<ItemEditScreen> page(s);
    s->nameField()->setText(QStringLiteral("Half typed"));
    type(s, QStringLiteral("password"), QStringLiteral("hunter2"));
    std::vector<QPointer<QWidget>> inputs;
    for (item_edit::FieldEditor *e : s->editors())
        inputs.emplace_back(e->input());
    rig.model->lock();
    // Before the page is deleted: nothing typed is left in it.
    EXPECT_TRUE(s->nameField()->text().isEmpty());
    EXPECT_TRUE(s->editor(QStringLiteral("password"))->text().isEmpty());
    EXPECT_TRUE(s->passwordBadge()->password().isEmpty());
    // The typed text was removed without leaving an undo step, so undo cannot bring it back.
    EXPECT_FALSE(s->nameField()->isUndoAvailable()) << "the undo history would hold the typed text";
    rig.settle();
    // The page closes with an invalid result value, meaning nothing was saved, and it is deleted
    // off an empty stack.
    EXPECT_TRUE(result->done);
    EXPECT_FALSE(result->value.isValid());
    EXPECT_EQ(rig.host->pages().depth(), 0);
    EXPECT_TRUE(page.isNull());
    rig.unlockAgain();
    EXPECT_TRUE(rig.model->items().isEmpty()) << "nothing was saved";
}

} // namespace
} // namespace corvane
