// The item detail: rows per field, the SSH command rows, the one-time code, the recovery
// phrase and its reveal, favourite, trash, restore and purge, and the rules that mask secrets
// again.
#include "item_screens_rig.h"

#include "l10n/generated/app_localizations.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/page_stack.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/vault/item_detail.h"
#include "ui/screens/vault/item_detail_screen.h"
#include "ui/screens/vault/seed_phrase_row.h"
#include "ui/screens/vault/totp_code_row.h"
#include "ui/widgets/name_confirm_dialog.h"
#include "ui/widgets/secret_row.h"
#include "ui/widgets/totp_ring.h"
#include "ui/widgets/wrap_label.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::ScreenRig;

// Builds an SSH-server item named "Router" from key/value pairs through the rig's item factory, so
// each SSH test lists only the fields it checks.
ItemData ssh(std::initializer_list<std::pair<const char *, const char *>> fields)
{
    return ScreenRig::item(ItemType::sshServer, QStringLiteral("Router"), fields);
}

// Fixture for the detail pane. Each test owns its own ScreenRig, and the close callback given to
// every view it makes adds one to `closed`. The trash, restore and purge tests wait on that count
// to know the view asked to be closed.
class DetailTest : public ::testing::Test {
protected:
    // Makes the view for `id`, sets it as the root page of the rig's host and settles the event
    // loop, so its rows exist before the test reads them. The lambda captures the fixture, so
    // every close the view requests lands in `closed`.
    ItemDetailView *view(const QString &id, bool embedded = true)
    {
        auto *v = new ItemDetailView(id, embedded, [this] { ++closed; });
        rig.host->pages().setRoot(v);
        rig.settle();
        return v;
    }
    // Linear search of the view's secret rows by shown label. It returns null when no row carries
    // the label, so callers that dereference the result without a check rely on the item having
    // that field.
    SecretRow *rowLabelled(ItemDetailView *v, const QString &label)
    {
        for (SecretRow *r : v->secretRows())
            if (r->label() == label)
                return r;
        return nullptr;
    }
    // The name dialog may be the overlay's top content itself or be nested inside it, so a direct
    // cast is tried first and a child search second. It gives null when no overlay is shown.
    NameConfirmDialog *dialog()
    {
        QWidget *top = rig.host->overlays().topContent();
        auto *d = qobject_cast<NameConfirmDialog *>(top);
        return d ? d : (top ? top->findChild<NameConfirmDialog *>() : nullptr);
    }

    ScreenRig rig;
    // Starts at 0 in each test; each close request from the view adds one.
    int closed = 0;
};

TEST_F(DetailTest, ShowsFilledFieldsInOrderAndTheCommandRows)
{
    // Six filled SSH fields: a plain host, a local address, an external address, a port, a user
    // and a password.
    const QString id = rig.add(ssh({{"host", "nas.local"}, {"host_local", "192.168.1.2"}, {"host_external", "nas.example.org"},
                                    {"port", "2222"}, {"username", "root"}, {"password", "hunter2"}}));
    ItemDetailView *v = view(id);
    EXPECT_EQ(v->shownKeys(), (std::vector<QString>{"host", "host_local", "host_external", "port", "username", "password"}));
    // A filled first field means the card opens with that field rather than a divider; the no-host
    // case further down flips this.
    EXPECT_FALSE(v->cardStartsWithDivider());
    std::vector<std::pair<QString, QString>> commands;
    for (SecretRow *r : v->commandRows()) {
        // Command rows carry no secret to mask and are set in monospace, like text to paste into a
        // terminal.
        EXPECT_FALSE(r->secret());
        EXPECT_TRUE(r->monospace());
        commands.emplace_back(r->label(), r->value());
    }
    EXPECT_EQ(commands, (std::vector<std::pair<QString, QString>>{
                            {"Command · Local IP (LAN)", "ssh -p 2222 root@192.168.1.2"},
                            {"Command · External address (IP or DNS)", "ssh -p 2222 root@nas.example.org"},
                            {"Command", "ssh -p 2222 root@nas.local"}}));
    EXPECT_EQ(v->subtitleLabel()->text(), QStringLiteral("SSH server · Local"));
    // The added-on line is shown and begins with its fixed prefix; the date after it is not
    // checked.
    EXPECT_TRUE(v->addedOnLabel()->isVisible());
    EXPECT_TRUE(v->addedOnLabel()->text().startsWith(QStringLiteral("Added on ")));

    // Without a host there is nothing to connect to, whatever else is filled.
    const QString noHost = rig.add(ssh({{"host_local", "192.168.1.2"}, {"username", "root"}}));
    // The same view is reused for another item by switching its id, as the pane does when the
    // selection changes.
    v->setItemId(noHost);
    EXPECT_TRUE(v->commandRows().empty());
    EXPECT_TRUE(v->cardStartsWithDivider()) << "the first field of the list is empty";
}

TEST_F(DetailTest, NamesAreShownAsPlainText)
{
    // The name contains markup on purpose, to show that it is not interpreted.
    const QString id = rig.add(ScreenRig::item(ItemType::website, QStringLiteral("<b>Bank</b>"), {{"url", "https://bank.example"}}));
    ItemDetailView *v = view(id);
    EXPECT_EQ(v->nameLabel()->text(), QStringLiteral("<b>Bank</b>"));
    // With Qt::PlainText the label draws "<b>" literally instead of bolding the text, and the text
    // comes back unchanged.
    EXPECT_EQ(v->nameLabel()->textFormat(), Qt::PlainText);
    const QString unnamed = rig.add(ScreenRig::item(ItemType::apiToken, QString(), {{"service", "GitHub"}}));
    v->setItemId(unnamed);
    // An item with an empty name shows the text of its type in place of a name.
    EXPECT_EQ(v->nameLabel()->text(), QStringLiteral("API token"));
}

TEST_F(DetailTest, ASecretRevealedForOneItemIsMaskedForTheNextAndOnLock)
{
    // Two items with the same password: the pane reused for the second must not carry the
    // reveal over, nor bring it back for the first.
    const QString a = rig.add(ScreenRig::item(ItemType::website, QStringLiteral("A"), {{"password", "same"}}));
    const QString b = rig.add(ScreenRig::item(ItemType::website, QStringLiteral("B"), {{"password", "same"}}));
    ItemDetailView *v = view(a);
    // Reveals the first item's password, so the checks below can see whether the reveal leaks to
    // the second item with the same value.
    rowLabelled(v, QStringLiteral("Password"))->toggleReveal();
    ASSERT_TRUE(rowLabelled(v, QStringLiteral("Password"))->revealed());
    v->setItemId(b);
    // The same password value on another item still starts masked: the reveal belongs to the item,
    // not to the value.
    EXPECT_FALSE(rowLabelled(v, QStringLiteral("Password"))->revealed());
    v->setItemId(a);
    // Coming back to the first item does not restore its earlier reveal either.
    EXPECT_FALSE(rowLabelled(v, QStringLiteral("Password"))->revealed());

    // A notification of the model keeps the reveal of the same value...
    rowLabelled(v, QStringLiteral("Password"))->toggleReveal();
    // Changing a model setting raises the notification; the password value has not changed, so its
    // row keeps its reveal.
    rig.model->setClipboardSeconds(60);
    EXPECT_TRUE(rowLabelled(v, QStringLiteral("Password"))->revealed());
    // ...the lock takes every row away.
    rig.model->lock();
    rig.settle();
    // After the lock the view shows no item and has dropped every row, so no revealed value
    // survives in a widget.
    EXPECT_FALSE(v->showsItem());
    EXPECT_TRUE(v->secretRows().empty());
    rig.unlockAgain();
    v->refresh();
    // The rows built again after unlocking and refreshing start masked, whatever was revealed
    // before the lock.
    EXPECT_FALSE(rowLabelled(v, QStringLiteral("Password"))->revealed());
}

TEST_F(DetailTest, TheCodeRowCopiesTheCodeOfTheMoment)
{
    const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");
    const QString id = rig.add(ScreenRig::item(ItemType::website, QStringLiteral("Forum"), {{"totp", "JBFHX9CSUMMI2IFV"}}));
    ItemDetailView *v = view(id);
    ASSERT_NE(v->totpRow(), nullptr);
    EXPECT_TRUE(v->totpRow()->ring()->showsCode());
    // The rig clock moves 45 s after the row was built, so the copy must take the code for the
    // current clock rather than one computed when the row was built.
    rig.advance(45s);
    QTest::mouseClick(v->totpRow()->copyButton(), Qt::LeftButton);
    rig.settle();
    // The expected code is computed from the same secret at the rig's current time.
    EXPECT_EQ(rig.clipboard.text, totpNow(secret, rig.clock.now()).code);
    // The confirmation states the clipboard clear delay, 30 s in this rig.
    EXPECT_EQ(rig.message(), QStringLiteral("Copied. Clipboard will clear in 30 s."));

    // A secret that gives no code: the dash, and the copy does nothing.
    const QString bad = rig.add(ScreenRig::item(ItemType::website, QStringLiteral("Bad"), {{"totp", "not base32 !"}}));
    // Emptying the clipboard first makes the check below meaningful: anything found there
    // afterwards came from this copy.
    rig.clipboard.text.clear();
    v->setItemId(bad);
    // A secret that yields no code makes the ring show the dash instead of a code.
    EXPECT_FALSE(v->totpRow()->ring()->showsCode());
    // copy() returns a task, and runTask drives it to the end before the clipboard is read.
    testing::runTask(v->totpRow()->copy());
    EXPECT_EQ(rig.clipboard.text, QString());
}

TEST_F(DetailTest, TrashedItemsOfferRestoreAndPurgeButNoStarOrEdit)
{
    const QString live = rig.add(ScreenRig::item(ItemType::website, QStringLiteral("Live"), {{"url", "https://a.example"}}));
    // The second argument adds the item already in the trash; the trash count of 1 below relies on
    // it.
    const QString gone = rig.add(ScreenRig::item(ItemType::website, QStringLiteral("Gone"), {{"url", "https://b.example"}}), true);
    ItemDetailView *v = view(live);
    EXPECT_TRUE(v->favoriteButton()->isVisible());
    EXPECT_TRUE(v->editButton()->isVisible());
    EXPECT_TRUE(v->deleteButton()->isVisible());
    EXPECT_FALSE(v->restoreButton()->isVisible());
    QTest::mouseClick(v->favoriteButton(), Qt::LeftButton);
    // Saving the star is asynchronous, so the test polls the model until the saved item is a
    // favourite.
    ASSERT_TRUE(testing::spinUntil([&] { return rig.model->items().value(live).favorite; }));

    v->setItemId(gone);
    EXPECT_TRUE(v->inTrash());
    EXPECT_FALSE(v->favoriteButton()->isVisible()) << "saving the star would take the item out of the trash";
    EXPECT_FALSE(v->editButton()->isVisible());
    EXPECT_FALSE(v->deleteButton()->isVisible());
    EXPECT_TRUE(v->restoreButton()->isVisible());
    EXPECT_TRUE(v->purgeButton()->isVisible());
    // Calling toggleFavorite directly goes around the hidden button; the trash still holds its one
    // item afterwards, so the call did not save the item out of the trash.
    v->toggleFavorite();
    rig.settle();
    EXPECT_EQ(rig.model->trashedItems().size(), 1u);

    QTest::mouseClick(v->restoreButton(), Qt::LeftButton);
    // Restoring asks the view to close once and empties the trash.
    ASSERT_TRUE(testing::spinUntil([&] { return closed == 1; }));
    EXPECT_TRUE(rig.model->trashedItems().empty());
}

TEST_F(DetailTest, DeleteAndPurgeAskForTheNameFirst)
{
    // The name has a leading and a trailing space, so the test can show how the typed name is
    // matched against it.
    const QString id = rig.add(ScreenRig::item(ItemType::website, QStringLiteral(" Router "), {{"url", "https://r.example"}}));
    ItemDetailView *v = view(id);
    QTest::mouseClick(v->deleteButton(), Qt::LeftButton);
    rig.settle();
    NameConfirmDialog *d = dialog();
    ASSERT_NE(d, nullptr);
    // The title shows the name exactly as stored, spaces included.
    EXPECT_EQ(d->titleLabel()->text(), AppLocalizations::of(v).deleteConfirmTitle(QStringLiteral(" Router ")));
    // Matching is case-sensitive but ignores surrounding spaces: "router" keeps confirm disabled,
    // while "Router" and "  Router  " enable it.
    for (const auto &[typed, ok] : {std::pair{"router", false}, std::pair{"Router", true}, std::pair{"  Router  ", true}}) {
        d->nameField()->setText(QString::fromUtf8(typed));
        EXPECT_EQ(d->confirmButton()->isEnabled(), ok) << typed;
    }
    // Cancel closes the dialog without trashing the item or closing the view.
    QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
    rig.settle();
    EXPECT_TRUE(rig.model->trashedItems().empty());
    EXPECT_EQ(closed, 0);

    QTest::mouseClick(v->deleteButton(), Qt::LeftButton);
    rig.settle();
    // dialog() is called again because the second press opened a new dialog.
    dialog()->nameField()->setText(QStringLiteral("Router"));
    QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
    // Confirming moves the item to the trash and closes the view once; the trash then holds one
    // item.
    ASSERT_TRUE(testing::spinUntil([&] { return closed == 1; }));
    EXPECT_EQ(rig.model->trashedItems().size(), 1u);

    // The pane now shows the trashed item; purging it asks again under its own title.
    v->refresh();
    QTest::mouseClick(v->purgeButton(), Qt::LeftButton);
    rig.settle();
    // The purge dialog has its own title, distinct from the delete title checked earlier.
    EXPECT_EQ(dialog()->titleLabel()->text(), QStringLiteral("Delete permanently"));
    dialog()->nameField()->setText(QStringLiteral("Router"));
    QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
    // Purging closes the view a second time, takes the id out of the model and leaves the view
    // showing no item.
    ASSERT_TRUE(testing::spinUntil([&] { return closed == 2; }));
    EXPECT_FALSE(rig.model->items().contains(id));
    EXPECT_FALSE(v->showsItem());
}

// A change the vault file does not take (a full disk) leaves the item where the file has it, and
// the window says so: the star, the trash and the restore each tell the generic error.
TEST_F(DetailTest, AChangeTheFileDoesNotTakeIsToldAndLeavesTheItemAsItWas)
{
    const QString live = rig.add(ScreenRig::item(ItemType::website, QStringLiteral("Live"), {{"url", "https://a.example"}}));
    const QString gone = rig.add(ScreenRig::item(ItemType::website, QStringLiteral("Gone"), {{"url", "https://b.example"}}), true);
    ItemDetailView *v = view(live);
    // From here every write step of the store fails with ENOSPC, until the reset at the end of the
    // test.
    rig.model->store().failWriteStepForTests(LocalStore::WriteStep::write, ENOSPC);
    const QString generic = AppLocalizations::of(v).errorGeneric();

    QTest::mouseClick(v->favoriteButton(), Qt::LeftButton);
    // The failure reaches the user as the generic error message, and the saved item has no star.
    ASSERT_TRUE(testing::spinUntil([&] { return rig.message() == generic; }));
    EXPECT_FALSE(rig.model->items().value(live).favorite);

    // Clearing the message first keeps the next wait from being satisfied by the message left from
    // the star.
    rig.host->messages().showMessage(QString());
    QTest::mouseClick(v->deleteButton(), Qt::LeftButton);
    rig.settle();
    dialog()->nameField()->setText(QStringLiteral("Live"));
    QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return rig.message() == generic; }));
    // The trash still holds only the item that was trashed at setup, and the view has not closed.
    EXPECT_EQ(rig.model->trashedItems().size(), 1u) << "only the one trashed before";
    EXPECT_EQ(closed, 0);

    rig.host->messages().showMessage(QString());
    v->setItemId(gone);
    QTest::mouseClick(v->restoreButton(), Qt::LeftButton);
    // Restoring fails the same way and leaves the trashed item where it was.
    ASSERT_TRUE(testing::spinUntil([&] { return rig.message() == generic; }));
    EXPECT_EQ(rig.model->trashedItems().size(), 1u);
    // Turns the injected failure off again.
    rig.model->store().failWriteStepForTests(std::nullopt);
}

// Long content never pushes a control out of the pane: a 60-character name without spaces and
// 64-character values, in the pane of a 930-wide window and in the smallest window. The delete
// dialog shows the whole name the user must type.
TEST_F(DetailTest, LongNamesAndValuesKeepEveryButtonInThePane)
{
    // Cuts the long host-like name, which has no spaces, to its first 60 characters.
    const QString name = QString(QStringLiteral("subdomain-of-a-very-long-imported-host.example-company.internal")).left(60);
    const QString value = QString(64, QLatin1Char('x'));
    const QString id = rig.add(ScreenRig::item(ItemType::website, name,
                                               {{"url", "https://a-very-long-host-name-without-any-space-at-all.example.org/x"},
                                                {"username", "averyveryverylongusernamewithoutspacesatall@example-company.org"},
                                                {"password", "p"}}));
    // The password is replaced with 64 'x' characters and written back through the model's save
    // before any view is made.
    ItemData item = rig.model->items().value(id);
    item.fields.set(QStringLiteral("password"), value);
    testing::runTask(rig.model->saveItem(id, item));
    // The whole layout check runs at two widths, both 560 high, with a fresh view for each.
    for (const int width : {348, 720}) {
        SCOPED_TRACE(width);
        rig.host->resize(width, 560);
        ItemDetailView *v = view(id);
        v->resize(width, 560);
        rig.settle();
        const QRect pane = v->rect();
        // A widget counts as in the pane when its full rectangle, mapped into view coordinates
        // from its top-left corner, lies inside the view's rect.
        const auto inPane = [&](QWidget *w) { return pane.contains(QRect(w->mapTo(v, QPoint(0, 0)), w->size())); };
        for (QWidget *b : {static_cast<QWidget *>(v->favoriteButton()), static_cast<QWidget *>(v->editButton()),
                           static_cast<QWidget *>(v->closeButton())})
            EXPECT_TRUE(inPane(b)) << b->objectName().toStdString();
        for (SecretRow *r : v->secretRows()) {
            EXPECT_TRUE(inPane(r->copyButton())) << r->label().toStdString();
            // Only secret rows have a reveal button, so only they are checked for one.
            if (r->secret()) {
                EXPECT_TRUE(inPane(r->revealButton())) << r->label().toStdString();
            }
        }
        EXPECT_EQ(v->nameLabel()->text(), name);
        // The right edge of the name label must not pass the left edge of the star, so the long
        // name cannot cover the header buttons.
        EXPECT_LE(v->nameLabel()->mapTo(v, QPoint(v->nameLabel()->width(), 0)).x(), v->favoriteButton()->mapTo(v, QPoint(0, 0)).x());

        QTest::mouseClick(v->deleteButton(), Qt::LeftButton);
        rig.settle();
        NameConfirmDialog *d = dialog();
        ASSERT_NE(d, nullptr);
        // The title must be a WrapLabel, because only that type reports the lines it actually
        // drew.
        auto *title = dynamic_cast<WrapLabel *>(d->titleLabel());
        ASSERT_NE(title, nullptr);
        QString shown;
        for (const QString &line : title->shownLines())
            shown += line;
        // Joining the drawn lines must give back the whole title, so wrapping the spaceless name
        // loses no characters.
        EXPECT_EQ(shown, d->titleLabel()->text()) << "every character of the title is drawn";
        // The drawn lines must fit the label's height with one pixel of slack; for example, 3
        // lines at a 20 px spacing need a height of at least 59.
        EXPECT_LE(title->shownLines().size() * title->fontMetrics().lineSpacing(), title->height() + 1);
        // The title's rectangle must also lie wholly inside the dialog.
        EXPECT_TRUE(QRect(QPoint(0, 0), d->size()).contains(QRect(title->mapTo(d, QPoint(0, 0)), title->size())));
        QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
        rig.settle();
    }
}

// Pixels of the widget, as drawn now, in the colour of the focus ring.
int ringPixels(QWidget *w)
{
    // The reference colour is the gold of the light theme's tokens.
    const QColor gold = CorvaneTokens::light().gold;
    const QImage img = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (const QColor c(img.pixel(x, y)); std::abs(c.red() - gold.red()) + std::abs(c.green() - gold.green()) + std::abs(c.blue() - gold.blue()) < 40)
                ++n;
    return n;
}

TEST_F(DetailTest, TabReachesEveryButtonInOrderAndEachShowsTheFocusRing)
{
    const QString id = rig.add(ScreenRig::item(ItemType::website, QStringLiteral("Mail"),
                                               {{"username", "ann@example.org"}, {"password", "hunter2"}}));
    ItemDetailView *v = view(id);
    // The view takes focus first, so the first Tab press moves to the first button in its chain.
    v->setFocus(Qt::OtherFocusReason);
    SecretRow *user = rowLabelled(v, QStringLiteral("Username"));
    SecretRow *password = rowLabelled(v, QStringLiteral("Password"));
    ASSERT_TRUE(user && password);
    // The expected order is the header buttons, then each row's reveal button (only the secret
    // password row has one) followed by its copy button, then delete.
    const QList<QWidget *> expected{v->favoriteButton(), v->editButton(), v->closeButton(), user->copyButton(),
                                    password->revealButton(), password->copyButton(), v->deleteButton()};
    for (QWidget *want : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        ASSERT_EQ(now, want) << "Tab stopped on " << (now ? now->metaObject()->className() : "nothing") << " "
                             << (now ? now->objectName().toStdString() : std::string()) << " instead of "
                             << want->objectName().toStdString();
        // More gold pixels than twice the widget's height must be drawn. For a 32 px high button
        // that means at least 65, which a ring along both sides can give and stray gold rarely
        // does.
        EXPECT_GT(ringPixels(now), 2 * now->height()) << now->objectName().toStdString() << ": no focus ring";
    }
}

TEST_F(DetailTest, ThePageRemovesItselfNotWhateverIsOnTop)
{
    const QString id = rig.add(ScreenRig::item(ItemType::website, QStringLiteral("Shop"), {{"url", "https://shop.example"}}));
    auto *page = new ItemDetailScreen(id);
    // The detail page goes on the stack first, then an unrelated widget above it, giving a depth
    // of 2.
    rig.push(page);
    auto *above = new QWidget;
    rig.push(above);
    ASSERT_EQ(rig.host->pages().depth(), 2);
    // moveToTrash opens the same name dialog as the delete button does, and the dialog is answered
    // below.
    page->view()->moveToTrash();
    rig.settle();
    dialog()->nameField()->setText(QStringLiteral("Shop"));
    QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return rig.host->pages().depth() == 1; }));
    // The depth drops to 1 with the covering widget still on top, so the page removed only itself
    // and not the top page.
    EXPECT_EQ(rig.host->pages().top(), above);

    // A page whose item is purged elsewhere goes by itself.
    auto *second = new ItemDetailScreen(id);
    rig.push(second);
    // The purge goes straight through the model, not through this page; the page must see that its
    // item is gone and leave the stack.
    testing::runTask(rig.model->purgeItem(id));
    ASSERT_TRUE(testing::spinUntil([&] { return rig.host->pages().depth() == 1; }));
    EXPECT_EQ(rig.host->pages().top(), above);
}

TEST_F(DetailTest, FontsSurviveAPushAndAThemeSwitch)
{
    const QString id = rig.add(ssh({{"host", "nas.local"}, {"password", "hunter2"}}));
    // A newly built page is handed to rig.push before any of its fonts are read.
    auto *page = new ItemDetailScreen(id); // made before it is placed, as the vault screen does
    rig.push(page);
    const auto fonts = [&] {
        ItemDetailView *v = page->view();
        // The pair compares the name's font family with the pixel size of the first label in the
        // first secret row.
        return std::pair{v->nameLabel()->font().family(), v->secretRows().front()->findChild<QLabel *>()->font().pixelSize()};
    };
    const auto before = fonts();
    EXPECT_TRUE(before.first.startsWith(QStringLiteral("Archivo"))) << before.first.toStdString();
    EXPECT_EQ(before.second, 11);
    // Switching to dark and then back to light must leave both values equal to those read before
    // the switch.
    testing::ui().use(Brightness::dark);
    rig.settle();
    EXPECT_EQ(fonts(), before);
    testing::ui().use(Brightness::light);
    rig.settle();
    EXPECT_EQ(fonts(), before);
}

// Fixture for the recovery phrase row, which reuses the detail fixture's rig and `closed` counter.
class SeedTest : public DetailTest {
protected:
    // Adds a crypto wallet whose phrase has extra spaces and a tab around and between its words,
    // opens its view and returns the phrase row, which may be null.
    item_detail::SeedPhraseRow *seed()
    {
        const QString id = rig.add(ScreenRig::item(ItemType::cryptoWallet, QStringLiteral("Cold"),
                                                   {{"network", "Bitcoin"}, {"seed_phrase", "  alpha \t beta   gamma "}}));
        ItemDetailView *v = view(id);
        return v->seedRow();
    }
    // Opens the reveal dialog and answers it with `password` (none: cancel).
    void answer(item_detail::SeedPhraseRow *row, std::optional<QString> password)
    {
        // Clicking reveal opens a dialog in the overlay, which the steps below look up by object
        // name.
        QTest::mouseClick(row->revealButton(), Qt::LeftButton);
        rig.settle();
        QWidget *content = rig.host->overlays().topContent();
        ASSERT_NE(content, nullptr);
        auto *field = content->findChild<QLineEdit *>(QStringLiteral("seedPassword"));
        ASSERT_NE(field, nullptr);
        // The password field echoes in Password mode so the typed master password is not shown.
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        if (!password) {
            QTest::mouseClick(content->findChild<QPushButton *>(QStringLiteral("seedCancel")), Qt::LeftButton);
        } else {
            QTest::keyClicks(field, *password);
            // The display text holds one mask character per typed character, so a 14-character
            // password shows 14 of them.
            EXPECT_EQ(field->displayText(), QString(password->size(), QChar(0x2022)));
            QTest::keyClick(field, Qt::Key_Return);
        }
        rig.settle();
        // Waits until the row stops asking, then requires that no overlay is left open.
        ASSERT_TRUE(testing::spinUntil([&] { return !row->asking(); }));
        EXPECT_EQ(rig.host->overlays().count(), 0);
    }
};

TEST_F(SeedTest, CountsTheWordsAndKeepsThemHiddenUntilTheMasterPassword)
{
    item_detail::SeedPhraseRow *row = seed();
    ASSERT_NE(row, nullptr);
    // Splitting on runs of whitespace drops the padding and the tab: "  alpha \t beta   gamma "
    // gives exactly three words.
    EXPECT_EQ(row->words(), (QStringList{"alpha", "beta", "gamma"}));
    // The heading states the word count, 3 here, while the words themselves stay hidden.
    EXPECT_EQ(row->heading()->text(), QStringLiteral("RECOVERY PHRASE · 3 words"));
    EXPECT_FALSE(row->revealed());
    // No chips exist while the phrase is hidden.
    EXPECT_TRUE(row->chipTexts().isEmpty());

    // Cancelling the dialog leaves the phrase hidden.
    answer(row, std::nullopt);
    EXPECT_FALSE(row->revealed());

    // A wrong password shows the incorrect-password message and keeps the phrase hidden.
    answer(row, QStringLiteral("wrong password"));
    ASSERT_TRUE(testing::spinUntil([&] { return !rig.message().isEmpty(); }));
    EXPECT_EQ(rig.message(), QStringLiteral("Incorrect master password."));
    EXPECT_FALSE(row->revealed());
    // The reveal button stays shown, so the user can try again.
    EXPECT_FALSE(row->revealButton()->isHidden());

    // With a reveal time of 10 s, the words stay shown for exactly that long.
    rig.model->setRevealSeconds(10);
    answer(row, testing::kPassword);
    ASSERT_TRUE(testing::spinUntil([&] { return row->revealed(); }));
    // Each chip shows the word's position, counting from 1, followed by the word.
    EXPECT_EQ(row->chipTexts(), (QStringList{"1 alpha", "2 beta", "3 gamma"}));
    // The reveal button is hidden while the words are shown.
    EXPECT_TRUE(row->revealButton()->isHidden());
    // Once the rig clock has moved the full 10 s, the words are hidden and the chips removed.
    rig.advance(10s);
    EXPECT_FALSE(row->revealed());
    EXPECT_TRUE(row->chipTexts().isEmpty());
}

// The check of the typed master password shows on the button until it ends, and no second
// reveal starts meanwhile.
TEST_F(SeedTest, TheButtonShowsTheCheckUntilItEnds)
{
    item_detail::SeedPhraseRow *row = seed();
    QTest::mouseClick(row->revealButton(), Qt::LeftButton);
    rig.settle();
    QWidget *content = rig.host->overlays().topContent();
    ASSERT_NE(content, nullptr);
    QTest::keyClicks(content->findChild<QLineEdit *>(QStringLiteral("seedPassword")), testing::kPassword);
    QTest::keyClick(content->findChild<QLineEdit *>(QStringLiteral("seedPassword")), Qt::Key_Return);
    // The check may finish before the poll sees it running, so the test waits for either state and
    // checks the busy button only when the check is still running.
    ASSERT_TRUE(testing::spinUntil([&] { return row->verifying() || row->revealed(); }));
    if (!row->revealed()) {
        EXPECT_TRUE(row->revealButton()->busy());
        EXPECT_FALSE(row->revealButton()->isEnabled());
        // A second reveal request during the check must open no new dialog.
        row->reveal();
        rig.settle();
        EXPECT_EQ(rig.host->overlays().count(), 0) << "no second dialog while the check runs";
    }
    ASSERT_TRUE(testing::spinUntil([&] { return row->revealed(); }));
    // Once the words are shown, the check has ended and the button has left its busy state.
    EXPECT_FALSE(row->verifying());
    EXPECT_FALSE(row->revealButton()->busy());
}

// The closed dialog is deleted on the next turn of the event loop, which the application's
// loop takes before the reveal goes on: the typed password is read before that.
TEST_F(SeedTest, TheTypedPasswordOutlivesTheClosedDialog)
{
    item_detail::SeedPhraseRow *row = seed();
    QTest::mouseClick(row->revealButton(), Qt::LeftButton);
    rig.settle();
    QWidget *content = rig.host->overlays().topContent();
    ASSERT_NE(content, nullptr);
    auto *field = content->findChild<QLineEdit *>(QStringLiteral("seedPassword"));
    QTest::keyClicks(field, testing::kPassword);
    QTest::keyClick(field, Qt::Key_Return);
    // Delivers the deferred deletions at once, so the dialog is gone before the reveal continues,
    // as the comment above the test describes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Waits for either outcome, so that a failure shows the error message instead of only a
    // timeout.
    ASSERT_TRUE(testing::spinUntil([&] { return row->revealed() || !rig.message().isEmpty(); }));
    EXPECT_TRUE(row->revealed()) << rig.message().toStdString();
}

TEST_F(SeedTest, TheWordsHideWhenTheViewGoesAway)
{
    item_detail::SeedPhraseRow *row = seed();
    answer(row, testing::kPassword);
    ASSERT_TRUE(testing::spinUntil([&] { return row->revealed(); }));
    // Covering the detail with another page must hide the words at once, with no clock advance.
    rig.push(new QWidget); // another page covers the detail
    EXPECT_FALSE(row->revealed());
}

} // namespace
} // namespace corvane
