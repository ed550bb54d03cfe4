// The breach badge (debounce, dropped answers, display) and the health screen (tiles, lists,
// the breach check against a range server on 127.0.0.1).
#include "ui_test_support.h"

#include "core/breach/range_server.h"
#include "support/async.h"
#include "support/fake_platform.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/completion.h"
#include "ui/framework/page_stack.h"
#include "ui/widgets/item_presentation.h"
#include "ui/screens/health_item_list.h"
#include "ui/screens/health_screen.h"
#include "ui/screens/health_tiles.h"
#include "ui/widgets/breach_badge.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::render;
using testing::spinUntil;
using testing::ui;

// ---- Breach badge ----

// Lookups that the test answers by hand, in any order.
class ScriptedLookups {
public:
    // One open lookup: the text the badge asked about and the completion the test fires to answer
    // it. run() waits on that same completion.
    struct Pending {
        QString text;
        std::shared_ptr<Completion<std::optional<std::int64_t>>> done;
    };
    // Entries are added in the order the badge starts lookups, so index i in answer() is the i-th
    // lookup since the last clear(). Tests clear it between badges so that index 0 is always the
    // new badge's lookup.
    std::vector<Pending> pending;

    BreachLookup lookup()
    {
        // The lambda forwards to a static coroutine, passing the pointer and text as parameters.
        // Coroutine parameters are copied into the coroutine frame and a lambda's captures are
        // not, so the frame never refers to a lambda object that has gone.
        return [this](QString text) { return run(this, std::move(text)); };
    }
    std::vector<QString> texts() const
    {
        std::vector<QString> out;
        for (const Pending &p : pending)
            out.push_back(p.text);
        return out;
    }
    // Answers lookup `i` with a count, or fails it; then lets the badge see the answer.
    void answer(std::size_t i, std::optional<std::int64_t> count)
    {
        // at() throws on an index that no lookup has reached yet, so a test that answers too early
        // fails loudly. A nullopt count makes run() throw below.
        pending.at(i).done->complete(count);
        // Both event-loop passes run before answer() returns, so checks placed right after it see
        // the badge's settled phase.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private:
    static QCoro::Task<std::int64_t> run(ScriptedLookups *self, QString text)
    {
        // The pending entry and this frame share the completion, so clearing pending while the
        // lookup waits leaves the completion alive until the coroutine ends.
        auto done = std::make_shared<Completion<std::optional<std::int64_t>>>();
        self->pending.push_back({text, done});
        auto waiting = done->wait();
        const std::optional<std::int64_t> count = co_await waiting;
        // An empty answer fails the lookup with an exception. The first badge test shows this
        // reaching the user as the offline phase, "Breach check unavailable".
        if (!count)
            throw BreachCheckException("network");
        co_return *count;
    }
};

class Badge : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui();
        host.resize(480, 60);
        host.show();
    }
    // Lookups a test left open end here, so that no coroutine waits past the test.
    void TearDown() override
    {
        // The loop goes by index and reads the size on each turn. Answering runs the event loop,
        // which can start lookups that push onto pending, and a reallocation would invalidate the
        // iterators of a range-for.
        for (std::size_t i = 0; i < lookups.pending.size(); ++i)
            if (!lookups.pending[i].done->done())
                lookups.answer(i, std::nullopt);
    }
    // Each badge is a child of host, so any badge a test does not delete goes away with the
    // fixture. It waits on the fake scheduler, whose time moves only through wait().
    BreachBadge *make(const QString &text = {}, bool compact = false)
    {
        return new BreachBadge(text, compact, ui().scheduler, lookups.lookup(), &host);
    }
    // Moves the fake clock forward by d, firing any debounce timer that falls due within it.
    void wait(std::chrono::milliseconds d) { ui().scheduler.advance(d); }

    QWidget host;
    ScriptedLookups lookups;
};

// For each answer, a three-character text leaves the badge idle and hidden, and a fourth character
// starts checking. The lookup begins at exactly 650 ms of fake time: none at 649 ms, one after the
// next millisecond. A count of 1 reads "once", and a larger count is printed as the number.
TEST_F(Badge, ShowsTheResultOf650MsWithoutTyping)
{
    struct Case {
        std::optional<std::int64_t> answer;
        BreachBadge::Phase phase;
        const char *text;
    };
    const Case cases[] = {
        {0, BreachBadge::Phase::clean, "Not found in known breaches"},
        {1, BreachBadge::Phase::breached, "Compromised password: seen once in breaches. Change it on the account concerned."},
        {3861493, BreachBadge::Phase::breached, "Compromised password: seen 3861493 times in breaches. Change it on the account concerned."},
        {std::nullopt, BreachBadge::Phase::offline, "Breach check unavailable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Earlier badges' lookups have all been answered, so dropping them keeps answer(0) aimed
        // at this badge.
        lookups.pending.clear();
        BreachBadge *badge = make();
        badge->setPassword(QStringLiteral("abc"));
        EXPECT_EQ(badge->phase(), BreachBadge::Phase::idle);
        EXPECT_TRUE(badge->isHidden()); // takes no space
        badge->setPassword(QStringLiteral("abcd"));
        EXPECT_EQ(badge->phase(), BreachBadge::Phase::checking);
        EXPECT_TRUE(badge->isVisible());
        EXPECT_EQ(badge->text(), QStringLiteral("Checking breaches…"));
        wait(649ms);
        EXPECT_TRUE(lookups.pending.empty());
        wait(1ms);
        ASSERT_EQ(lookups.texts(), std::vector<QString>{QStringLiteral("abcd")});
        lookups.answer(0, c.answer);
        EXPECT_EQ(badge->phase(), c.phase);
        EXPECT_EQ(badge->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(badge->toolTip(), badge->text());
        EXPECT_EQ(badge->accessibleName(), badge->text());
        delete badge;
    }
}

// Timeline: "abcd" at 0 ms, "abcde" at 400 ms, "abcdef" at 800 ms. Each edit restarts the 650 ms
// wait, so at 1449 ms nothing has been asked and at 1450 ms only the last text is.
TEST_F(Badge, TypingRestartsTheWaitAndLooksUpOnlyTheLastText)
{
    BreachBadge *badge = make(QStringLiteral("abcd"));
    EXPECT_EQ(badge->phase(), BreachBadge::Phase::checking); // the text it was made with
    wait(400ms);
    badge->setPassword(QStringLiteral("abcde"));
    wait(400ms);
    badge->setPassword(QStringLiteral("abcdef"));
    wait(649ms);
    EXPECT_TRUE(lookups.pending.empty());
    wait(1ms);
    EXPECT_EQ(lookups.texts(), std::vector<QString>{QStringLiteral("abcdef")});
}

// Lookup 0 is for "hunter2". Once "hunter22" is typed, its answer of 17 must not show, so the
// badge stays checking with count 0 until lookup 1 answers for the new text.
TEST_F(Badge, AnswerForATextNoLongerTypedIsDropped)
{
    BreachBadge *badge = make(QStringLiteral("hunter2"));
    wait(650ms);
    badge->setPassword(QStringLiteral("hunter22"));
    lookups.answer(0, 17); // arrives for the old text
    EXPECT_EQ(badge->phase(), BreachBadge::Phase::checking);
    EXPECT_EQ(badge->count(), 0);
    wait(650ms);
    lookups.answer(1, 0);
    EXPECT_EQ(badge->phase(), BreachBadge::Phase::clean);
}

// Going below four characters cancels the pending wait (no active timer) and forgets the result.
// Retyping the same text therefore starts a second lookup rather than restoring "breached".
TEST_F(Badge, ShortTextHidesAndTheSameTextAgainIsLookedUpAnew)
{
    BreachBadge *badge = make(QStringLiteral("abcd"));
    wait(650ms);
    lookups.answer(0, 2);
    ASSERT_EQ(badge->phase(), BreachBadge::Phase::breached);

    badge->setPassword(QStringLiteral("abc"));
    EXPECT_EQ(badge->phase(), BreachBadge::Phase::idle);
    EXPECT_TRUE(badge->isHidden());
    EXPECT_EQ(ui().scheduler.activeCount(), 0);
    badge->setPassword(QStringLiteral("abcd")); // the phase was idle: a new lookup
    EXPECT_EQ(badge->phase(), BreachBadge::Phase::checking);
    wait(650ms);
    EXPECT_EQ(lookups.pending.size(), 2u);
}

TEST_F(Badge, ReturningToTheShownTextKeepsOrRenewsItsResult)
{
    BreachBadge *badge = make(QStringLiteral("abcd"));
    wait(650ms);
    lookups.answer(0, 0);
    ASSERT_EQ(badge->phase(), BreachBadge::Phase::clean);

    // Back to the text of the result shown: it stays, nothing is asked.
    badge->setPassword(QStringLiteral("abcde"));
    badge->setPassword(QStringLiteral("abcd"));
    // While "abcde" was checking, "abcd" was typed again: "Checking" is no result, so the
    // text is looked up again rather than left checking for good.
    EXPECT_EQ(badge->phase(), BreachBadge::Phase::checking);
    wait(650ms);
    ASSERT_EQ(lookups.texts(), (std::vector<QString>{QStringLiteral("abcd"), QStringLiteral("abcd")}));
    lookups.answer(1, 0);
    EXPECT_EQ(badge->phase(), BreachBadge::Phase::clean);

    // Setting the text whose result is already shown starts no timer at all.
    badge->setPassword(QStringLiteral("abcd"));
    EXPECT_EQ(badge->phase(), BreachBadge::Phase::clean);
    EXPECT_EQ(ui().scheduler.activeCount(), 0);
}

// A QPointer nulls itself when the badge is deleted. The first badge goes before its wait ends and
// must leave no active timer. The second goes while its lookup runs, and the late answer must land
// with nothing to update.
TEST_F(Badge, GoingAwayCancelsTheWaitAndDropsTheAnswer)
{
    QPointer<BreachBadge> badge = make(QStringLiteral("abcd"));
    delete badge.data();
    EXPECT_EQ(ui().scheduler.activeCount(), 0);

    badge = make(QStringLiteral("abcd"));
    wait(650ms);
    delete badge.data();
    lookups.answer(0, 5); // completes with nobody to show it
    EXPECT_TRUE(badge.isNull());
}

// Twelve badges in all: two brightnesses, normal and compact, and three answers mapped to the
// success, danger and muted roles. ColorRole is a pointer to a CorvaneTokens member, read with .*
// on the tokens of the badge's own context.
TEST_F(Badge, DrawsItsPhaseInItsRoleColour)
{
    struct Case {
        std::optional<std::int64_t> answer;
        ColorRole role;
    };
    const Case cases[] = {{0, &CorvaneTokens::success}, {4, &CorvaneTokens::danger}, {std::nullopt, &CorvaneTokens::textMuted}};
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        ui().use(b);
        for (bool compact : {false, true}) {
            for (const Case &c : cases) {
                lookups.pending.clear();
                BreachBadge *badge = make(QStringLiteral("password"), compact);
                wait(650ms);
                lookups.answer(0, c.answer);
                badge->resize(badge->sizeHint());
                if (compact) {
                    EXPECT_EQ(badge->sizeHint(), QSize(31, 31));
                }
                const QColor want = CorvaneContext::tokens(badge).*c.role;
                const QImage image = render(*badge);
                // Counts pixels that are nearly opaque (alpha 200 or more) and within 24 of the
                // role colour on each channel. More than ten such pixels show that the role colour
                // is drawn.
                int matching = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x) {
                        const QColor px = image.pixelColor(x, y);
                        // Antialiased outlines: the colour at nearly full coverage.
                        matching += px.alpha() >= 200 && std::abs(px.red() - want.red()) < 24 && std::abs(px.green() - want.green()) < 24
                            && std::abs(px.blue() - want.blue()) < 24;
                    }
                EXPECT_GT(matching, 10) << "compact " << compact << " brightness " << int(b);
                delete badge;
            }
        }
    }
    // Restores the light theme so later tests start from it.
    ui().use(Brightness::light);
}

// ---- Health screen ----

// SHA-1 digests (upper case) of the sample passwords that the range server lists.
constexpr const char *kPasswordHash = "5B471832015FA1C0345C6DCA049587F81D97175B";    // "password"
constexpr const char *kHunterHash = "F3BBBD66A63D4BF1747940578EC3D0103530E21D";      // "hunter2"

// A model whose vault the test sets directly (unlocked, with items in clear).
class SampleModel final : public AppModel {
public:
    using AppModel::AppModel;

    // One vault entry: the id, its item in clear and whether it sits in the trash.
    struct Item {
        const char *id;
        ItemData data;
        bool deleted = false;
    };
    // Rebuilds the whole vault from items. A fresh document gets one entry per id with its deleted
    // flag, and the clear items are keyed by the same id. Only then is the state set to unlocked
    // and observers notified. The items are taken by value so their data can be moved out.
    void load(std::vector<Item> items)
    {
        VaultDocument doc;
        vaultItems().clear();
        for (Item &it : items) {
            VaultEntry e;
            e.id = QString::fromUtf8(it.id);
            e.deleted = it.deleted;
            doc.entries.put(std::move(e));
            vaultItems().insert(QString::fromUtf8(it.id), std::move(it.data));
        }
        vaultFile().doc() = std::move(doc);
        lockState().setState(VaultState::unlocked);
        notify();
    }
    void trash(const char *id)
    {
        // Looks up the entry by id and dereferences it without a check, so the id must be one that
        // load() put there. notify() makes the screen recompute at once.
        vaultFile().doc()->entries.find(QString::fromUtf8(id))->deleted = true;
        notify();
    }
};

// Every sample shares the same URL and a fixed update time, so items differ only in name, password
// and username.
ItemData website(const char *name, const char *password, const char *username = "ana")
{
    ItemData d;
    d.type = ItemType::website;
    d.name = QString::fromUtf8(name);
    d.fields.set(QStringLiteral("url"), QStringLiteral("https://example.com"));
    d.fields.set(QStringLiteral("username"), QString::fromUtf8(username));
    d.fields.set(QStringLiteral("password"), QString::fromUtf8(password));
    d.updatedAt = Timestamp(std::chrono::seconds(1'750'000'000));
    return d;
}

// The returned deps point at objects the caller owns, which must outlive the model built from
// them.
AppModelDeps depsOf(Preferences &prefs, SecureStore &secure)
{
    AppModelDeps deps;
    deps.preferences = &prefs;
    deps.secure = &secure;
    deps.clock = &ui().clock;
    deps.scheduler = &ui().scheduler;
    return deps;
}

class Health : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppScope::install(&stack, &model);
        stack.resize(800, 900);
        screen = new HealthScreen(&stack);
        stack.setRoot(screen);
        // Each check gets a new checker whose endpoints are the local range server's "primary" and
        // "public" bases.
        screen->setCheckerFactory([this] {
            return std::make_unique<BreachChecker>(BreachEndpoints{server.base("primary"), server.base("public")});
        });
        stack.show();
    }
    void check()
    {
        screen->checkBreaches();
        // Waits on the real event loop until the network round trip ends.
        ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    }
    // Renders the tiles widget anew on each call, so the colour reflects the current counts.
    QColor pixelAt(QPoint p) { return render(*screen->tiles()).pixelColor(p); }
    const CorvaneTokens &tokens() { return CorvaneContext::tokens(screen); }

    // Members are built in declaration order. The server, folder, preferences and secure store
    // exist before the model that reads them. The stack, built after the model, is destroyed
    // before it.
    testing::RangeServer server;
    QTemporaryDir dir;
    MemoryPreferences prefs;
    SecureStore secure{std::make_unique<testing::FakeSecretBackend>()};
    SampleModel model{[](QString) -> QCoro::Task<bool> { co_return false; },
                      std::make_unique<LocalStore>(dir.filePath(QStringLiteral("vault.json"))), depsOf(prefs, secure)};
    PageStack stack;
    HealthScreen *screen = nullptr;
};

// With no items every count is zero, the all-good line shows, and the check has nothing to ask, so
// its button is disabled. An empty tile has the surface colour inside and the border colour at its
// top edge.
TEST_F(Health, EmptyVaultShowsZerosAllGoodAndNoCheck)
{
    model.load({});
    for (int e = 0; e < HealthScreen::kEntries; ++e)
        EXPECT_EQ(screen->count(HealthScreen::Entry(e)), 0);
    EXPECT_TRUE(screen->allGoodLine()->isVisible());
    EXPECT_FALSE(screen->checkButton()->isEnabled());
    EXPECT_EQ(screen->checkButton()->text(), QStringLiteral("Check known breaches"));
    // A tile without a count is the surface, outlined.
    const QRect tile = screen->tiles()->tileRect(HealthScreen::compromised);
    EXPECT_EQ(pixelAt(tile.center()), tokens().surface);
    EXPECT_EQ(pixelAt(QPoint(tile.center().x(), tile.top())), tokens().border);
}

// 500 px is the narrowest width with four columns, and 499 px drops to two. QRect::right() is
// left() + width() - 1, so b.left() - a.right() - 1 is the gap, 12 px. With two columns, the third
// tile starts one gap below the first row.
TEST_F(Health, TilesStandFourInARowFrom500Wide)
{
    model.load({});
    for (const auto &[width, columns] : {std::pair{500, 4}, std::pair{499, 2}, std::pair{1200, 4}}) {
        stack.resize(width, 900);
        QCoreApplication::processEvents();
        SCOPED_TRACE(width);
        EXPECT_EQ(screen->tiles()->columns(), columns);
        const QRect a = screen->tiles()->tileRect(0);
        const QRect b = screen->tiles()->tileRect(1);
        EXPECT_EQ(b.left() - a.right() - 1, 12);
        EXPECT_NEAR(a.width() / double(a.height()), 1.25, 0.02);
        EXPECT_LE(screen->tiles()->width(), HealthScreen::kMaxColumnWidth);
        if (columns == 2) {
            EXPECT_EQ(screen->tiles()->tileRect(2).top(), a.bottom() + 1 + 12);
        }
    }
}

// Bank and Forum share "hunter2", making two reused and, for the same password, two weak items.
// Mail's long password is neither, and the trashed copy counts nowhere.
TEST_F(Health, ListsFollowTheItemsAndSkipTheTrash)
{
    model.load({
        {"b", website("Bank", "hunter2")},
        {"m", website("Mail", "x7#Qm!2vL9$pZr&4")},
        {"f", website("Forum", "hunter2", "ana.forum")},
        {"t", website("Trashed", "hunter2"), true},
    });
    EXPECT_EQ(screen->count(HealthScreen::reused), 2);
    EXPECT_EQ(screen->count(HealthScreen::weak), 2);
    // In the order of the analysis over the live items sorted by name: Bank, Forum, Mail.
    EXPECT_EQ(screen->listedIds(HealthScreen::reused), (std::vector<QString>{QStringLiteral("b"), QStringLiteral("f")}));
    EXPECT_FALSE(screen->allGoodLine()->isVisible());
    EXPECT_TRUE(screen->checkButton()->isEnabled());
    const QRect reused = screen->tiles()->tileRect(HealthScreen::reused);
    EXPECT_EQ(pixelAt(reused.center()), tokens().warningSoft);

    // A change of the items shows at once.
    model.trash("f");
    // Trashing Forum leaves Bank alone with its password, so reuse drops to zero while Bank stays
    // weak.
    EXPECT_EQ(screen->count(HealthScreen::reused), 0);
    EXPECT_TRUE(screen->listedIds(HealthScreen::reused).empty());
    EXPECT_EQ(screen->listedIds(HealthScreen::weak), std::vector<QString>{QStringLiteral("b")});
}

TEST_F(Health, CheckListsTheBreachedItemsAndKeepsThemThroughAFailure)
{
    // hash + 5 skips the first five hex characters, which the request path carries instead.
    // "primary" answers JSON for any prefix, while the path for "hunter2"'s prefix gets a text
    // reply with its own count.
    server.set("primary", testing::jsonReply(testing::jsonAnswer({{kPasswordHash + 5, 3}})));
    server.set("primary/F3BBB", testing::RangeReply{200, testing::textAnswer({{kHunterHash + 5, 8}})});
    model.load({
        {"z", website("Zeta", "password")},
        {"a", website("Alpha", "hunter2")},
        {"m", website("Mail", "x7#Qm!2vL9$pZr&4")},
        {"t", website("Trashed", "correct horse battery staple"), true},
    });
    check();
    ASSERT_FALSE(screen->failed());
    // In the vault's order; the trashed item was not asked about.
    EXPECT_EQ(screen->listedIds(HealthScreen::compromised), (std::vector<QString>{QStringLiteral("z"), QStringLiteral("a")}));
    // One request goes out per live item, in vault order. The third is Mail's prefix, served by
    // the "primary" reply, which lists only the other suffix, so Mail is not compromised.
    EXPECT_EQ(server.targets(), (std::vector<std::string>{"/primary/5BAA6", "/primary/F3BBB", "/primary/3C250"}));
    EXPECT_EQ(screen->count(HealthScreen::compromised), 2);
    const QRect tile = screen->tiles()->tileRect(HealthScreen::compromised);
    EXPECT_EQ(pixelAt(tile.center()), tokens().dangerSoft);
    const auto &rows = screen->list(HealthScreen::compromised)->rows();
    ASSERT_EQ(rows.size(), 2u);
    // Only the first listed row carries the breach note and its fixed subtitle. Later rows keep
    // the item's usual subtitle.
    EXPECT_TRUE(rows[0].breachNote);
    EXPECT_EQ(rows[0].subtitle, QStringLiteral("This password appears in a known data breach. Change it on the site concerned."));
    EXPECT_FALSE(rows[1].breachNote);
    EXPECT_EQ(rows[1].subtitle, itemSubtitle(model.items().value(QStringLiteral("a"))));

    // Both services down: the last result stays, with the offline text under the note.
    server.set("primary", testing::RangeReply{503, "down"});
    server.set("primary/F3BBB", testing::RangeReply{503, "down"});
    server.set("public", testing::RangeReply{503, "down"});
    model.load({
        {"z", website("Zeta", "password")},
        {"a", website("Alpha", "hunter2")},
        {"n", website("New", "another-password-1")},
    });
    check();
    EXPECT_TRUE(screen->failed());
    EXPECT_TRUE(screen->errorLabel()->isVisibleTo(screen));
    EXPECT_EQ(screen->errorLabel()->text(), QStringLiteral("Offline. Check your connection."));
    EXPECT_EQ(screen->count(HealthScreen::compromised), 2);
    EXPECT_EQ(screen->listedIds(HealthScreen::compromised).size(), 2u);

    // A trashed item still counts until the next check, but is no longer listed; the
    // breach note moves to the first row shown.
    model.trash("z");
    EXPECT_EQ(screen->count(HealthScreen::compromised), 2);
    EXPECT_EQ(screen->listedIds(HealthScreen::compromised), std::vector<QString>{QStringLiteral("a")});
    EXPECT_TRUE(screen->list(HealthScreen::compromised)->rows()[0].breachNote);
}

TEST_F(Health, ButtonShowsTheRunningCheck)
{
    // The only suffix listed matches none of the sample passwords, so the check ends with nothing
    // compromised. The test relies on this reply waiting for server.release() so it can watch the
    // button while the check runs.
    server.set("primary", testing::RangeReply{200, testing::textAnswer({{"0018A45C4D1DEF81644B54AB7F969B88D65", 1}}), "text/plain", false, true});
    model.load({{"a", website("Alpha", "password")}});
    screen->checkBreaches();
    EXPECT_TRUE(screen->busy());
    EXPECT_FALSE(screen->checkButton()->isEnabled());
    EXPECT_EQ(screen->checkButton()->text(), QStringLiteral("Checking…"));
    screen->checkBreaches(); // ignored while one runs
    ASSERT_TRUE(spinUntil([&] { return server.seen().size() == 1; }));
    server.release();
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    EXPECT_TRUE(screen->checkButton()->isEnabled());
    EXPECT_EQ(screen->checkButton()->text(), QStringLiteral("Check known breaches"));
    EXPECT_EQ(screen->count(HealthScreen::compromised), 0);
    // Whatever the report says overall, the all-good line's visibility follows it.
    EXPECT_TRUE(screen->allGoodLine()->isVisible() == screen->report().allGood());
    // Exactly one request reached the server, so the second call started no check of its own.
    EXPECT_EQ(server.seen().size(), 1u);
}

// "1234" makes Alpha weak, so the weak list has a row to press. The factory records each id and
// returns a label as the page to push.
TEST_F(Health, PressingARowOpensTheItem)
{
    model.load({{"a", website("Alpha", "1234")}});
    std::vector<QString> opened;
    screen->setDetailPageFactory([&](const QString &id) {
        opened.push_back(id);
        return new QLabel(id);
    });
    health_detail::ItemList *list = screen->list(HealthScreen::weak);
    ASSERT_TRUE(list->isVisible());
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(0).center());
    EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("a")});
    EXPECT_EQ(stack.depth(), 1);
    // Goes back to the root so that the keyboard path can push the page again.
    stack.popUntilFirst();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(opened.size(), 2u);
    // Let the pushes see their pages go, so that nothing waits past the test.
    stack.popUntilFirst();
    QCoreApplication::processEvents();
}

// The keyboard walks a long list in a short window: each row it stands on scrolls into view.
// Assistive technology hears the tiles' counts and the rows' names and subtitles.
TEST_F(Health, ArrowsScrollTheCurrentRowIntoViewAndTheTreeNamesEverything)
{
    // Item holds a const char *, so the id strings must stay in place while items is built and
    // loaded. The static vector is cleared first because it outlives a single run of the test.
    std::vector<SampleModel::Item> items;
    static std::vector<std::string> ids;
    ids.clear();
    // Ids run from w100 to w129, so row 29 is w129.
    for (int i = 0; i < 30; ++i)
        ids.push_back(std::to_string(100 + i).insert(0, 1, 'w')); // "w" + text: a false -Wrestrict at -O3
    for (const std::string &id : ids)
        items.push_back({id.c_str(), website(id.c_str(), "1234")});
    model.load(std::move(items));
    // 560 px is too short for thirty rows, so the last rows start outside the visible area.
    stack.resize(720, 560);
    QCoreApplication::processEvents();
    health_detail::ItemList *list = screen->list(HealthScreen::weak);
    stack.activateWindow();
    // Focus and key clicks need the window to be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return list->hasFocus(); }));
    // Twenty-nine Down presses from the first row reach the last one, index 29.
    for (int i = 0; i < 29; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->current(), 29);
    const QRect row = list->rowRect(29);
    // Maps the row's top-left from list to screen coordinates, so the check is against what the
    // screen shows rather than the list's own extent.
    const QRect onScreen(list->mapTo(screen, row.topLeft()), row.size());
    EXPECT_TRUE(screen->rect().contains(onScreen)) << "row at " << onScreen.y() << " of " << screen->height();

    // There is one accessible child per tile, indexed by entry. The weak tile's value is its
    // count, 30.
    QAccessibleInterface *tiles = QAccessible::queryAccessibleInterface(screen->tiles());
    ASSERT_EQ(tiles->childCount(), HealthScreen::kEntries);
    EXPECT_EQ(tiles->child(HealthScreen::weak)->text(QAccessible::Name), QStringLiteral("Weak"));
    EXPECT_EQ(tiles->child(HealthScreen::weak)->text(QAccessible::Value), QStringLiteral("30"));
    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_EQ(rows->childCount(), 30);
    EXPECT_EQ(rows->child(29)->text(QAccessible::Name), QStringLiteral("w129"));
    EXPECT_EQ(rows->child(29)->text(QAccessible::Description), QStringLiteral("Website · ana · example.com"));
    EXPECT_TRUE(rows->child(29)->state().focused);
    EXPECT_EQ(rows->focusChild(), rows->child(29));
}

// A row too narrow for its name or subtitle shows both whole in its tooltip.
TEST_F(Health, ACutRowShowsItsWholeTextInATooltip)
{
    // At 420 px wide, this name cannot fit in a row.
    const char *longName = "accounts.subdomain-of-a-very-long-imported-host.example.info";
    model.load({{"a", website(longName, "1234")}, {"b", website("Alpha", "1234")}});
    stack.resize(420, 560);
    QCoreApplication::processEvents();
    health_detail::ItemList *list = screen->list(HealthScreen::weak);
    // The row order is found at run time rather than assumed from the list's sort.
    const int longRow = list->rows()[0].name == QString::fromUtf8(longName) ? 0 : 1;
    EXPECT_EQ(testing::tooltipAt(list, list->rowRect(longRow).center()),
              QString::fromUtf8(longName) + QLatin1Char('\n') + list->rows()[std::size_t(longRow)].subtitle);
    // The short row fits, so it has no tooltip.
    EXPECT_EQ(testing::tooltipAt(list, list->rowRect(1 - longRow).center()), QString());
}

} // namespace
} // namespace corvane
