// The vault list's data (filter, favourites, grouping, counts) and the vault screen driven
// through its real widgets against an unlocked model: the filter controls, the empty states,
// the item menu with its confirmations, swiping to copy, opening items.
#include "test_vault_screen_rig.h"
#include "l10n/current_localizations.h"

#include "ui/framework/page_stack.h"
#include "ui/framework/text_field.h"
#include "ui/screens/vault/item_detail.h"
#include "ui/screens/vault/item_detail_screen.h"
#include "ui/screens/vault/item_edit.h"
#include "ui/screens/vault/vault_list_view.h"
#include "ui/screens/vault/vault_screen.h"
#include "ui/widgets/name_confirm_dialog.h"
#include "ui/widgets/switch_tile.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::ItemSample;
using testing::runTask;
using testing::spinUntil;
using testing::UnlockedUi;

// ---- data ----------------------------------------------------------------------------------

// A catalogue over items given in list order (ids "0", "1", ...).
std::shared_ptr<ItemCatalog> catalogOf(const std::vector<ItemSample> &specs)
{
    // Each sample becomes an entry whose id is its index as text, so the first sample is "0". Only
    // type, name, favourite and fields are copied; any further flags a sample carries play no part
    // in this catalogue.
    std::vector<ItemListEntry> list;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        ItemData item;
        item.type = specs[i].type;
        item.name = QString::fromUtf8(specs[i].name);
        item.favorite = specs[i].favorite;
        for (const auto &[k, v] : specs[i].fields)
            item.fields.set(QString::fromUtf8(k), QString::fromUtf8(v));
        list.push_back({QString::number(i), std::move(item)});
    }
    return std::make_shared<ItemCatalog>(std::move(list));
}

// The rows as texts: "# HEADER" or the item's name.
std::vector<std::string> rowTexts(const VaultRows &rows)
{
    // Spacer rows carry neither a header nor an item, so both overloads drop them. A list of two
    // items with no favourites or groups thus reads {"a", "b"} though it holds a third, spacer
    // row.
    std::vector<std::string> out;
    for (const VaultRow &r : rows.rows) {
        // A header row's index points into rows.headers, not into the item list. The expectations
        // show upper-cased headers, and the labels are not changed here, so buildVaultRows does
        // the upper-casing.
        if (r.kind == VaultRow::Kind::header)
            out.push_back("# " + rows.headers[std::size_t(r.index)].toStdString());
        else if (r.kind == VaultRow::Kind::item)
            out.push_back(r.entry->item.name.toStdString());
    }
    return out;
}

// Reads the same texts back through the list model's own accessors, so screen tests compare what
// the model exposes. A nameless item reads as its type's name here, as the search test's "Website"
// shows.
std::vector<std::string> rowTexts(const VaultListModel &model)
{
    std::vector<std::string> out;
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.row(r).kind == VaultRow::Kind::header)
            out.push_back("# " + model.headerText(r).toStdString());
        else if (model.row(r).kind == VaultRow::Kind::item)
            out.push_back(model.displayName(r).toStdString());
    }
    return out;
}

// Labels for the favourites header, the header over the remaining items and the header for items
// without a group. The expected rows show them upper-cased.
const VaultRowTexts kTexts{QStringLiteral("Favorites"), QStringLiteral("All items"), QStringLiteral("No group")};

TEST(VaultFilter, KeepsWhatTypeGroupAndSearchAllowInListOrder)
{
    const auto catalog = catalogOf({
        {ItemType::website, "Alpha Bank", {{"url", "https://alpha.example"}, {"username", "ana"}, {"group", "Work"}}},
        {ItemType::cryptoWallet, "Cold", {{"network", "Bitcoin"}, {"address", "bc1qxyz"}}},
        {ItemType::apiToken, "Deploy", {{"service", "GitHub"}, {"token", "ghp_1"}}},
        {ItemType::emailAccount, "Mail", {{"email", "ana@mail.example"}}},
        {ItemType::secureNote, "Notes", {{"body", "secret plans"}, {"notes", "extra words"}}},
        {ItemType::sshServer, "Router", {{"host", "10.0.0.1"}, {"host_local", "192.168.1.1"}, {"port", "2222"}, {"username", "root"}, {"group", "work"}}},
        {ItemType::sshServer, "xa", {{"host", "by"}}},
    });
    struct Case {
        const char *search;
        std::optional<ItemType> type;
        std::optional<QString> group;
        std::vector<std::string> kept;
    };
    // Names kept are always listed in catalogue order, and an empty search with no type or group
    // keeps all seven. The literal "a\x1f" "b" is split in two because a hex escape takes every
    // following hex digit, so "\x1fb" would be read as one character.
    const Case cases[] = {
        {"", {}, {}, {"Alpha Bank", "Cold", "Deploy", "Mail", "Notes", "Router", "xa"}},
        {"  ROUTER ", {}, {}, {"Router"}},          // trimmed, case-insensitive
        {"10.0.0", {}, {}, {"Router"}},             // host
        {"ana", {}, {}, {"Alpha Bank", "Mail"}},    // username, email
        {"alpha.EXAMPLE", {}, {}, {"Alpha Bank"}},  // url
        {"github", {}, {}, {"Deploy"}},             // service
        {"bitcoin", {}, {}, {"Cold"}},              // network
        {"192.168", {}, {}, {}},                    // host_local is not searched
        {"2222", {}, {}, {}},                       // nor the port
        {"plans", {}, {}, {}},                      // nor a note's body
        {"extra", {}, {}, {}},                      // nor imported extra fields
        {"a\x1f" "b", {}, {}, {}},                  // no match across two texts
        {"", ItemType::sshServer, {}, {"Router", "xa"}},
        {"", {}, QStringLiteral("Work"), {"Alpha Bank"}}, // groups are case-sensitive
        {"", {}, QStringLiteral("work"), {"Router"}},
        {"", ItemType::sshServer, QStringLiteral("Work"), {}},
        {"ro", ItemType::sshServer, QStringLiteral("work"), {"Router"}},
    };
    // SCOPED_TRACE tags each failure with the case's search text. Several cases share an empty
    // search; for those, the expected list in the failure message tells them apart.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search);
        VaultFilter f;
        f.search = QString::fromUtf8(c.search);
        f.type = c.type;
        f.group = c.group;
        std::vector<std::string> names;
        // filter() returns indexes into the catalogue. They are turned back into names here so the
        // expectations stay readable.
        for (int i : catalog->filter(f))
            names.push_back(catalog->entry(i).item.name.toStdString());
        EXPECT_EQ(names, c.kept);
    }
}

TEST(VaultFilter, TheListKeepsNoSecretOfItsItems)
{
    // The samples hold secrets beside their searchable fields. The catalogue's copy is expected to
    // keep only host and address, while hasPassword still records whether a password was there.
    const auto catalog = catalogOf({
        {ItemType::sshServer, "Router", {{"host", "h"}, {"password", "pw"}, {"totp", "JBSWY3DP"}, {"notes", "n"}}},
        {ItemType::cryptoWallet, "Cold", {{"address", "bc1q"}, {"pin", "1234"}, {"seed_phrase", "a b c"}}},
    });
    for (int i = 0; i < int(catalog->size()); ++i)
        for (const auto &[key, value] : catalog->entry(i).item.fields)
            EXPECT_TRUE(key == "host" || key == "address") << key.toStdString();
    // Router had a password, so it is marked. The wallet had only a pin and a seed phrase, and
    // neither counts as a password here.
    EXPECT_TRUE(catalog->find(QStringLiteral("0"))->hasPassword);
    EXPECT_FALSE(catalog->find(QStringLiteral("1"))->hasPassword);
}

// The search and the grouped rows against their plain definitions, over texts of every length
// (the scan reads several code units at a time), characters outside Latin-1 and surrogate
// pairs, while the search narrows, widens and the items change between keystrokes.
TEST(VaultFilter, AgreesWithPlainComparisonAsSearchesNarrowWidenAndItemsChange)
{
    // A fixed seed makes every run draw the same items, searches and changes, so a failing step
    // number reproduces. That holds only while the draws stay in the same order.
    quint32 seed = 7;
    const auto next = [&seed](quint32 below) {
        // A linear congruential step; quint32 arithmetic wraps modulo 2^32. The low bits of such a
        // generator repeat with short periods, so eight are dropped before the modulo. below must
        // be above zero, or the modulo divides by zero.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    // The alphabet is eight code units long, and its last two form one surrogate pair.
    const QString alphabet = QStringLiteral("abB \u00DF\u0130") + QString::fromUtf8("\xF0\x9F\x98\x80"); // ß, İ, an emoji
    const auto text = [&](quint32 longest) {
        QString t;
        // n is drawn from 0 to longest code units. Drawing either surrogate half appends the whole
        // pair, so a text can end one unit past n but never holds a lone half.
        for (quint32 n = next(longest + 1); quint32(t.size()) < n;) {
            const qsizetype at = qsizetype(next(quint32(alphabet.size())));
            t += alphabet.at(at).isSurrogate() ? alphabet.mid(alphabet.size() - 2) : QString(alphabet.at(at));
        }
        return t;
    };
    const QString groups[] = {QString(), QStringLiteral("Work"), QStringLiteral("work"), QStringLiteral("Lab")};
    // Each call consumes draws in a fixed order: the type, the name, the favourite flag (one
    // chance in six), each of the eight keys (one chance in three), then one of four groups. That
    // last group, when not empty, overwrites any random group text.
    const auto randomItem = [&] {
        ItemData item;
        item.type = kAllItemTypes[next(kAllItemTypes.size())];
        item.name = text(70);
        item.favorite = next(6) == 0;
        for (const char *key : {"host", "username", "url", "email", "service", "network", "address", "group"})
            if (next(3) == 0)
                item.fields.set(QString::fromLatin1(key), text(20));
        if (const QString &g = groups[next(4)]; !g.isEmpty())
            item.fields.set(QStringLiteral("group"), g);
        return item;
    };
    // Ids run from "0" to "299". New ids continue from 300, so an added item never reuses a live
    // id.
    std::vector<ItemListEntry> list;
    for (int i = 0; i < 300; ++i)
        list.push_back({QString::number(i), randomItem()});
    ItemCatalog catalog(std::move(list));
    int nextId = 300;

    // The plain definition of the search. The text is trimmed and lower-cased, then matched by
    // contains() against the lower-cased name and each searched field separately. The result is
    // then narrowed by exact type and by exact, case-sensitive group.
    const auto expectedKept = [&](const VaultFilter &f) {
        const QString q = f.search.trimmed().toLower();
        std::vector<int> kept;
        for (int i = 0; i < int(catalog.size()); ++i) {
            const ItemData &item = catalog.entry(i).item;
            bool hit = q.isEmpty() || item.name.toLower().contains(q);
            for (const char *key : kSearchedFields)
                hit = hit || item.field(QString::fromLatin1(key)).toLower().contains(q);
            if (hit && (!f.type || item.type == *f.type) && (!f.group || groupOf(item) == *f.group))
                kept.push_back(i);
        }
        return kept;
    };
    // Favourites, then the rest stably sorted by group: a header wherever the group changes.
    const auto expectedRows = [&](const std::vector<int> &kept, const VaultFilter &f) {
        // Item rows are written by id, not by name, because random names repeat and may be empty.
        std::vector<std::string> rows;
        std::vector<int> rest;
        // In the trash nothing counts as a favourite, so every kept item goes to the rest.
        for (int i : kept)
            if (!f.trash && catalog.entry(i).item.favorite)
                rows.push_back(catalog.entry(i).id.toStdString());
            else
                rest.push_back(i);
        // One favourite and two others give "# FAVORITES", its id, "# ALL ITEMS", then the two
        // others. When there are only favourites, "# ALL ITEMS" is left out.
        if (!rows.empty()) {
            rows.insert(rows.begin(), "# FAVORITES");
            if (!rest.empty())
                rows.push_back("# ALL ITEMS");
        }
        // The group stored on the catalogue entry, which is what the rows are built from.
        const auto grouped = [&](int i) { return catalog.entry(i).group; };
        // There are no group headers in the trash, under a group filter, or when no remaining item
        // carries a group. In those cases the rest keeps list order.
        if (f.trash || f.group || std::all_of(rest.begin(), rest.end(), [&](int i) { return grouped(i).isEmpty(); })) {
            for (int i : rest)
                rows.push_back(catalog.entry(i).id.toStdString());
            return rows;
        }
        // The keys get an empty name part, so items of one group compare equal and stable_sort
        // keeps their list order. "Work" and "work" differ in the exact part and stay apart.
        std::stable_sort(rest.begin(), rest.end(), [&](int a, int b) {
            const QString &x = grouped(a), &y = grouped(b);
            return groupedBefore({x.toLower(), x, {}}, {y.toLower(), y, {}});
        });
        for (std::size_t k = 0; k < rest.size(); ++k) {
            const QString &g = grouped(rest[k]);
            // A header goes wherever the exact group text changes, and it is upper-cased.
            // Neighbouring groups "Work" and "work" therefore both show "# WORK".
            if (k == 0 || g != grouped(rest[k - 1]))
                rows.push_back("# " + (g.isEmpty() ? QStringLiteral("No group") : g).toUpper().toStdString());
            rows.push_back(catalog.entry(rest[k]).id.toStdString());
        }
        return rows;
    };
    // Reads the built rows in the same id form as expectedRows, skipping spacers.
    const auto shownRows = [](const VaultRows &rows) {
        std::vector<std::string> out;
        for (const VaultRow &r : rows.rows)
            if (r.kind == VaultRow::Kind::header)
                out.push_back("# " + rows.headers[std::size_t(r.index)].toStdString());
            else if (r.kind == VaultRow::Kind::item)
                out.push_back(r.entry->id.toStdString());
        return out;
    };

    VaultFilter f;
    // Holds whatever apply() hands back for each change, so records that earlier rows pointed at
    // stay alive after they are replaced or removed.
    std::vector<ItemCatalog::EntryPtr> gone; // rows may point at replaced records
    for (int step = 0; step < 700; ++step) {
        SCOPED_TRACE(step);
        // Mostly one code unit more or less, as typing does; sometimes a text taken from an
        // item, so that matches fall at every place; sometimes another filter.
        switch (next(8)) {
        // Three draws in eight append one code unit, which may be half of the surrogate pair. Two
        // in eight chop one, which may split the pair. Chopping an empty search does nothing.
        // Searches holding lone halves are checked against the plain definition too.
        case 0: case 1: case 2: f.search += alphabet.at(qsizetype(next(quint32(alphabet.size())))); break;
        case 3: case 4: f.search.chop(1); break;
        case 5: {
            const ItemData &item = catalog.entry(int(next(quint32(catalog.size())))).item;
            // Takes a piece of up to eight units from a random spot in an existing name and
            // upper-cases it, so matches fall mid-text as well as at the edges. A start at the
            // name's end yields an empty search.
            f.search = item.name.mid(next(quint32(item.name.size()) + 1), next(9)).toUpper();
            break;
        }
        // One draw in three sets a random type; otherwise the type filter is cleared. The group
        // works the same way, and the empty group string is one of its possible values.
        case 6: f.type = next(3) == 0 ? std::optional<ItemType>(kAllItemTypes[next(kAllItemTypes.size())]) : std::nullopt; break;
        case 7: f.group = next(3) == 0 ? std::optional<QString>(groups[next(4)]) : std::nullopt; break;
        }
        // Step 0 and every 97th step replace the search with a text ending in the catalogue's
        // separator. expectedKept looks at each text alone, so only an item text that itself
        // contains the separator could match.
        if (step % 97 == 0)
            f.search = QStringLiteral(" a") + ItemCatalog::kSeparator; // compared text by text
        const std::vector<int> kept = catalog.filter(f);
        // ASSERT stops the run at the first wrong step instead of piling up hundreds of follow-on
        // failures.
        ASSERT_EQ(kept, expectedKept(f)) << f.search.toStdString();
        // The trash flag is set only for building rows, after filter(), because expectedKept
        // ignores it. It is cleared again before the next step's filter.
        f.trash = step % 5 == 0;
        EXPECT_EQ(shownRows(buildVaultRows(catalog, kept, f, kTexts)), expectedRows(kept, f));
        f.trash = false;
        // A change between keystrokes: renamed, regrouped, removed or added. The replaced
        // texts pile up until the catalogue drops them.
        const QString id = next(4) == 0 ? QString::number(nextId++) : catalog.entry(int(next(quint32(catalog.size())))).id;
        const ItemData item = randomItem();
        // A null item removes the entry. That happens one time in five, but only while more than
        // 100 entries remain, so the catalogue stays large. next(5) is drawn every step either
        // way.
        gone.push_back(catalog.apply(id, next(5) == 0 && catalog.size() > 100 ? nullptr : &item));
    }
}

TEST(VaultRows, FavouritesThenGroupsWithTheirHeaders)
{
    struct Case {
        const char *what;
        std::vector<ItemSample> items; // in list order (by lower-cased name)
        VaultFilter filter;
        std::vector<std::string> rows;
    };
    // The item lists are already in lower-cased name order, so "D" sits between "b" and "e". In
    // the grouping case, no group comes first (an empty group counts as none), then groups in
    // lower-cased order. "Work" precedes "work", and b and D keep list order inside "Work".
    const Case cases[] = {
        {"no favourites, no groups: no headers", {{ItemType::website, "a"}, {ItemType::website, "b"}}, {}, {"a", "b"}},
        {"favourites only", {{ItemType::website, "a", {}, true}, {ItemType::website, "b", {}, true}}, {}, {"# FAVORITES", "a", "b"}},
        {"favourites and the rest",
         {{ItemType::website, "a"}, {ItemType::website, "b", {}, true}},
         {},
         {"# FAVORITES", "b", "# ALL ITEMS", "a"}},
        {"items without a group first; Work and work stay two groups",
         {{ItemType::website, "a", {{"group", "work"}}},
          {ItemType::website, "b", {{"group", "Work"}}},
          {ItemType::website, "c"},
          {ItemType::website, "D", {{"group", "Work"}}},
          {ItemType::website, "e", {{"group", "alpha"}}},
          {ItemType::website, "f", {{"group", ""}}}},
         {},
         {"# NO GROUP", "c", "f", "# ALPHA", "e", "# WORK", "b", "D", "# WORK", "a"}},
        {"a favourite leaves its group; the rest is grouped",
         {{ItemType::website, "a", {{"group", "G"}}, true}, {ItemType::website, "b", {{"group", "G"}}}},
         {},
         {"# FAVORITES", "a", "# ALL ITEMS", "# G", "b"}},
        {"a group filter: no group headers",
         {{ItemType::website, "a", {{"group", "G"}}}, {ItemType::website, "b", {{"group", "G"}}}},
         {.group = QStringLiteral("G")},
         {"a", "b"}},
        {"the trash: no favourites, no groups",
         {{ItemType::website, "a", {{"group", "G"}}, true}, {ItemType::website, "b"}},
         {.trash = true},
         {"a", "b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto catalog = catalogOf(c.items);
        // The rows are built from the filter's own result, so the group-filter case sees only the
        // items in its group.
        const VaultRows rows = buildVaultRows(*catalog, catalog->filter(c.filter), c.filter, kTexts);
        EXPECT_EQ(rowTexts(rows), c.rows);
        // Every non-empty result ends in a spacer row.
        if (!c.rows.empty()) {
            EXPECT_EQ(rows.rows.back().kind, VaultRow::Kind::spacer); // the free space under the last row
        }
    }
}

TEST(VaultRows, GroupOrderIsAStrictWeakOrdering)
{
    // The comparison treated "Work" and "work" as equal while telling both apart from a
    // third key; sorting with such an order is undefined. Every triple must behave.
    std::vector<GroupKey> keys;
    // Seven groups times three names give 21 keys and 9261 triples. "B" and "b" lower-case alike,
    // so keys with the same group and those two names should be equivalent.
    for (const char *g : {"", "Work", "work", "WORK", "alpha", "Alpha", "Zeta"})
        for (const char *n : {"a", "B", "b"})
            keys.push_back({QString::fromLatin1(g).toLower(), QString::fromLatin1(g), QString::fromLatin1(n).toLower()});
    const auto equiv = [](const GroupKey &a, const GroupKey &b) { return !groupedBefore(a, b) && !groupedBefore(b, a); };
    for (const GroupKey &a : keys) {
        // Irreflexive: no key may come before itself.
        EXPECT_FALSE(groupedBefore(a, a));
        for (const GroupKey &b : keys)
            for (const GroupKey &c : keys) {
                if (groupedBefore(a, b) && groupedBefore(b, c)) {
                    EXPECT_TRUE(groupedBefore(a, c));
                }
                // Equivalence must also be transitive; mixing case-insensitive and exact
                // comparison can break exactly this.
                if (equiv(a, b) && equiv(b, c)) {
                    EXPECT_TRUE(equiv(a, c));
                }
            }
    }
}

TEST(VaultCounts, RailSortsGroupsIgnoringCaseChipsByCharacterCode)
{
    const auto catalog = catalogOf({
        {ItemType::website, "a", {{"group", "Zeta"}}},
        {ItemType::website, "b", {{"group", "alpha"}}},
        {ItemType::sshServer, "c", {{"group", "work"}}},
        {ItemType::sshServer, "d", {{"group", "Work"}}},
        {ItemType::sshServer, "e", {{"group", "Work"}}},
        {ItemType::secureNote, "f"},
    });
    const VaultCounts c = countVault(*catalog);
    // all counts every item, six here. perType is indexed by the item type's value and holds zero
    // for types no item has.
    EXPECT_EQ(c.all, 6);
    EXPECT_EQ(c.perType[std::size_t(ItemType::sshServer)], 3);
    EXPECT_EQ(c.perType[std::size_t(ItemType::apiToken)], 0);
    // The rail orders groups ignoring case, and for equal lower-cased text by exact text. So
    // "Work" with 2 items precedes "work" with 1, and each keeps its own count.
    const std::vector<std::pair<QString, int>> rail = {
        {QStringLiteral("alpha"), 1}, {QStringLiteral("Work"), 2}, {QStringLiteral("work"), 1}, {QStringLiteral("Zeta"), 1}};
    EXPECT_EQ(c.railGroups, rail);
    // Chips sort by character code, where every capital letter precedes every small one: "Work"
    // and "Zeta" come before "alpha" and "work".
    const std::vector<QString> chips = {QStringLiteral("Work"), QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("work")};
    EXPECT_EQ(c.chipGroups, chips);
}

TEST(VaultMenuTexts, UserAndPasswordTextsStopAtTheFirstPresentField)
{
    struct Case {
        std::vector<std::pair<const char *, const char *>> fields;
        const char *user;
        const char *password;
    };
    // user is the first of username and email that is present; password is the first of password,
    // token and pin. A present but empty field ends the search with an empty text, as in the third
    // case. In the fourth case only pin exists, so it becomes the password.
    const Case cases[] = {
        {{{"username", "ana"}, {"email", "a@x"}, {"password", "pw"}, {"token", "t"}}, "ana", "pw"},
        {{{"email", "a@x"}, {"token", "t"}, {"pin", "1234"}}, "a@x", "t"},
        {{{"username", ""}, {"email", "a@x"}, {"password", ""}, {"pin", "1234"}}, "", ""}, // present but empty ends it
        {{{"pin", "1234"}}, "", "1234"},
        {{}, "", ""},
    };
    for (const Case &c : cases) {
        ItemData item;
        for (const auto &[k, v] : c.fields)
            item.fields.set(QString::fromUtf8(k), QString::fromUtf8(v));
        EXPECT_EQ(VaultScreen::userTextOf(item), QString::fromUtf8(c.user));
        EXPECT_EQ(VaultScreen::passwordTextOf(item), QString::fromUtf8(c.password));
    }
}

// ---- the confirmation by name --------------------------------------------------------------

TEST(NameConfirm, TheButtonFollowsTheTrimmedExactName)
{
    testing::ui();
    struct Case {
        const char *expected;
        const char *typed;
        bool enabled;
    };
    // Both names are trimmed before comparing, and the comparison is case-sensitive: " Router "
    // accepts "  Router  " but not "router". An empty expected name is confirmed with nothing
    // typed. Markup is compared as plain characters.
    const Case cases[] = {
        {" Router ", "Router", true}, {" Router ", "  Router  ", true}, {" Router ", "router", false},
        {" Router ", "Route", false}, {"", "", true}, {"<b>x</b>", "<b>x</b>", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        NameConfirmDialog dialog(QStringLiteral("Delete?"), QStringLiteral("Body"), QString::fromUtf8(c.expected), QStringLiteral("Delete"));
        QTest::keyClicks(dialog.nameField(), QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog.confirmButton()->isEnabled(), c.enabled);
        // The placeholder shows the expected name as given, spaces included.
        EXPECT_EQ(dialog.nameField()->placeholderText(), QString::fromUtf8(c.expected));
    }
}

TEST(NameConfirm, AnswersYesNoOrNoneAndShowsTextsPlain)
{
    // Needs a shown, active host because the dialog is asked for through the host's overlays and
    // focus is checked.
    UnlockedUi u;
    u.showActive(900, 700);
    struct Case {
        const char *action; // "confirm", "cancel", "enter", "dismiss"
        std::optional<bool> answer;
    };
    // The table has no "enter" case. Every case presses Return first, and the dialog must stay
    // open after it.
    const Case cases[] = {{"confirm", true}, {"cancel", false}, {"dismiss", std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        // An empty outer optional means not answered yet; an inner nullopt means dismissed. The
        // slot is shared between the coroutine and the test.
        auto answer = std::make_shared<std::optional<std::optional<bool>>>();
        // The lambda captures nothing and takes its arguments by value, so everything it uses
        // lives in the coroutine frame; captures would die with the temporary lambda object while
        // the task is suspended. The QCoro task runs up to its first suspension, so the dialog
        // already shows when the next line looks.
        [](QWidget *from, std::shared_ptr<std::optional<std::optional<bool>>> out) -> QCoro::Task<void> {
            QCoro::Task<std::optional<bool>> asking = NameConfirmDialog::ask(from, QStringLiteral("Delete \"<b>R</b>\"?"),
                                                                              QStringLiteral("Body"), QStringLiteral("R"),
                                                                              QStringLiteral("Delete"));
            *out = co_await std::move(asking);
        }(&u.host, answer);
        auto *dialog = qobject_cast<NameConfirmDialog *>(u.host.overlays().topContent());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->titleLabel()->textFormat(), Qt::PlainText);
        // The name field takes focus on opening, so typing goes straight into it.
        EXPECT_TRUE(dialog->nameField()->hasFocus());
        QTest::keyClicks(dialog->nameField(), QStringLiteral("R"));
        QTest::keyClick(dialog->nameField(), Qt::Key_Return); // Enter only types
        // Still one overlay after Return, so Enter neither confirms nor closes the dialog.
        EXPECT_EQ(u.host.overlays().count(), 1);
        if (std::string_view(c.action) == "confirm")
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        else if (std::string_view(c.action) == "cancel")
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        else
            QTest::keyClick(dialog->nameField(), Qt::Key_Escape);
        // The answer is written only after the dialog closes and the coroutine resumes, so the
        // event loop is spun until it arrives.
        ASSERT_TRUE(spinUntil([&] { return answer->has_value(); }));
        // Unwraps only the outer optional. The inner value must match the case's answer, including
        // nullopt for Escape.
        EXPECT_EQ(**answer, c.answer);
    }
}

// ---- the screen ----------------------------------------------------------------------------

class VaultScreenTest : public ::testing::Test {
protected:
    // Builds a new screen on every call. Tests that show more than once clear the root first.
    // processEvents lets layout and queued updates run before widget state is read.
    void show(int width, int height = 700)
    {
        screen = new VaultScreen(&u.host);
        u.host.pages().setRoot(screen);
        u.showActive(width, height);
        QCoreApplication::processEvents();
    }
    // Keeps the height. processEvents lets the screen switch between the wide and narrow layouts
    // before the next check.
    void resize(int width)
    {
        u.host.resize(width, u.host.height());
        QCoreApplication::processEvents();
    }
    std::vector<std::string> rows() const { return rowTexts(*screen->listModel()); }
    // Looks only at item rows (entry non-null), since a header could carry the same text. Returns
    // the first matching row, or -1.
    int rowOf(const char *name) const
    {
        const VaultListModel &m = *screen->listModel();
        for (int r = 0; r < m.rowCount(); ++r)
            if (m.entry(r) && m.displayName(r) == QString::fromUtf8(name))
                return r;
        return -1;
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the enclosing function
    // and so compile only in functions returning void.
    QPoint rowCentre(const char *name) const
    {
        const int r = rowOf(name);
        EXPECT_GE(r, 0) << name;
        return screen->list()->rowRect(r).center();
    }
    // settle() after the click, so the selection, pane or page it triggers is in place before the
    // test looks.
    void clickRow(const char *name, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(screen->list()->viewport(), button, {}, rowCentre(name));
        UnlockedUi::settle();
    }
    // Taps a control: "all", "trash", "type:<index>", "group:<text>", on the rail or the chips.
    void tap(const std::string &what, bool chip)
    {
        // rfind(prefix, 0) == 0 tests for a prefix. "type:3" gives substr(5) == "3" and so
        // ItemType(3); "group:Work" gives substr(6) == "Work". An unknown text leaves i at -1 and
        // fails the ASSERT, which returns from this helper only.
        FilterEntries *entries = chip ? static_cast<FilterEntries *>(screen->chipStrip()->chips())
                                      : static_cast<FilterEntries *>(screen->rail()->entries());
        int i = -1;
        if (what == "all")
            i = entries->find(FilterEntry::Kind::all);
        else if (what == "trash")
            i = entries->find(FilterEntry::Kind::trash);
        else if (what.rfind("type:", 0) == 0)
            i = entries->find(FilterEntry::Kind::type, {}, ItemType(std::stoi(what.substr(5))));
        else if (what.rfind("group:", 0) == 0)
            i = entries->find(FilterEntry::Kind::group, QString::fromStdString(what.substr(6)));
        ASSERT_GE(i, 0) << what;
        // The chip strip scrolls, so the entry is first brought into view with a 60 px horizontal
        // margin; otherwise the click could land outside the viewport.
        if (chip)
            screen->chipStrip()->ensureVisible(entries->entryRect(i).center().x(), 20, 60, 0);
        QTest::mouseClick(entries, Qt::LeftButton, {}, entries->entryRect(i).center());
    }
    // A secondary click: the press, then the context menu event the platform sends for it.
    ItemMenu *openMenuOn(const char *name)
    {
        // Delivers press, context-menu event and release in the order a platform sends them. The
        // menu is then taken from the screen and waited on until it is visible.
        QWidget *vp = screen->list()->viewport();
        const QPoint at = rowCentre(name);
        QTest::mousePress(vp, Qt::RightButton, {}, at);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, vp->mapToGlobal(at));
        QCoreApplication::sendEvent(vp, &menuEvent);
        QTest::mouseRelease(vp, Qt::RightButton, {}, at);
        ItemMenu *menu = screen->openMenu();
        EXPECT_NE(menu, nullptr);
        if (menu) {
            EXPECT_TRUE(spinUntil([menu] { return menu->isVisible(); }));
        }
        return menu;
    }
    void choose(ItemMenu *menu, const char *value)
    {
        // Entries are found by their value string, the same strings values() lists. The click
        // lands at the centre of that action's geometry.
        QAction *a = menu->entry(QString::fromLatin1(value));
        ASSERT_NE(a, nullptr) << value;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        UnlockedUi::settle();
    }
    NameConfirmDialog *confirmDialog() { return qobject_cast<NameConfirmDialog *>(u.host.overlays().topContent()); }
    // An id no longer in the document, as after a purge, counts as not trashed.
    bool isTrashed(const QString &id)
    {
        const VaultEntry *e = u.model().document()->entries.find(id);
        return e && e->deleted;
    }

    UnlockedUi u;
    VaultScreen *screen = nullptr;
};

TEST_F(VaultScreenTest, RailAndChipsChangeTheFiltersAsTheirTableSays)
{
    // The third item goes straight into the trash through the sample's last flag. It is in group
    // Home and shows only under the trash.
    u.add({ItemType::website, "Alpha", {{"group", "Work"}, {"password", "p"}}});
    u.add({ItemType::sshServer, "Router", {{"host", "h"}, {"group", "Home"}}});
    u.add({ItemType::secureNote, "Old note", {{"group", "Home"}}, false, true});
    struct Case {
        bool chip;
        std::vector<std::string> taps;
        std::optional<ItemType> type;
        std::optional<QString> group;
        bool trash;
        std::vector<std::string> rows;
    };
    const std::string website = "type:" + std::to_string(int(ItemType::website));
    const std::string ssh = "type:" + std::to_string(int(ItemType::sshServer));
    // On the rail, tapping a chosen type or group again clears it, "all" clears both, and "trash"
    // clears the type but keeps the group. On the chips, "all" keeps the group and a second
    // "trash" leaves the trash. Example: rail ssh, group:Home, trash ends with group Home and the
    // trash, listing "Old note".
    const Case cases[] = {
        {false, {website, "group:Work"}, ItemType::website, QStringLiteral("Work"), false, {"Alpha"}},
        {false, {website, website}, ItemType::website, {}, false, {"# WORK", "Alpha"}},
        {false, {"group:Work", "group:Work"}, {}, {}, false, {"# HOME", "Router", "# WORK", "Alpha"}},
        {false, {website, "group:Work", "all"}, {}, {}, false, {"# HOME", "Router", "# WORK", "Alpha"}},
        {false, {ssh, "group:Home", "trash"}, {}, QStringLiteral("Home"), true, {"Old note"}},
        {false, {"trash", "trash"}, {}, {}, true, {"Old note"}},
        {true, {"group:Work", "all"}, {}, QStringLiteral("Work"), false, {"Alpha"}},
        {true, {ssh, "trash"}, {}, {}, true, {"Old note"}},
        {true, {"trash", "trash"}, {}, {}, false, {"# HOME", "Router", "# WORK", "Alpha"}},
        {true, {"group:Home", ssh, "group:Home"}, ItemType::sshServer, {}, false, {"# HOME", "Router"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.taps) + (c.chip ? " chips" : " rail"));
        // Each case starts from a fresh screen, so no filter carries over from the previous case.
        if (screen)
            u.host.pages().setRoot(nullptr);
        // 600 px gives the narrow layout with chips, 1200 px the wide one with the rail. The
        // ASSERT makes sure the case drives the controls it names.
        show(c.chip ? 600 : 1200);
        ASSERT_EQ(screen->wide(), !c.chip);
        for (const std::string &t : c.taps)
            tap(t, c.chip);
        EXPECT_EQ(screen->filter().type, c.type);
        EXPECT_EQ(screen->filter().group, c.group);
        EXPECT_EQ(screen->filter().trash, c.trash);
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(screen->trashNote()->isVisible(), c.trash);
    }
}

TEST_F(VaultScreenTest, TheTrashMarksNoGroupButTheRailKeepsItsFolderLit)
{
    u.add({ItemType::website, "Alpha", {{"group", "Work"}}});
    show(1200);
    tap("group:Work", false);
    tap("trash", false);
    const RailEntries *rail = screen->rail()->entries();
    // The Work folder stays lit (groupActive) while the trash is the selected entry. Neither that
    // group nor "all" counts as selected.
    const FilterEntry &work = rail->entries()[std::size_t(rail->find(FilterEntry::Kind::group, QStringLiteral("Work")))];
    EXPECT_FALSE(work.selected);
    EXPECT_TRUE(work.groupActive);
    EXPECT_TRUE(rail->entries()[std::size_t(rail->find(FilterEntry::Kind::trash))].selected);
    EXPECT_FALSE(rail->entries()[std::size_t(rail->find(FilterEntry::Kind::all))].selected);
}

TEST_F(VaultScreenTest, TextsKeepTheirStylesAcrossThemeSwitches)
{
    show(1200);
    QLabel *title = screen->rail()->titleLabel();
    // The expected size is read from the theme before any switch. Going dark and back must leave
    // the label at that size.
    const int size = CorvaneContext::theme(title).text.headlineMedium.font().pixelSize();
    EXPECT_EQ(title->font().pixelSize(), size);
    testing::ui().use(Brightness::dark);
    EXPECT_EQ(title->font().pixelSize(), size);
    testing::ui().use(Brightness::light);
    EXPECT_EQ(title->font().pixelSize(), size);
}

TEST_F(VaultScreenTest, AGroupFilterNoItemCarriesAnyMoreIsDropped)
{
    const QString alpha = u.add({ItemType::website, "Alpha", {{"group", "Work"}}});
    u.add({ItemType::website, "Beta"});
    show(1200);
    tap("group:Work", false);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Alpha"}));
    // Still carried by an item in the trash: the filter stays and narrows the trash.
    runTask(u.model().deleteItem(alpha));
    // The trashed item still carries Work, so the group filter stays. The live list under it is
    // empty and says that no item matches.
    EXPECT_EQ(screen->filter().group, QStringLiteral("Work"));
    EXPECT_EQ(screen->emptyText()->text(), QStringLiteral("No item matches."));
    runTask(u.model().purgeItem(alpha));
    // Once purged, no item carries Work, so the filter is dropped and the remaining Beta shows.
    EXPECT_EQ(screen->filter().group, std::nullopt);
    EXPECT_EQ(rows(), (std::vector<std::string>{"Beta"}));
}

// What the list, the rail and the chips show of the screen: every row with its item, and every
// filter entry with its count.
std::vector<std::string> shownBy(const VaultScreen &s)
{
    // Each item row becomes id|name|subtitle|fav|pw, with empty parts kept, so a changed favourite
    // or password flag changes the string. Then come each rail entry and each chip entry as
    // "[label count", ending " on]" when selected.
    std::vector<std::string> out;
    const VaultListModel &m = *s.listModel();
    for (int r = 0; r < m.rowCount(); ++r) {
        const ItemCatalog::Entry *e = m.entry(r);
        if (m.row(r).kind == VaultRow::Kind::header)
            out.push_back("# " + m.headerText(r).toStdString());
        else if (e)
            out.push_back(QStringList{e->id, m.displayName(r), m.data(m.index(r), VaultListModel::SubtitleRole).toString(),
                                      e->item.favorite ? QStringLiteral("fav") : QString(),
                                      e->hasPassword ? QStringLiteral("pw") : QString()}
                              .join(u'|')
                              .toStdString());
    }
    for (const FilterEntries *entries : {static_cast<const FilterEntries *>(s.rail()->entries()),
                                         static_cast<const FilterEntries *>(s.chipStrip()->chips())})
        for (const FilterEntry &f : entries->entries())
            // Formatted by Qt: g++ 12 at -O3 reports "[" + std::string as overlapping copies.
            out.push_back(QStringLiteral("[%1 %2%3")
                              .arg(f.label, QString::number(f.count), f.selected ? QStringLiteral(" on]") : QStringLiteral("]"))
                              .toStdString());
    return out;
}

TEST_F(VaultScreenTest, ChangesAppliedInPlaceShowWhatAFullRebuildShows)
{
    // Seven items, two of them in the trash. The favourite Alpha brings a favourites header, and
    // Home, Work and no-group bring group headers.
    const QString router = u.add({ItemType::sshServer, "Router", {{"host", "10.0.0.1"}, {"group", "Home"}, {"password", "p"}}});
    const QString proxy = u.add({ItemType::sshServer, "Proxy", {{"host", "ro.example"}, {"group", "Work"}}});
    u.add({ItemType::website, "Alpha", {{"username", "ana"}, {"group", "Work"}}, true});
    u.add({ItemType::emailAccount, "Mail", {{"email", "ro@mail.example"}}});
    u.add({ItemType::secureNote, "Notes", {{"group", "Home"}}});
    const QString old = u.add({ItemType::secureNote, "Old", {{"group", "Home"}}, false, true});
    u.add({ItemType::website, "Big Rock", {{"group", "Home"}}, false, true});
    show(1200);
    clickRow("Alpha"); // selected: its row must stay marked wherever it goes

    // Copies the item out of the model, changes it and saves it under the same id, waiting for the
    // save.
    const auto edit = [this](const QString &id, const std::function<void(ItemData &)> &change) {
        ItemData item = u.model().items().value(id);
        change(item);
        runTask(u.model().saveItem(id, std::move(item)));
        return id;
    };
    QString added;
    QString twin;
    struct Change {
        const char *what;
        std::function<QString()> run; // returns the id it changed
    };
    // These run in order under every filter, and their effects carry into the next filter's pass.
    // Each pass adds two items and purges both again, and leaves Router live and Old in the trash.
    // Proxy's favourite flag flips on every pass.
    const Change changes[] = {
        {"save new", [&] { return added = u.add({ItemType::sshServer, "Brook", {{"host", "b.example"}, {"group", "Work"}}}); }},
        {"save new under an equal name", [&] { return twin = u.add({ItemType::sshServer, "brook", {{"group", "Work"}}}); }},
        {"rename that moves it to the end", [&] { return edit(router, [](ItemData &i) { i.name = QStringLiteral("Zed router"); }); }},
        {"rename that moves it to the front", [&] { return edit(router, [](ItemData &i) { i.name = QStringLiteral("Aa router"); }); }},
        {"save changed in place", [&] { return edit(router, [](ItemData &i) { i.fields.set(QStringLiteral("host"), QStringLiteral("10.9.9.9")); }); }},
        {"another group", [&] { return edit(proxy, [](ItemData &i) { i.fields.set(QStringLiteral("group"), QStringLiteral("Home")); }); }},
        {"a new group", [&] { return edit(proxy, [](ItemData &i) { i.fields.set(QStringLiteral("group"), QStringLiteral("Lab")); }); }},
        {"made a favourite", [&] { return edit(proxy, [](ItemData &i) { i.favorite = !i.favorite; }); }},
        {"trash", [&] { runTask(u.model().deleteItem(router)); return router; }},
        {"restore", [&] { runTask(u.model().restoreItem(router)); return router; }},
        {"restore from the start", [&] { runTask(u.model().restoreItem(old)); return old; }},
        {"trash again", [&] { runTask(u.model().deleteItem(old)); return old; }},
        {"purge from the trash", [&] { runTask(u.model().deleteItem(added)); runTask(u.model().purgeItem(added)); return added; }},
        {"purge a live item", [&] { runTask(u.model().purgeItem(twin)); return twin; }},
    };
    struct Filter {
        const char *what;
        const char *search;
        FilterEntry entry;
    };
    const Filter filters[] = {
        {"no filter", "", {FilterEntry::Kind::all}},
        {"a search text", "ro", {FilterEntry::Kind::all}},
        {"a type", "", {FilterEntry::Kind::type, ItemType::sshServer}},
        {"a group", "", {FilterEntry::Kind::group, {}, QStringLiteral("Home")}},
        {"the trash", "", {FilterEntry::Kind::trash}},
    };
    for (const Filter &f : filters) {
        SCOPED_TRACE(f.what);
        // Choosing "all" first clears the previous pass's type, group or trash. Choosing an entry
        // that is already chosen can toggle it off instead.
        screen->chooseFilter({FilterEntry::Kind::all}, false);
        screen->chooseFilter(f.entry, false);
        screen->searchField()->setText(QString::fromUtf8(f.search));
        for (const Change &c : changes) {
            SCOPED_TRACE(c.what);
            VaultListModel &m = *screen->listModel();
            // Every item row as it was: a row that is not the changed item keeps its item.
            std::vector<std::pair<QPersistentModelIndex, QString>> before;
            // Persistent indexes of every item row before the change. Rows moved in place carry
            // these along; a reset would invalidate them all.
            for (int r = 0; r < m.rowCount(); ++r)
                if (const ItemCatalog::Entry *e = m.entry(r))
                    before.emplace_back(QPersistentModelIndex(m.index(r)), e->id);
            // Zero resets shows that the change arrived as row insertions, removals, moves or data
            // changes.
            QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
            const QString changed = c.run();

            // A screen built from scratch on the same model with the same filter is the reference.
            // The updated screen must match its rows, counts and group filter exactly, whether
            // that filter was dropped or kept.
            VaultScreen fresh(&u.host);
            fresh.chooseFilter(f.entry, false);
            fresh.searchField()->setText(QString::fromUtf8(f.search));
            EXPECT_EQ(shownBy(*screen), shownBy(fresh));
            EXPECT_EQ(screen->filter().group, fresh.filter().group);
            EXPECT_EQ(resets.count(), 0);
            for (const auto &[index, id] : before)
                if (id != changed) {
                    // A row that left the list must have an invalid index, and a row still shown
                    // must have been followed to its new position.
                    EXPECT_EQ(index.isValid(), m.rowOf(id) >= 0) << id.toStdString();
                    EXPECT_EQ(index.row(), m.rowOf(id)) << id.toStdString();
                }
            // Only the row of selectedId(), when it is shown, may be marked, wherever the changes
            // moved it.
            for (int r = 0; r < m.rowCount(); ++r)
                EXPECT_EQ(m.isSelected(r), m.entry(r) && m.entry(r)->id == screen->selectedId()) << r;
        }
    }
}

TEST_F(VaultScreenTest, EmptyStatesSayWhyTheListIsEmpty)
{
    show(1200);
    // The empty state and the list share one QStackedWidget, and its current page is what the user
    // sees.
    QStackedWidget *stack = qobject_cast<QStackedWidget *>(screen->emptyState()->parentWidget());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->currentWidget(), screen->emptyState());
    EXPECT_EQ(screen->emptyText()->text(), QStringLiteral("Add your first item with the button below."));
    tap("trash", false);
    EXPECT_EQ(screen->emptyText()->text(), QStringLiteral("The trash is empty."));
    tap("all", false);
    // Adding an item while the list is shown switches the stack to the list with no further step.
    u.add({ItemType::website, "Alpha"});
    EXPECT_EQ(stack->currentWidget(), screen->list());
    QTest::keyClicks(screen->searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(stack->currentWidget(), screen->emptyState());
    EXPECT_EQ(screen->emptyText()->text(), QStringLiteral("No item matches."));
    screen->searchField()->clear();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Alpha"}));
}

TEST_F(VaultScreenTest, TypingInTheSearchFieldFiltersAsYouType)
{
    u.add({ItemType::sshServer, "Router", {{"host", "10.0.0.1"}}});
    u.add({ItemType::website, "Shop", {{"url", "https://shop.example"}}});
    u.add({ItemType::website, "", {{"url", "https://noname.example"}}}); // shown under its type
    show(1200);
    EXPECT_TRUE(screen->searchField()->hasFocus()); // the wide layout focuses the search
    // The nameless item comes first and is shown by its type's name.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Website", "Router", "Shop"}));
    // Only Router's host contains "10.0", and the list updates with each key.
    QTest::keyClicks(screen->searchField(), QStringLiteral("10.0"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"Router"}));
}

TEST_F(VaultScreenTest, OpeningAnItemShowsItBesideTheListOrAsAPage)
{
    const QString router = u.add({ItemType::sshServer, "Router", {{"host", "h"}}});
    show(1200);
    // Before any selection, the pane shows its placeholder.
    EXPECT_TRUE(screen->detailPlaceholder()->isVisible());
    clickRow("Router");
    EXPECT_EQ(screen->selectedId(), router);
    EXPECT_TRUE(screen->listModel()->isSelected(rowOf("Router")));
    ASSERT_NE(screen->detailView(), nullptr);
    EXPECT_TRUE(screen->detailView()->isVisible());
    EXPECT_FALSE(screen->detailPlaceholder()->isVisible());

    // Narrowing keeps the selection without showing it; widening shows it again.
    resize(700);
    // 700 px is narrow: the pane hides and the row is no longer marked, though selectedId still
    // holds Router.
    EXPECT_FALSE(screen->detailPane()->isVisible());
    EXPECT_FALSE(screen->listModel()->isSelected(rowOf("Router")));
    clickRow("Router");
    // In the narrow layout a click pushes a detail page over the root, so depth becomes 1.
    EXPECT_EQ(u.host.pages().depth(), 1); // a page of its own
    u.host.pages().pop();
    // Widening again shows the kept selection in the pane.
    resize(1200);
    EXPECT_EQ(screen->selectedId(), router);
    EXPECT_TRUE(screen->detailView()->isVisible());
}

TEST_F(VaultScreenTest, TheMenuOffersWhatTheItemHas)
{
    u.add({ItemType::website, "Shop", {{"username", "ana"}, {"password", "pw"}}});
    u.add({ItemType::apiToken, "Token", {{"service", "s"}, {"token", "t"}}, true});
    u.add({ItemType::secureNote, "Old", {}, false, true});
    show(1200);
    struct Case {
        const char *name;
        bool trash;
        QStringList values;
        const char *favoriteLabel;
    };
    // Values are listed in menu order, with "-" for a separator. The token has no username or
    // email, so there is no copy_user, and its token counts as the password text. A trashed item
    // offers only restore and purge.
    const Case cases[] = {
        {"Shop", false, {"open", "duplicate", "copy_user", "copy_pass", "favorite", "-", "delete"}, "Add to favorites"},
        {"Token", false, {"open", "duplicate", "copy_pass", "favorite", "-", "delete"}, "Remove from favorites"},
        {"Old", true, {"restore", "purge"}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The non-trash cases come first, so a single tap on the rail's trash serves the last
        // case.
        if (c.trash != screen->filter().trash)
            tap("trash", false);
        ItemMenu *menu = openMenuOn(c.name);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->values(), c.values);
        if (c.favoriteLabel) {
            EXPECT_EQ(menu->entry(QStringLiteral("favorite"))->text(), QString::fromUtf8(c.favoriteLabel));
        }
        // Each menu closes and finishes closing before the next one opens.
        menu->close();
        UnlockedUi::settle();
    }
}

TEST_F(VaultScreenTest, DeletingFromTheMenuAsksForTheNameAndClearsTheSelection)
{
    const QString id = u.add({ItemType::website, "Router"});
    show(1200);
    clickRow("Router");
    ASSERT_EQ(screen->selectedId(), id);

    // Cancelled: nothing changes.
    choose(openMenuOn("Router"), "delete");
    // The title quotes the item name, and the button stays disabled until that name is typed.
    ASSERT_NE(confirmDialog(), nullptr);
    EXPECT_EQ(confirmDialog()->titleLabel()->text(), QStringLiteral("Delete \"Router\"?"));
    EXPECT_FALSE(confirmDialog()->confirmButton()->isEnabled());
    QTest::mouseClick(confirmDialog()->cancelButton(), Qt::LeftButton);
    UnlockedUi::settle();
    // Cancelling leaves the item live.
    EXPECT_FALSE(isTrashed(id));

    choose(openMenuOn("Router"), "delete");
    QTest::keyClicks(confirmDialog()->nameField(), QStringLiteral("Router"));
    QTest::mouseClick(confirmDialog()->confirmButton(), Qt::LeftButton);
    // Deletion finishes asynchronously, so the test waits until the item is in the trash and the
    // selection is clear. The pane then shows its placeholder and the live list is empty.
    ASSERT_TRUE(spinUntil([&] { return isTrashed(id) && !screen->selectedId(); }));
    EXPECT_TRUE(screen->detailPlaceholder()->isVisible());
    EXPECT_TRUE(rows().empty());
}

TEST_F(VaultScreenTest, PurgingKeepsTheSelectionAndThePaneShowsItsPlaceholder)
{
    const QString id = u.add({ItemType::website, "Router", {}, false, true});
    show(1200);
    tap("trash", false);
    clickRow("Router");
    // Unlike deletion, purging leaves selectedId on the removed item, and the pane falls back to
    // its placeholder because nothing is left to show.
    ASSERT_EQ(screen->selectedId(), id);
    choose(openMenuOn("Router"), "purge");
    ASSERT_NE(confirmDialog(), nullptr);
    EXPECT_EQ(confirmDialog()->bodyLabel()->text(), QStringLiteral("This cannot be undone. Type the item name to confirm."));
    QTest::keyClicks(confirmDialog()->nameField(), QStringLiteral("Router"));
    QTest::mouseClick(confirmDialog()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !u.model().items().contains(id) && screen->detailPlaceholder()->isVisible(); }));
    EXPECT_EQ(screen->selectedId(), id);
    EXPECT_FALSE(screen->detailView()->isVisible());
}

TEST_F(VaultScreenTest, ADuplicateOpensTheEditorOnACopyAndSavingSelectsIt)
{
    const QString router = u.add({ItemType::sshServer, "Router", {{"host", "10.0.0.1"}, {"username", "root"}, {"group", "Net"}}, true});
    show(1200);
    choose(openMenuOn("Router"), "duplicate");
    // Duplicate pushes an editor page instead of saving a copy at once.
    auto *editor = qobject_cast<ItemEditScreen *>(u.host.pages().top());
    ASSERT_NE(editor, nullptr);
    // With no id, the editor saves a new item. The name gains " (copy)", and the group and
    // favourite flag are carried over.
    EXPECT_EQ(editor->itemId(), std::nullopt); // a new item
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Router (copy)"));
    EXPECT_EQ(editor->groupField()->text(), QStringLiteral("Net"));
    EXPECT_TRUE(editor->favoriteSwitch()->isChecked());
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // Saving pops the editor and selects the new item, whose id differs from the source's.
    ASSERT_TRUE(spinUntil([&] { return u.host.pages().depth() == 0 && screen->selectedId() && *screen->selectedId() != router; }));
    const ItemData &copy = u.model().items().value(*screen->selectedId());
    EXPECT_EQ(copy.name, QStringLiteral("Router (copy)"));
    EXPECT_EQ(copy.field(QStringLiteral("host")), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(u.model().items().value(router).name, QStringLiteral("Router")); // the source is untouched
}

TEST_F(VaultScreenTest, ThePaneClosesThroughItsOwnButtonAndAfterItsActions)
{
    const QString id = u.add({ItemType::website, "Shop", {{"password", "pw"}}});
    show(1200);
    clickRow("Shop");
    auto *view = qobject_cast<ItemDetailView *>(screen->detailView());
    ASSERT_NE(view, nullptr);
    // In the wide layout the detail view sits beside the list and has its own close button.
    EXPECT_TRUE(view->embedded());
    QTest::mouseClick(view->closeButton(), Qt::LeftButton);
    // Closing through that button clears the selection.
    EXPECT_EQ(screen->selectedId(), std::nullopt);
    EXPECT_TRUE(screen->detailPlaceholder()->isVisible());

    // Restoring from the pane (an item in the trash) clears the selection too.
    runTask(u.model().deleteItem(id));
    // After deleting through the model, Shop is found under the trash.
    tap("trash", false);
    clickRow("Shop");
    ASSERT_EQ(screen->selectedId(), id);
    QTest::mouseClick(view->restoreButton(), Qt::LeftButton);
    // Restoring from the pane brings the item back and clears the selection as well.
    ASSERT_TRUE(spinUntil([&] { return !screen->selectedId(); }));
    EXPECT_FALSE(isTrashed(id));
}

TEST_F(VaultScreenTest, RestoreFavouriteAndCopyFromTheMenu)
{
    const QString old = u.add({ItemType::website, "Old", {}, false, true});
    const QString token = u.add({ItemType::apiToken, "Token", {{"token", "tok-123"}}});
    show(1200);

    choose(openMenuOn("Token"), "favorite");
    // The list follows once the model has saved and notified.
    EXPECT_TRUE(spinUntil([&] { return rows() == std::vector<std::string>{"# FAVORITES", "Token"}; }));
    EXPECT_TRUE(u.model().items().value(token).favorite);

    choose(openMenuOn("Token"), "copy_pass");
    // copy_pass on a token puts the token text on the clipboard marked as secret.
    ASSERT_TRUE(spinUntil([&] { return u.rig.clipboard.text == QStringLiteral("tok-123"); }));
    EXPECT_TRUE(u.rig.clipboard.secret);
    // The message names the clearing time the copy uses.
    EXPECT_EQ(u.host.messages().text(), QStringLiteral("Copied. Clipboard will clear in 30 s."));

    tap("trash", false);
    choose(openMenuOn("Old"), "restore");
    // Restoring Old empties the trash, which stays chosen, so the trash's empty text shows.
    ASSERT_TRUE(spinUntil([&] { return !isTrashed(old) && screen->listModel()->itemCount() == 0; }));
    EXPECT_EQ(screen->emptyText()->text(), QStringLiteral("The trash is empty."));
}

TEST_F(VaultScreenTest, SwipingARowCopiesItsPasswordOnlyWhereOffered)
{
    u.add({ItemType::website, "Shop", {{"password", "shop-pw"}}});
    u.add({ItemType::apiToken, "Token", {{"token", "t"}}});
    u.add({ItemType::website, "Gone", {{"password", "gone-pw"}}, false, true});
    struct Case {
        int width;
        bool trash;
        const char *row;
        const char *copied; // nullptr: nothing
    };
    // Only the narrow layout outside the trash, for an item with a password text, offers the
    // swipe.
    const Case cases[] = {
        {600, false, "Shop", "shop-pw"},
        {600, false, "Token", nullptr}, // a token but no password: no swipe
        {600, true, "Gone", nullptr},   // not in the trash
        {1200, false, "Shop", nullptr}, // not in the wide layout
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + std::to_string(c.width));
        if (screen)
            u.host.pages().setRoot(nullptr);
        show(c.width);
        if (c.trash)
            tap("trash", c.width < VaultScreen::kWideFrom);
        u.rig.clipboard.text.clear();
        QWidget *vp = screen->list()->viewport();
        // The drag starts half the viewport width right of the row's centre, less 20 px. It moves
        // left in 20 px steps up to 60% of the width; with a 500 px viewport that is 15 moves,
        // ending 300 px to the left.
        const QPoint from = rowCentre(c.row) + QPoint(vp->width() / 2 - 20, 0);
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        for (int dx = 20; dx <= int(vp->width() * 0.6); dx += 20) {
            QMouseEvent move(QEvent::MouseMove, QPointF(from - QPoint(dx, 0)), vp->mapToGlobal(QPointF(from - QPoint(dx, 0))),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(vp, &move);
        }
        // Read before the release, while a started swipe still holds its row.
        const bool swiping = screen->list()->swipeRow() >= 0;
        QTest::mouseRelease(vp, Qt::LeftButton, {}, from - QPoint(int(vp->width() * 0.6), 0));
        UnlockedUi::settle();
        // A swipe must start exactly where a copy is expected.
        EXPECT_EQ(swiping, c.copied != nullptr);
        if (c.copied) {
            ASSERT_TRUE(spinUntil([&] { return !u.rig.clipboard.text.isEmpty(); }));
            EXPECT_EQ(u.rig.clipboard.text, QString::fromUtf8(c.copied));
            EXPECT_EQ(u.host.messages().text(), QStringLiteral("Copied. Clipboard will clear in 30 s."));
            EXPECT_TRUE(spinUntil([&] { return screen->list()->swipeRow() < 0; })); // springs back
        } else {
            EXPECT_TRUE(u.rig.clipboard.text.isEmpty());
        }
        EXPECT_EQ(u.host.pages().depth(), 0); // a swipe opens nothing
    }
}

TEST_F(VaultScreenTest, ALongPressOpensTheMenuAndNotTheItem)
{
    u.add({ItemType::website, "Shop"});
    show(1200);
    QWidget *vp = screen->list()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, rowCentre("Shop"));
    // The long-press timer runs on the rig's scheduler, so advancing it by kLongPressMs fires it
    // without real waiting.
    u.rig.scheduler.advance(std::chrono::milliseconds(VaultListView::kLongPressMs));
    ASSERT_NE(screen->openMenu(), nullptr);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, rowCentre("Shop"));
    // The release after the menu opened must not select the row.
    EXPECT_EQ(screen->selectedId(), std::nullopt);
    screen->openMenu()->close();
}

TEST_F(VaultScreenTest, NamesAndGroupsFromOutsideAreShownAsTheyAre)
{
    u.add({ItemType::website, "<b>Bold</b>", {{"group", "<i>g</i>"}}});
    show(1200);
    // Names and groups are shown as plain text. The header's upper-casing turns the tags into
    // "<I>G</I>" instead of rendering them.
    EXPECT_EQ(rows(), (std::vector<std::string>{"# <I>G</I>", "<b>Bold</b>"}));
    const RailEntries *rail = screen->rail()->entries();
    EXPECT_GE(rail->find(FilterEntry::Kind::group, QStringLiteral("<i>g</i>")), 0);
    choose(openMenuOn("<b>Bold</b>"), "delete");
    ASSERT_NE(confirmDialog(), nullptr);
    EXPECT_EQ(confirmDialog()->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(confirmDialog()->titleLabel()->text(), QStringLiteral("Delete \"<b>Bold</b>\"?"));
}

// A chip is as wide as its whole label, in every language: none is cut short by a fraction of a
// pixel of rounding (which cost "Website" its last two letters to the ellipsis).
TEST_F(VaultScreenTest, EveryChipShowsItsWholeLabel)
{
    u.add({ItemType::website, "Item", {{"group", "Team"}}});
    // English comes last, so the English texts the other tests compare against are loaded again
    // afterwards.
    for (const char *code : {"de", "fr", "nb", "ro", "tr", "zh", "en"}) {
        SCOPED_TRACE(code);
        loadAppLocalizations(AppLocale::fromTag(QString::fromLatin1(code)));
        // Each locale gets a new screen at 720 x 560, where the chip strip shows, so chips are
        // laid out with that locale's labels.
        show(720, 560);
        ChipEntries *chips = screen->chipStrip()->chips();
        for (int i = 0; i < int(chips->entries().size()); ++i) {
            const FilterEntry &e = chips->entries()[std::size_t(i)];
            // Gaps and headings have no label of their own to check.
            if (e.kind != FilterEntry::Kind::gap && e.kind != FilterEntry::Kind::heading) {
                EXPECT_EQ(chips->shownLabel(i), e.label);
            }
        }
    }
}

// The keyboard alone: arrows move the current entry of the chips and the rail and scroll it
// into view; the list opens with Enter and shows the menu with the menu key or Shift+F10; focus
// comes back to the list when the page or the menu's dialog closes.
TEST_F(VaultScreenTest, TheKeyboardAloneReachesEveryFilterAndItem)
{
    for (int g = 0; g < 8; ++g)
        u.add({ItemType::website, "Item", {{"group", g == 7 ? "Abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij" : "Team"}}});
    u.add({ItemType::website, "Shop", {{"password", "pw"}}});
    show(720, 560);
    ChipEntries *chips = screen->chipStrip()->chips();
    chips->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return chips->hasFocus(); }));
    const int trash = chips->find(FilterEntry::Kind::trash);
    // Right is pressed at most once per entry, so an unreachable trash chip fails the ASSERT
    // instead of looping forever.
    for (int i = 0; i < int(chips->entries().size()) && chips->current() != trash; ++i)
        QTest::keyClick(chips, Qt::Key_Right);
    ASSERT_EQ(chips->current(), trash);
    // The trash chip's rectangle is mapped into the scroll viewport's coordinates and must lie
    // wholly inside it.
    const QRect shown = QRect(chips->mapTo(screen->chipStrip()->viewport(), chips->entryRect(trash).topLeft()), chips->entryRect(trash).size());
    EXPECT_TRUE(screen->chipStrip()->viewport()->rect().contains(shown)) << "the trash chip scrolled into view";
    // The long group's chip is cut to a width and keeps its whole name for tooltips and
    // assistive technology.
    const int longChip = chips->find(FilterEntry::Kind::group, QStringLiteral("Abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij"));
    EXPECT_LE(chips->entryRect(longChip).width(), ChipEntries::kMaxChipWidth);
    EXPECT_TRUE(chips->shownLabel(longChip).endsWith(QChar(0x2026)));

    // The list: Enter opens the current item as a page; closing it gives the focus back.
    VaultListView *list = screen->list();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return list->hasFocus(); }));
    // Makes Shop current without clicking, so Return acts on the keyboard's current row.
    list->setCurrentIndex(screen->listModel()->index(rowOf("Shop"), 0));
    QTest::keyClick(list, Qt::Key_Return);
    UnlockedUi::settle();
    ASSERT_EQ(u.host.pages().depth(), 1);
    // The opened page starts on its first control, the way back; Tab goes on to the item's
    // own buttons.
    auto *page = qobject_cast<ItemDetailScreen *>(u.host.pages().top());
    ASSERT_NE(page, nullptr);
    // The page's first focus stop is the top bar's back button, found by its object name.
    EXPECT_EQ(QApplication::focusWidget(), page->findChild<QToolButton *>(QStringLiteral("topBarBack")));
    QList<QWidget *> stops;
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops.append(QApplication::focusWidget());
    }
    EXPECT_EQ(stops[0], page->view()->favoriteButton());
    EXPECT_EQ(stops[1], page->view()->editButton());
    u.host.pages().pop();
    // Popping the page hands focus back to the list.
    EXPECT_TRUE(list->hasFocus());
    // Shift+F10 opens the menu of the current item.
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_NE(screen->openMenu(), nullptr);
    EXPECT_TRUE(spinUntil([&] { return screen->openMenu()->isVisible(); }));
    EXPECT_TRUE(screen->openMenu()->entry(QStringLiteral("copy_pass")) != nullptr) << "the menu of Shop";
    screen->openMenu()->close();
}

// A row too narrow for its name or subtitle shows both whole in its tooltip; a row that fits
// shows none.
TEST_F(VaultScreenTest, ACutRowShowsItsWholeTextInATooltip)
{
    const char *longName = "accounts.subdomain-of-a-very-long-imported-host.example.info";
    // At 420 px the long name and Router's long host cannot fit. The tooltip joins the name and
    // the user@host subtitle with a newline, and Shop, which fits, gets none.
    u.add({ItemType::sshServer, longName, {{"host", "h.example"}, {"username", "root"}}});
    u.add({ItemType::sshServer, "Router", {{"host", "backup-7.rechenzentrum-frankfurt-hauptstandort.example-firma.de"}, {"username", "root"}}});
    u.add({ItemType::sshServer, "Shop", {{"host", "10.0.0.1"}, {"username", "root"}}});
    show(420, 560);
    QWidget *viewport = screen->list()->viewport();
    EXPECT_EQ(testing::tooltipAt(viewport, rowCentre(longName)), QString::fromUtf8(longName) + QStringLiteral("\nroot@h.example"));
    EXPECT_EQ(testing::tooltipAt(viewport, rowCentre("Router")),
              QStringLiteral("Router\nroot@backup-7.rechenzentrum-frankfurt-hauptstandort.example-firma.de"));
    EXPECT_EQ(testing::tooltipAt(viewport, rowCentre("Shop")), QString());
}

// What a screen reader hears of the vault screen: the rail's entries with their counts and the
// chosen one selected, and the list's rows with their subtitles and the shown item selected.
TEST_F(VaultScreenTest, AssistiveTechnologySeesTheRailAndTheRows)
{
    u.add({ItemType::sshServer, "Router", {{"host", "10.0.0.1"}, {"username", "root"}}});
    u.add({ItemType::website, "Shop", {{"group", "Work"}}});
    show(1200);
    // The rail exposes a list whose children give the entry label as Name and the count as Value.
    // All items counts both live items.
    QAccessibleInterface *rail = QAccessible::queryAccessibleInterface(screen->rail()->entries());
    ASSERT_NE(rail, nullptr);
    EXPECT_EQ(rail->role(), QAccessible::List);
    QStringList names;
    bool allSelected = false;
    for (int i = 0; i < rail->childCount(); ++i) {
        QAccessibleInterface *c = rail->child(i);
        names << c->text(QAccessible::Name) + QLatin1Char('=') + c->text(QAccessible::Value);
        if (c->text(QAccessible::Name) == QStringLiteral("All items"))
            allSelected = c->state().selected;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("All items=2"))) << names.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("SSH server=1")));
    EXPECT_TRUE(names.contains(QStringLiteral("Work=1")));
    EXPECT_TRUE(allSelected);
    // Pressing an entry through assistive technology filters like a click.
    const int trashPart = int(names.indexOf(QStringLiteral("Trash=0")));
    ASSERT_GE(trashPart, 0);
    QAccessibleInterface *trash = rail->child(trashPart);
    // The press action filters like a click. The test then goes back to all items so the live rows
    // show.
    trash->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(screen->filter().trash);
    tap("all", false);

    // Clicking Router shows it beside the list, and its accessible row must report being selected.
    // Its description joins the type name and the subtitle.
    clickRow("Router");
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(screen->list());
    ASSERT_NE(list, nullptr);
    bool found = false;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *c = list->child(i);
        if (c->text(QAccessible::Name) != QStringLiteral("Router"))
            continue;
        found = true;
        EXPECT_EQ(c->text(QAccessible::Description), QStringLiteral("SSH server · root@10.0.0.1"));
        EXPECT_TRUE(c->state().selected) << "the item shown beside the list";
    }
    EXPECT_TRUE(found);
}

} // namespace
} // namespace corvane
