// The review screen driven through its widgets against an unlocked model over a real vault
// file: groups and rows, the selection rules, one and bulk imports (pauses on the fake
// scheduler), "Import as", retries after a failed save, locking, keyboard and screen reader.
#include "import_rig.h"

#include "l10n/current_localizations.h"
#include "ui/framework/top_bar.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::candidate;
using testing::ImportRig;
using testing::spinUntil;

const QString kLongHost = QStringLiteral("averyveryverylongsubdomainnamewithoutanybreaks.example-host.org"); // 60+ characters

ImportResult sampleResult()
{
    ImportResult r;
    r.format = ImportFormat::chrome;
    r.skipped = 2;
    r.candidates.push_back(candidate("row-1", ItemType::website, "Forge",
                                     {{"url", "https://forge.example"}, {"username", "ana"}, {"password", "pw1"}, {"notes", "n"}}));
    r.candidates.push_back(candidate("row-2", ItemType::secureNote, "Wi-Fi", {{"body", "ssid"}}));
    ImportCandidate longName = candidate("row-3", ItemType::website, kLongHost, {{"password", "pw3"}});
    longName.item.fields.set(QStringLiteral("url"), QStringLiteral("https://") + kLongHost);
    r.candidates.push_back(longName);
    r.candidates.push_back(candidate("row-4", ItemType::website, "", {{"username", "bo"}, {"password", "pw4"}}));
    return r;
}

// The card of the group of `type`.
ImportGroupCard *card(ImportScreen *s, ItemType type)
{
    for (ImportGroupCard *c : s->cards())
        if (s->review()->groups()[std::size_t(c->group())].type == type)
            return c;
    return nullptr;
}

void clickTrailing(ImportRowList *list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ImportRowDelegate::trailingRect(list->rowRect(row)).center());
}

void clickRow(ImportRowList *list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ImportRowDelegate::textRect(list->rowRect(row)).center());
}

// Items of the vault that are not the ones it started with, by name.
std::vector<ItemData> vaultItems(AppModel &model)
{
    std::vector<ItemData> out;
    for (const ItemData &item : model.items())
        out.push_back(item);
    return out;
}

TEST(ImportReview, ShowsGroupsRowsAndCountsAndReadsOutToAssistiveTechnology)
{
    ImportRig rig;
    rig.showActive(720, 560);
    ImportScreen *s = rig.review(sampleResult(), QStringLiteral("passwords.csv"));
    EXPECT_EQ(s->topBar()->title(), QStringLiteral("Import passwords"));
    EXPECT_EQ(s->summaryLabel()->text(), QStringLiteral("passwords.csv: 4 items detected (Chrome / Edge)."));
    EXPECT_EQ(s->skippedLabel()->text(), QStringLiteral("2 rows skipped (no secret)."));
    EXPECT_TRUE(s->skippedLabel()->isVisible());

    // Groups in the order of their first candidates; rows in source order.
    ASSERT_EQ(s->cards().size(), 2u);
    ImportGroupCard *sites = s->cards()[0];
    EXPECT_EQ(sites->findChildren<QLabel *>()[0]->text(), QStringLiteral("Website · 3"));
    EXPECT_EQ(sites->importAs()->currentText(), QStringLiteral("Website"));
    EXPECT_EQ(sites->importAs()->count(), 7);
    EXPECT_TRUE(sites->checkBox()->isChecked());
    ImportGroupModel *m = sites->model();
    ASSERT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->title(0), QStringLiteral("Forge"));
    EXPECT_EQ(m->subtitle(0), QStringLiteral("https://forge.example · ana"));
    EXPECT_EQ(m->title(2), QStringLiteral("Website")); // no name: the type's label
    EXPECT_EQ(m->subtitle(2), QStringLiteral("bo"));
    EXPECT_EQ(s->statusLabel()->text(), QStringLiteral("4 selected"));
    EXPECT_EQ(s->actionButton()->text(), QStringLiteral("Import selection (4)"));
    EXPECT_TRUE(s->actionButton()->isEnabled());

    // A screen reader reads each row's text and whether it is ticked.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(sites->rows());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Website · 3"));
    ASSERT_GE(list->childCount(), 3);
    QAccessibleInterface *first = list->child(0);
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("Forge, https://forge.example · ana"));
    EXPECT_TRUE(first->state().checkable);
    EXPECT_TRUE(first->state().checked);
    clickRow(sites->rows(), 0);
    EXPECT_FALSE(list->child(0)->state().checked);
    EXPECT_EQ(s->statusLabel()->text(), QStringLiteral("3 selected"));

    // The long host name is cut on one line, whole in its tooltip; nothing leaves the window.
    EXPECT_EQ(m->data(m->index(1), Qt::ToolTipRole).toString(), kLongHost);
    const QRect button = s->actionButton()->rect().translated(s->actionButton()->mapTo(&rig.host, QPoint()));
    EXPECT_TRUE(rig.host.rect().contains(button));
    const QRect combo = sites->importAs()->rect().translated(sites->importAs()->mapTo(&rig.host, QPoint()));
    EXPECT_TRUE(rig.host.rect().contains(combo));
}

TEST(ImportReview, GermanTextsFitAt720By560)
{
    ImportRig rig;
    installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"de")));
    rig.showActive(720, 560);
    ImportScreen *s = rig.review(sampleResult());
    for (QWidget *w : std::initializer_list<QWidget *>{s->actionButton(), s->cards()[0]->importAs(), s->cards()[0]->checkBox()}) {
        const QRect r = w->rect().translated(w->mapTo(&rig.host, QPoint()));
        EXPECT_TRUE(rig.host.rect().contains(r)) << w->metaObject()->className();
        EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->metaObject()->className();
    }
    installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"en")));
}

TEST(ImportReview, SelectionFollowsTheGroupAndDoneRowsStayDone)
{
    ImportRig rig;
    ImportScreen *s = rig.review(sampleResult());
    ImportReview *r = s->review();
    ImportGroupCard *sites = card(s, ItemType::website);

    clickTrailing(sites->rows(), 0);
    ASSERT_TRUE(spinUntil([&] { return r->done(0); }));
    EXPECT_FALSE(r->selected(0));
    EXPECT_EQ(s->statusLabel()->text(), QStringLiteral("1 of 4 imported"));
    EXPECT_EQ(sites->model()->data(sites->model()->index(0), Qt::CheckStateRole), QVariant()); // no checkbox once done

    // Unticking the group unticks the others and leaves the done one done.
    sites->checkBox()->click();
    EXPECT_FALSE(r->selected(2));
    EXPECT_FALSE(r->selected(3));
    EXPECT_TRUE(r->done(0));
    EXPECT_FALSE(sites->checkBox()->isChecked());
    EXPECT_EQ(s->actionButton()->text(), QStringLiteral("Import selection (1)"));
    // Ticking the remaining rows one by one ticks the group again.
    clickRow(sites->rows(), 1);
    clickRow(sites->rows(), 2);
    EXPECT_TRUE(sites->checkBox()->isChecked());

    // Importing the rest one by one turns the button into Close, which closes the screen.
    clickTrailing(sites->rows(), 1);
    ASSERT_TRUE(spinUntil([&] { return r->done(2); }));
    clickTrailing(sites->rows(), 2);
    ASSERT_TRUE(spinUntil([&] { return r->done(3); }));
    EXPECT_FALSE(sites->checkBox()->isEnabled());
    EXPECT_FALSE(sites->importAs()->isEnabled());
    s->importOne(1);
    ASSERT_TRUE(spinUntil([&] { return r->done(1); }));
    EXPECT_EQ(s->actionButton()->text(), QStringLiteral("Close"));
    EXPECT_EQ(s->statusLabel()->text(), QStringLiteral("4 of 4 imported"));
    EXPECT_EQ(rig.model().items().size(), 4);
    QPointer<ImportScreen> alive(s);
    s->actionButton()->click();
    rig.settle();
    EXPECT_NE(rig.host.pages().top(), alive.data());
}

TEST(ImportReview, BulkRunGoesInSourceOrderWithPausesAndSkipsWhatWasUnticked)
{
    ImportRig rig;
    ImportScreen *s = rig.review(sampleResult());
    ImportReview *r = s->review();
    ImportGroupCard *sites = card(s, ItemType::website);

    s->actionButton()->click();
    EXPECT_TRUE(r->bulkBusy());
    EXPECT_FALSE(s->actionButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return r->done(0); }));
    // No single import starts during the run.
    s->importOne(3);
    clickTrailing(sites->rows(), 2);
    EXPECT_FALSE(r->busy(3));
    // Unticked while the run works on earlier ones: it stays out.
    clickRow(sites->rows(), 1);
    EXPECT_FALSE(r->selected(2));
    // The next save waits for the pause on the model's scheduler.
    rig.settle();
    EXPECT_FALSE(r->busy(1) || r->done(1));
    rig.rig.scheduler.advance(std::chrono::milliseconds(59));
    rig.settle();
    EXPECT_FALSE(r->busy(1) || r->done(1));
    rig.rig.scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(spinUntil([&] { return r->done(1); })); // the note: source order, not group order
    for (int i = 0; i < 3 && r->bulkBusy(); ++i) {
        rig.rig.scheduler.advance(std::chrono::milliseconds(60));
        spinUntil([&] { return r->done(3) || !r->bulkBusy(); });
    }
    rig.rig.scheduler.advance(std::chrono::milliseconds(60));
    ASSERT_TRUE(spinUntil([&] { return !r->bulkBusy(); }));
    EXPECT_TRUE(r->done(3));
    EXPECT_FALSE(r->done(2));
    EXPECT_EQ(s->actionButton()->text(), QStringLiteral("Import selection (0)"));
    EXPECT_FALSE(s->actionButton()->isEnabled());
    EXPECT_EQ(rig.model().items().size(), 3);
}

TEST(ImportReview, ImportAsSecureNoteTurnsTheFieldsIntoBodyLines)
{
    ImportRig rig;
    ImportScreen *s = rig.review(sampleResult());
    ImportGroupCard *sites = card(s, ItemType::website);
    sites->importAs()->setCurrentIndex(6);
    Q_EMIT sites->importAs()->activated(6);
    ASSERT_EQ(sites->importAs()->currentText(), QStringLiteral("Secure note"));
    clickTrailing(sites->rows(), 0);
    ASSERT_TRUE(spinUntil([&] { return s->review()->done(0); }));
    const std::vector<ItemData> items = vaultItems(rig.model());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].type, ItemType::secureNote);
    EXPECT_EQ(items[0].name, QStringLiteral("Forge"));
    EXPECT_EQ(items[0].field(QStringLiteral("body")),
              QStringLiteral("url: https://forge.example\nusername: ana\npassword: pw1\nnotes: n"));
    // The candidate keeps the item as it was read.
    EXPECT_EQ(s->review()->candidate(0).item.type, ItemType::website);
}

TEST(ImportReview, RetryAfterAFailedSaveReplacesTheEntryAndConvertsTheItemAsRead)
{
    ImportRig rig;
    ImportResult result;
    result.format = ImportFormat::corvane;
    ImportCandidate exported = candidate("cvx-0", ItemType::website, "Forge", {{"url", "https://forge.example"}, {"password", "pw"}});
    const Timestamp created = rig.rig.clock.now() - std::chrono::hours(24 * 400);
    exported.item.createdAt = created;
    result.candidates.push_back(exported);
    result.candidates.push_back(candidate("cvx-1", ItemType::website, "Other", {{"username", "ana"}, {"password", "pw2"}}));
    ImportScreen *s = rig.review(std::move(result), QStringLiteral("vault.cvx"));
    ImportReview *r = s->review();
    ImportGroupCard *sites = card(s, ItemType::website);

    // The file write fails: the row can be tried again, no message.
    rig.rig.breakSaves();
    clickTrailing(sites->rows(), 0);
    ASSERT_TRUE(spinUntil([&] { return !r->busy(0); }));
    EXPECT_FALSE(r->done(0));
    EXPECT_EQ(rig.message(), QString());
    rig.rig.repairSaves();
    rig.rig.clock.advance(std::chrono::minutes(5));
    clickTrailing(sites->rows(), 0);
    ASSERT_TRUE(spinUntil([&] { return r->done(0); }));
    // One entry, not two, and it keeps the creation time of the file.
    std::vector<ItemData> items = vaultItems(rig.model());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].createdAt, created);
    EXPECT_EQ(rig.rig.fileDocument().entries.size(), 1);

    // A failed try as a secure note, then the group back to website: the item is a website
    // with its own fields, not one made from the note's lines.
    sites->importAs()->setCurrentIndex(6);
    Q_EMIT sites->importAs()->activated(6);
    rig.rig.breakSaves();
    clickTrailing(sites->rows(), 1);
    ASSERT_TRUE(spinUntil([&] { return !r->busy(1); }));
    ASSERT_FALSE(r->done(1));
    rig.rig.repairSaves();
    rig.rig.clock.advance(std::chrono::minutes(5));
    sites->importAs()->setCurrentIndex(2);
    Q_EMIT sites->importAs()->activated(2);
    clickTrailing(sites->rows(), 1);
    ASSERT_TRUE(spinUntil([&] { return r->done(1); }));
    items = vaultItems(rig.model());
    ASSERT_EQ(items.size(), 2u);
    const ItemData &other = items[0].name == QStringLiteral("Other") ? items[0] : items[1];
    EXPECT_EQ(other.type, ItemType::website);
    EXPECT_EQ(other.field(QStringLiteral("username")), QStringLiteral("ana"));
    EXPECT_EQ(other.field(QStringLiteral("password")), QStringLiteral("pw2"));
    EXPECT_FALSE(other.fields.contains(QStringLiteral("notes")));
    EXPECT_EQ(other.createdAt, rig.rig.clock.now()); // made by the retry: the failed try left nothing
}

TEST(ImportReview, LockingClosesTheScreenDropsTheProposalsAndStopsTheBulkRun)
{
    ImportRig rig;
    ImportScreen *s = rig.review(sampleResult());
    QPointer<ImportReview> r = s->review();
    s->actionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return r->done(0); }));
    // What the root does when the vault locks.
    rig.model().lock();
    rig.host.pages().popUntilFirst();
    rig.settle();
    for (int i = 0; i < 5; ++i) {
        rig.rig.scheduler.advance(std::chrono::milliseconds(60));
        rig.settle();
    }
    EXPECT_TRUE(r.isNull() || r->released());
    rig.rig.unlock();
    EXPECT_EQ(rig.model().items().size(), 1);
}

TEST(ImportReview, KeyboardTicksWithSpaceAndImportsWithEnter)
{
    ImportRig rig;
    rig.showActive(900, 700);
    ImportScreen *s = rig.review(sampleResult());
    ImportGroupCard *sites = card(s, ItemType::website);
    ImportRowList *rows = sites->rows();
    // Tab reaches the group's checkbox, its choice, then its rows.
    sites->checkBox()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), sites->importAs());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), rows);
    EXPECT_EQ(rows->currentIndex().row(), 0);
    QTest::keyClick(rows, Qt::Key_Down);
    QTest::keyClick(rows, Qt::Key_Space);
    EXPECT_FALSE(s->review()->selected(2));
    QTest::keyClick(rows, Qt::Key_Space);
    EXPECT_TRUE(s->review()->selected(2));
    QTest::keyClick(rows, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return s->review()->done(2); }));
}

} // namespace
} // namespace corvane
