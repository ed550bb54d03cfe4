#pragma once
// The data side of the vault list: what the filters keep, how the kept items are split into
// favourites and grouped, and the item model the list view paints.
//
// A catalogue holds one compact record per item of one of the model's lists (live items or
// trash): the fields a row shows and the lower-cased texts the search compares. It is built
// once from the model's items (no secret is copied) and then kept across notifications: a
// change of one item replaces that item's record only, found and placed again by binary
// search on the sort keys. A keystroke never sorts: keeping a subsequence of the sorted list
// gives the same order as sorting the kept items, and the grouped order is that list order
// bucketed by group.
//
// What a keystroke reads sits beside the records, so that it does not visit them: per record
// its type, favourite flag and group number in one small slot, and all the searched texts in
// one buffer read with a vectorised scan.

#include "core/app_model.h"
#include "core/vault/models.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// The filter state of the vault screen.
struct VaultFilter {
    QString search;                 // as typed; trimmed and lower-cased when compared
    std::optional<ItemType> type;
    std::optional<QString> group;   // exact, case-sensitive; no group counts as ""
    bool trash = false;
};

// The fields a search looks into besides the name, in the order they are tried.
inline constexpr const char *kSearchedFields[] = {"host", "username", "url", "email", "service", "network"};
// The fields a list row shows (its subtitle) or sorts by; no other field is kept by the list.
inline constexpr const char *kListedFields[] = {"host", "port", "username", "url", "email", "service", "network",
                                                "address", "public_key", "group"};

// The group of an item: its "group" field; none (the empty text) when absent or empty.
QString groupOf(const ItemData &item);

// Orders items for the grouped list: the lower-cased group, then the exact group (so that
// "Work" and "work" stay two groups instead of comparing equal to each other and unequal
// to a third), then the lower-cased name. A strict weak ordering; ties keep list order.
struct GroupKey {
    QString groupLower;
    QString group;
    QString nameLower;
};
bool groupedBefore(const GroupKey &a, const GroupKey &b);

class ItemCatalog {
public:
    // What the list shows of an item: its type, name, favourite flag and the fields of its
    // subtitle. Secrets stay in the model; the list only knows whether a password is there.
    struct Entry {
        QString id;
        ItemData item;
        bool hasPassword = false;
        QString group;
        QString groupLower;
        QString nameLower;
    };
    using EntryPtr = std::unique_ptr<const Entry>;
    static constexpr QChar kSeparator = QChar(0x1F);

    ItemCatalog();
    // Over the given items, ordered by lower-cased name (equal names by id).
    explicit ItemCatalog(std::vector<ItemListEntry> list);
    // Over the model's live items, or its trashed ones, read in place.
    ItemCatalog(const AppModel &model, bool trash);

    std::size_t size() const { return m_entries.size(); }
    // The entries in list order: by lower-cased name, equal names by id.
    const Entry &entry(int index) const { return *m_entries[std::size_t(index)]; }
    const Entry *find(const QString &id) const { return m_byId.value(id, nullptr); }
    // The groups of the entries by rank, in grouped order: by lower-cased text, equal texts by
    // exact text (no group, the empty text, first). A rank may have no entry any more.
    std::size_t groupCount() const { return m_groupRanks.size(); }
    const QString &groupOfRank(int rank) const { return m_groups[std::size_t(m_groupByRank[std::size_t(rank)])].text; }
    int groupRankOf(int index) const { return m_groupRanks[std::size_t(m_slots[std::size_t(index)].group)]; }
    bool isFavorite(int index) const { return m_slots[std::size_t(index)].favorite; }

    // Puts `item` under `id` in its place (replacing the entry the id had), or removes the
    // id's entry when `item` is null. Returns the entry it replaced or removed: rows built
    // before may still point at it, so it is kept until they are replaced.
    EntryPtr apply(const QString &id, const ItemData *item);
    // Counts the changes apply made: rows built at the same revision point at current records.
    quint64 revision() const { return m_revision; }

    // Indices of the entries the filter keeps, in list order (the filter's trash flag is
    // the caller's: a catalogue is one list).
    std::vector<int> filter(const VaultFilter &filter) const;
    // Whether entry `index` matches the trimmed, lower-cased search text `q`.
    bool matches(int index, const QString &q) const;

private:
    struct Source {
        QString nameLower;
        const QString *id;
        const ItemData *item;
    };
    // What a filter reads of entry i, in list order beside m_entries.
    struct Slot {
        quint32 text = 0;   // the entry's searched texts: the lower-cased name and searched
        quint32 length = 0; // fields joined by kSeparator, at m_texts[text, text + length)
        qint32 group = 0;   // index into m_groups
        ItemType type = ItemType::website;
        bool favorite = false;
    };
    struct Group {
        QString text;
        QString lower;
    };
    // The last filter and what it kept, while no entry changed since: a search text that
    // contains the last one keeps a subset of what the last one kept. Kept by a const
    // filter(): a catalogue lives on the UI thread only.
    struct Memo {
        bool valid = false;
        QString q;
        std::optional<ItemType> type;
        std::optional<QString> group;
        std::vector<int> kept;
    };

    void build(std::vector<Source> sources);
    int listIndexOf(const Entry &e) const;
    Slot slotOf(const Entry &e);
    int groupIndexOf(const Entry &e);
    void compactTexts();
    // A trimmed, lower-cased search text and what every comparison with it needs.
    struct Search {
        explicit Search(QString text);
        Search(const Search &) = delete; // needle points into q
        Search &operator=(const Search &) = delete;
        QString q;
        bool plain;              // holds no separator
        const char16_t *needle;  // q's code units
    };
    bool textMatches(std::size_t index, const Search &search) const;

    std::vector<EntryPtr> m_entries;
    std::vector<Slot> m_slots;
    // The searched texts of every slot, then zeros that a scan may read past the last text.
    // Texts of replaced entries stay until they outweigh the rest.
    std::vector<char16_t> m_texts;
    std::size_t m_liveTexts = 0;
    std::vector<Group> m_groups;         // by first appearance
    QHash<QString, int> m_groupIndex;    // text -> index into m_groups
    std::vector<int> m_groupRanks;       // index into m_groups -> rank in grouped order
    std::vector<int> m_groupByRank;      // rank -> index into m_groups
    QHash<QString, const Entry *> m_byId;
    quint64 m_revision = 0;
    mutable Memo m_memo;
};

// One row of the list: a section or group header, an item, or the free space below the
// last row.
struct VaultRow {
    enum class Kind : quint8 { header, item, spacer };
    Kind kind = Kind::item;
    int index = -1;                           // header: index into the header texts
    const ItemCatalog::Entry *entry = nullptr; // item: its catalogue entry
};

struct VaultRows {
    std::vector<VaultRow> rows;
    std::vector<QString> headers; // as shown (upper-cased)
    std::size_t itemCount = 0;
    // The catalogue and its revision the rows were built from.
    const ItemCatalog *catalog = nullptr;
    quint64 revision = 0;
};

// The texts the rows use, in the language in force.
struct VaultRowTexts {
    QString favorites;
    QString allItems;
    QString noGroup;
};

// Favourites first (not in the trash), then the rest, grouped with headers while the trash
// is not shown, no group filter is set and some item of the rest has a group.
VaultRows buildVaultRows(const ItemCatalog &catalog, const std::vector<int> &kept, const VaultFilter &filter,
                         const VaultRowTexts &texts);

// Counts over the live items for the category rail: per type, per group.
struct VaultCounts {
    int all = 0;
    std::array<int, kAllItemTypes.size()> perType{};
    // Groups by lower-cased text (equal lower-cased texts by exact text), with counts.
    std::vector<std::pair<QString, int>> railGroups;
    // The distinct groups in plain character-code order, for the chips.
    std::vector<QString> chipGroups;
};
VaultCounts countVault(const ItemCatalog &live);
// The counts with `e` added (delta 1) or taken away (delta -1).
void adjustCounts(VaultCounts &counts, const ItemCatalog::Entry &e, int delta);

class VaultListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 56;
    static constexpr int kHeaderHeight = 34; // 14 above, 14 of text, 6 below
    static constexpr int kSpacerHeight = 88;

    enum Role {
        KindRole = Qt::UserRole + 1,
        IdRole,
        TypeRole,
        SubtitleRole,
        FavoriteRole,
        SelectedRole,
    };

    explicit VaultListModel(QObject *parent = nullptr);

    // Takes the rows over `catalog`. A change of the rows resets the model; the same rows
    // (the same items and headers in the same places) only repaint.
    void setRows(std::shared_ptr<const ItemCatalog> catalog, VaultRows rows);
    // Takes rows that differ from the current ones by what a change of the items `changed`
    // did to the same catalogue: the rows that differ are removed and inserted (or moved),
    // the rest keep their place; those of the changed items repaint. `replaced` are the
    // records the change replaced or removed (ItemCatalog::apply's results): a row of any
    // other record is the same row only when it shows the same record. Over another
    // catalogue, as setRows.
    void applyRows(std::shared_ptr<const ItemCatalog> catalog, VaultRows rows, const std::vector<QString> &changed,
                   const std::vector<const ItemCatalog::Entry *> &replaced);
    // The names shown for items without a name of their own, by type.
    void setTypeLabels(std::array<QString, kAllItemTypes.size()> labels);
    void setSelectedId(const std::optional<QString> &id);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Direct access for the delegate and the view (no QVariant on the paint path).
    const VaultRow &row(int r) const { return m_rows.rows[std::size_t(r)]; }
    const ItemCatalog::Entry *entry(int r) const;
    const QString &headerText(int r) const { return m_rows.headers[std::size_t(row(r).index)]; }
    QString displayName(int r) const;
    int rowOf(const QString &id) const;
    std::size_t itemCount() const { return m_rows.itemCount; }
    bool isSelected(int r) const;
    // The row of the selected item, -1 when none is selected or it is not in the rows.
    int selectedRow() const { return m_selected ? rowOf(*m_selected) : -1; }

private:
    std::shared_ptr<const ItemCatalog> m_catalog;
    VaultRows m_rows;
    std::array<QString, kAllItemTypes.size()> m_typeLabels;
    std::optional<QString> m_selected;
};

} // namespace corvane
