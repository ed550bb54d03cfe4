#include "ui/screens/vault/vault_list_model.h"

#include "ui/widgets/item_presentation.h"

#include <QHash>
#include <algorithm>

namespace corvane {

QString groupOf(const ItemData &item)
{
    return item.field(QStringLiteral("group"));
}

namespace {

// The group part of the grouped order: the lower-cased group, then the exact group.
int compareGroups(const QString &aLower, const QString &a, const QString &bLower, const QString &b)
{
    if (const int c = QString::compare(aLower, bLower, Qt::CaseSensitive); c != 0)
        return c;
    return QString::compare(a, b, Qt::CaseSensitive);
}

} // namespace

bool groupedBefore(const GroupKey &a, const GroupKey &b)
{
    if (const int c = compareGroups(a.groupLower, a.group, b.groupLower, b.group); c != 0)
        return c < 0;
    return QString::compare(a.nameLower, b.nameLower, Qt::CaseSensitive) < 0;
}

// ---- ItemCatalog ---------------------------------------------------------------------------

namespace {

template <std::size_t N>
std::array<QString, N> keysOf(const char *const (&names)[N])
{
    std::array<QString, N> k;
    for (std::size_t i = 0; i < N; ++i)
        k[i] = QString::fromLatin1(names[i]);
    return k;
}

// The record of one item: the listed fields only (shared with the model's texts, not copied).
ItemCatalog::EntryPtr makeEntry(const QString &id, const ItemData &source)
{
    static const auto searchedKeys = keysOf(kSearchedFields);
    static const auto listedKeys = keysOf(kListedFields);
    static const QString passwordKey = QStringLiteral("password");
    auto entry = std::make_unique<ItemCatalog::Entry>();
    entry->id = id;
    entry->item.type = source.type;
    entry->item.name = source.name;
    entry->item.favorite = source.favorite;
    for (const QString &key : listedKeys)
        if (const QString *v = source.fields.find(key))
            entry->item.fields.set(key, *v);
    const QString *password = source.fields.find(passwordKey);
    entry->hasPassword = password && !password->isEmpty();
    entry->group = groupOf(entry->item);
    entry->groupLower = entry->group.toLower();
    entry->nameLower = entry->item.name.toLower();
    entry->haystack = entry->nameLower;
    for (const QString &key : searchedKeys) {
        entry->haystack += ItemCatalog::kSeparator;
        if (const QString *v = entry->item.fields.find(key))
            entry->haystack += v->toLower();
    }
    return entry;
}

// List order: plain UTF-16 code-unit order of the lower-cased names, equal names by id, so
// that every item has one place a binary search finds again.
bool listedBefore(const ItemCatalog::Entry &a, const ItemCatalog::Entry &b)
{
    if (const int c = QString::compare(a.nameLower, b.nameLower, Qt::CaseSensitive); c != 0)
        return c < 0;
    return QString::compare(a.id, b.id, Qt::CaseSensitive) < 0;
}

// Grouped order: by group, then in list order.
bool groupedEntryBefore(const ItemCatalog::Entry &a, const ItemCatalog::Entry &b)
{
    if (const int c = compareGroups(a.groupLower, a.group, b.groupLower, b.group); c != 0)
        return c < 0;
    return listedBefore(a, b);
}

} // namespace

ItemCatalog::ItemCatalog(std::vector<ItemListEntry> list)
{
    std::vector<Source> sources;
    sources.reserve(list.size());
    for (const ItemListEntry &e : list)
        sources.push_back({e.item.name.toLower(), &e.id, &e.item});
    build(std::move(sources));
}

ItemCatalog::ItemCatalog(const AppModel &model, bool trash)
{
    const std::optional<VaultDocument> &doc = model.document();
    if (!doc)
        return;
    const QHash<QString, ItemData> &items = model.items();
    std::vector<Source> sources;
    sources.reserve(std::size_t(items.size()));
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
        const VaultEntry *entry = doc->entries.find(it.key());
        if ((entry && entry->deleted) == trash)
            sources.push_back({it->name.toLower(), &it.key(), &it.value()});
    }
    build(std::move(sources));
}

void ItemCatalog::build(std::vector<Source> sources)
{
    // The records are made in list order, so that a filter walks their memory in order.
    std::sort(sources.begin(), sources.end(), [](const Source &a, const Source &b) {
        if (const int c = QString::compare(a.nameLower, b.nameLower, Qt::CaseSensitive); c != 0)
            return c < 0;
        return QString::compare(*a.id, *b.id, Qt::CaseSensitive) < 0;
    });
    m_entries.reserve(sources.size());
    m_byId.reserve(qsizetype(sources.size()));
    for (const Source &source : sources) {
        m_entries.push_back(makeEntry(*source.id, *source.item));
        m_byId.insert(m_entries.back()->id, m_entries.back().get());
    }
    m_grouped.resize(m_entries.size());
    for (std::size_t i = 0; i < m_grouped.size(); ++i)
        m_grouped[i] = int(i);
    std::sort(m_grouped.begin(), m_grouped.end(),
              [this](int a, int b) { return groupedEntryBefore(entry(a), entry(b)); });
}

int ItemCatalog::listIndexOf(const Entry &e) const
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), &e,
                                     [](const EntryPtr &x, const Entry *y) { return listedBefore(*x, *y); });
    return int(it - m_entries.begin());
}

ItemCatalog::EntryPtr ItemCatalog::apply(const QString &id, const ItemData *item)
{
    const auto groupedPlace = [this](const Entry *e) {
        return std::lower_bound(m_grouped.begin(), m_grouped.end(), e,
                                [this](int x, const Entry *y) { return groupedEntryBefore(entry(x), *y); });
    };
    EntryPtr gone;
    if (const Entry *old = find(id)) {
        const int at = listIndexOf(*old);
        m_grouped.erase(groupedPlace(old));
        for (int &i : m_grouped)
            if (i > at)
                --i;
        m_byId.remove(id);
        gone = std::move(m_entries[std::size_t(at)]);
        m_entries.erase(m_entries.begin() + at);
    }
    if (item) {
        EntryPtr fresh = makeEntry(id, *item);
        const Entry *e = fresh.get();
        const int at = listIndexOf(*e);
        m_entries.insert(m_entries.begin() + at, std::move(fresh));
        for (int &i : m_grouped)
            if (i >= at)
                ++i;
        m_grouped.insert(groupedPlace(e), at);
        m_byId.insert(e->id, e);
    }
    return gone;
}

bool ItemCatalog::matches(int index, const QString &q) const
{
    if (q.isEmpty())
        return true;
    const Entry &e = entry(index);
    if (!q.contains(kSeparator))
        return e.haystack.contains(q); // no match can span two texts
    // A search text holding the separator itself: compare text by text.
    if (e.nameLower.contains(q))
        return true;
    for (const char *key : kSearchedFields)
        if (e.item.field(QString::fromLatin1(key)).toLower().contains(q))
            return true;
    return false;
}

std::vector<int> ItemCatalog::filter(const VaultFilter &filter) const
{
    const QString q = filter.search.trimmed().toLower();
    std::vector<int> kept;
    kept.reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry &e = *m_entries[i];
        if (filter.type && e.item.type != *filter.type)
            continue;
        if (filter.group && e.group != *filter.group)
            continue;
        if (!matches(int(i), q))
            continue;
        kept.push_back(int(i));
    }
    return kept;
}

// ---- rows ----------------------------------------------------------------------------------

VaultRows buildVaultRows(const ItemCatalog &catalog, const std::vector<int> &kept, const VaultFilter &filter,
                         const VaultRowTexts &texts)
{
    VaultRows out;
    const auto header = [&out](const QString &text) {
        out.rows.push_back(VaultRow{VaultRow::Kind::header, int(out.headers.size())});
        out.headers.push_back(text.toUpper());
    };
    const auto item = [&out, &catalog](int index) {
        out.rows.push_back(VaultRow{VaultRow::Kind::item, -1, &catalog.entry(index)});
        ++out.itemCount;
    };

    std::vector<int> favorites;
    std::vector<int> rest;
    rest.reserve(kept.size());
    for (int i : kept) {
        if (!filter.trash && catalog.entry(i).item.favorite)
            favorites.push_back(i);
        else
            rest.push_back(i);
    }
    out.rows.reserve(kept.size() + 8);

    if (!favorites.empty()) {
        header(texts.favorites);
        for (int i : favorites)
            item(i);
        if (!rest.empty())
            header(texts.allItems);
    }

    const bool grouped = !filter.trash && !filter.group
        && std::any_of(rest.begin(), rest.end(), [&catalog](int i) { return !catalog.entry(i).group.isEmpty(); });
    if (grouped) {
        std::vector<char> inRest(catalog.size(), 0);
        for (int i : rest)
            inRest[std::size_t(i)] = 1;
        const QString *previous = nullptr;
        for (int i : catalog.groupedOrder()) {
            if (!inRest[std::size_t(i)])
                continue;
            const QString &group = catalog.entry(i).group;
            if (!previous || group != *previous)
                header(group.isEmpty() ? texts.noGroup : group);
            previous = &group;
            item(i);
        }
    } else {
        for (int i : rest)
            item(i);
    }
    if (out.itemCount > 0)
        out.rows.push_back(VaultRow{VaultRow::Kind::spacer, -1});
    return out;
}

namespace {

// The rail's group order: ignoring case, equal texts by character code.
bool railBefore(const QString &a, const QString &b)
{
    if (const int cmp = QString::compare(a.toLower(), b.toLower(), Qt::CaseSensitive); cmp != 0)
        return cmp < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

bool chipBefore(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

} // namespace

VaultCounts countVault(const ItemCatalog &live)
{
    VaultCounts c;
    c.all = int(live.size());
    QHash<QString, int> groups;
    for (int i = 0; i < int(live.size()); ++i) {
        const ItemCatalog::Entry &e = live.entry(i);
        ++c.perType[std::size_t(e.item.type)];
        if (!e.group.isEmpty())
            ++groups[e.group];
    }
    c.railGroups.reserve(std::size_t(groups.size()));
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        c.railGroups.emplace_back(it.key(), it.value());
    std::sort(c.railGroups.begin(), c.railGroups.end(), [](const auto &a, const auto &b) { return railBefore(a.first, b.first); });
    c.chipGroups.reserve(c.railGroups.size());
    for (const auto &g : c.railGroups)
        c.chipGroups.push_back(g.first);
    std::sort(c.chipGroups.begin(), c.chipGroups.end(), chipBefore);
    return c;
}

void adjustCounts(VaultCounts &c, const ItemCatalog::Entry &e, int delta)
{
    c.all += delta;
    c.perType[std::size_t(e.item.type)] += delta;
    if (e.group.isEmpty())
        return;
    const auto rail = std::lower_bound(c.railGroups.begin(), c.railGroups.end(), e.group,
                                       [](const auto &g, const QString &group) { return railBefore(g.first, group); });
    const auto chip = std::lower_bound(c.chipGroups.begin(), c.chipGroups.end(), e.group, chipBefore);
    if (rail != c.railGroups.end() && rail->first == e.group) {
        rail->second += delta;
        if (rail->second <= 0) {
            c.railGroups.erase(rail);
            c.chipGroups.erase(chip);
        }
    } else if (delta > 0) {
        c.railGroups.insert(rail, {e.group, delta});
        c.chipGroups.insert(chip, e.group);
    }
}

// ---- VaultListModel ------------------------------------------------------------------------

VaultListModel::VaultListModel(QObject *parent) : QAbstractListModel(parent) {}

namespace {

// Whether row x of a and row y of b show the same thing in the same way of being laid out: the
// same kind, the same header text, the same item (by id; a changed item is the same row).
bool sameRow(const VaultRows &a, std::size_t x, const VaultRows &b, std::size_t y)
{
    const VaultRow &p = a.rows[x];
    const VaultRow &q = b.rows[y];
    if (p.kind != q.kind)
        return false;
    switch (p.kind) {
    case VaultRow::Kind::header: return a.headers[std::size_t(p.index)] == b.headers[std::size_t(q.index)];
    case VaultRow::Kind::item: return p.entry == q.entry || p.entry->id == q.entry->id;
    case VaultRow::Kind::spacer: return true;
    }
    return false;
}

bool sameRows(const VaultRows &a, const VaultRows &b)
{
    if (a.rows.size() != b.rows.size())
        return false;
    for (std::size_t r = 0; r < a.rows.size(); ++r)
        if (!sameRow(a, r, b, r))
            return false;
    return true;
}

// Whether rows [from, to) of a equal rows [from + shift, to + shift) of b.
bool sameRun(const VaultRows &a, std::size_t from, std::size_t to, const VaultRows &b, std::ptrdiff_t shift)
{
    for (std::size_t r = from; r < to; ++r)
        if (!sameRow(a, r, b, std::size_t(std::ptrdiff_t(r) + shift)))
            return false;
    return true;
}

} // namespace

void VaultListModel::setRows(std::shared_ptr<const ItemCatalog> catalog, VaultRows rows)
{
    if (m_catalog && sameRows(m_rows, rows)) {
        // Same items in the same places: the texts may have changed, the positions did
        // not, so the view keeps its scroll position and current row.
        m_catalog = std::move(catalog);
        m_rows = std::move(rows);
        if (!m_rows.rows.empty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_catalog = std::move(catalog);
    m_rows = std::move(rows);
    endResetModel();
}

void VaultListModel::applyRows(std::shared_ptr<const ItemCatalog> catalog, VaultRows rows, const std::vector<QString> &changed)
{
    if (!m_catalog || catalog != m_catalog) {
        setRows(std::move(catalog), std::move(rows));
        return;
    }
    // The rows before and after the change agree on a common head and tail; what lies
    // between is what the change did. A change of one item takes a few rows out (the item,
    // perhaps a header) at one end of the span and puts a few in at the other; the rows in
    // between only shift and keep their place.
    const std::size_t n = m_rows.rows.size();
    const std::size_t m = rows.rows.size();
    std::size_t head = 0;
    while (head < n && head < m && sameRow(m_rows, head, rows, head))
        ++head;
    std::size_t tail = 0;
    while (tail < n - head && tail < m - head && sameRow(m_rows, n - 1 - tail, rows, m - 1 - tail))
        ++tail;
    const std::size_t oldEnd = n - tail; // [head, oldEnd) of the old rows
    const std::size_t newEnd = m - tail; // [head, newEnd) of the new rows
    const std::size_t oldSpan = oldEnd - head;
    const std::size_t newSpan = newEnd - head;

    // Removes old rows [from, to), then inserts new rows [at, at + count).
    const auto replace = [&](std::size_t from, std::size_t to, std::size_t at, std::size_t count) {
        if (to > from) {
            // The headers the remaining rows name stay until the new rows come.
            beginRemoveRows({}, int(from), int(to) - 1);
            m_rows.rows.erase(m_rows.rows.begin() + std::ptrdiff_t(from), m_rows.rows.begin() + std::ptrdiff_t(to));
            m_rows.itemCount = std::size_t(std::count_if(m_rows.rows.begin(), m_rows.rows.end(),
                                                         [](const VaultRow &r) { return r.kind == VaultRow::Kind::item; }));
            endRemoveRows();
        }
        if (count > 0) {
            beginInsertRows({}, int(at), int(at + count) - 1);
            m_rows = std::move(rows);
            endInsertRows();
        } else {
            m_rows = std::move(rows);
        }
    };
    const auto move = [&](std::size_t from, std::size_t to) {
        beginMoveRows({}, int(from), int(from), {}, int(to));
        m_rows = std::move(rows);
        endMoveRows();
    };

    constexpr std::size_t kEnds = 4; // rows a change of one item adds or drops at one end
    bool done = false;
    if (oldSpan == newSpan && oldSpan >= 2) {
        // One row moved: down (the first to the end of the span) or up (the last to its start).
        if (sameRow(m_rows, head, rows, newEnd - 1) && sameRun(m_rows, head + 1, oldEnd, rows, -1)) {
            move(head, oldEnd);
            done = true;
        } else if (sameRow(m_rows, oldEnd - 1, rows, head) && sameRun(m_rows, head, oldEnd - 1, rows, 1)) {
            move(oldEnd - 1, head);
            done = true;
        }
    }
    for (std::size_t out = 0; !done && out <= std::min(kEnds, oldSpan); ++out) {
        const std::size_t kept = oldSpan - out;
        if (kept > newSpan || newSpan - kept > kEnds)
            continue;
        const std::size_t in = newSpan - kept;
        if (sameRun(m_rows, head + out, oldEnd, rows, -std::ptrdiff_t(out))) {
            // Out at the start, in at the end.
            replace(head, head + out, head + kept, in);
            done = true;
        } else if (sameRun(m_rows, head, head + kept, rows, std::ptrdiff_t(in))) {
            // Out at the end, in at the start.
            replace(head + kept, oldEnd, head, in);
            done = true;
        }
    }
    if (!done)
        replace(head, oldEnd, head, newSpan);
    // Rows that kept their place may show a changed item: repaint those.
    for (const QString &id : changed)
        if (const int r = rowOf(id); r >= 0)
            Q_EMIT dataChanged(index(r), index(r));
}

void VaultListModel::setTypeLabels(std::array<QString, kAllItemTypes.size()> labels)
{
    m_typeLabels = std::move(labels);
    if (!m_rows.rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.rows.size()) - 1));
}

void VaultListModel::setSelectedId(const std::optional<QString> &id)
{
    if (id == m_selected)
        return;
    const int before = m_selected ? rowOf(*m_selected) : -1;
    m_selected = id;
    const int after = m_selected ? rowOf(*m_selected) : -1;
    for (int r : {before, after})
        if (r >= 0)
            Q_EMIT dataChanged(index(r), index(r), {SelectedRole});
}

int VaultListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.rows.size());
}

const ItemCatalog::Entry *VaultListModel::entry(int r) const
{
    if (r < 0 || r >= int(m_rows.rows.size()))
        return nullptr;
    const VaultRow &vr = m_rows.rows[std::size_t(r)];
    return vr.kind == VaultRow::Kind::item ? vr.entry : nullptr;
}

QString VaultListModel::displayName(int r) const
{
    const ItemCatalog::Entry *e = entry(r);
    if (!e)
        return {};
    return e->item.name.isEmpty() ? m_typeLabels[std::size_t(e->item.type)] : e->item.name;
}

int VaultListModel::rowOf(const QString &id) const
{
    for (int r = 0; r < int(m_rows.rows.size()); ++r)
        if (const ItemCatalog::Entry *e = entry(r); e && e->id == id)
            return r;
    return -1;
}

bool VaultListModel::isSelected(int r) const
{
    const ItemCatalog::Entry *e = entry(r);
    return e && m_selected && e->id == *m_selected;
}

Qt::ItemFlags VaultListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || row(index.row()).kind != VaultRow::Kind::item)
        return Qt::NoItemFlags;
    // Selectable so that assistive technology can hear which item the detail pane shows (the
    // view itself selects nothing by click or key).
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant VaultListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.rows.size()))
        return {};
    const int r = index.row();
    const VaultRow &vr = row(r);
    switch (role) {
    case KindRole:
        return int(vr.kind);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (vr.kind == VaultRow::Kind::header)
            return headerText(r);
        return displayName(r);
    default:
        break;
    }
    const ItemCatalog::Entry *e = entry(r);
    if (!e)
        return {};
    switch (role) {
    case Qt::AccessibleDescriptionRole:
        // What the row shows under the name.
        return itemSubtitle(e->item);
    case IdRole:
        return e->id;
    case TypeRole:
        return int(e->item.type);
    case SubtitleRole:
        return itemSubtitle(e->item);
    case FavoriteRole:
        return e->item.favorite;
    case SelectedRole:
        return isSelected(r);
    default:
        return {};
    }
}

} // namespace corvane
