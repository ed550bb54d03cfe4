#include "ui/screens/vault/vault_list_model.h"

#include "ui/widgets/item_presentation.h"

#include <QHash>
#include <algorithm>

namespace corvane {

// ---- rows ----------------------------------------------------------------------------------

VaultRows buildVaultRows(const ItemCatalog &catalog, const std::vector<int> &kept, const VaultFilter &filter,
                         const VaultRowTexts &texts)
{
    VaultRows out;
    out.catalog = &catalog;
    out.revision = catalog.revision();
    const auto header = [&out](const QString &text) {
        out.rows.push_back(VaultRow{VaultRow::Kind::header, int(out.headers.size())});
        out.headers.push_back(text.toUpper());
    };
    const auto item = [&out, &catalog](int index) {
        out.rows.push_back(VaultRow{VaultRow::Kind::item, -1, &catalog.entry(index)});
        ++out.itemCount;
    };

    const bool favoritesFirst = !filter.trash;
    std::size_t favorites = 0;
    if (favoritesFirst)
        for (int i : kept)
            favorites += catalog.isFavorite(i) ? 1 : 0;
    const std::size_t rest = kept.size() - favorites;
    const auto inRest = [&](int i) { return !favoritesFirst || !catalog.isFavorite(i); };

    // The rest per group rank; grouped when some of it has a group.
    std::vector<int> perRank;
    bool grouped = false;
    if (!filter.trash && !filter.group && rest > 0) {
        perRank.assign(catalog.groupCount() + 1, 0);
        for (int i : kept)
            if (inRest(i))
                ++perRank[std::size_t(catalog.groupRankOf(i)) + 1];
        for (std::size_t r = 0; r < catalog.groupCount(); ++r)
            grouped = grouped || (perRank[r + 1] > 0 && !catalog.groupOfRank(int(r)).isEmpty());
    }
    out.rows.reserve(kept.size() + (grouped ? catalog.groupCount() : 0) + 3);

    if (favorites > 0) {
        header(texts.favorites);
        for (int i : kept)
            if (!inRest(i))
                item(i);
        if (rest > 0)
            header(texts.allItems);
    }

    if (grouped) {
        // Grouped order is group by group, each in list order: the kept indices bucketed by
        // their group's rank, in the order they come.
        for (std::size_t r = 1; r < perRank.size(); ++r)
            perRank[r] += perRank[r - 1];
        std::vector<int> order(rest);
        for (int i : kept)
            if (inRest(i))
                order[std::size_t(perRank[std::size_t(catalog.groupRankOf(i))]++)] = i;
        std::size_t from = 0;
        for (std::size_t r = 0; r < catalog.groupCount(); ++r) {
            const std::size_t to = std::size_t(perRank[r]);
            if (to == from)
                continue;
            const QString &group = catalog.groupOfRank(int(r));
            header(group.isEmpty() ? texts.noGroup : group);
            for (std::size_t k = from; k < to; ++k)
                item(order[k]);
            from = to;
        }
    } else {
        for (int i : kept)
            if (inRest(i))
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

// The records a change of some items touched: those it replaced or removed and those it put
// in, sorted. Two rows over one catalogue show the same item only by the same record, or by
// two of these with the same id; no other record needs its id compared.
using Touched = std::vector<const ItemCatalog::Entry *>;

// Whether row x of a and row y of b show the same thing in the same way of being laid out: the
// same kind, the same header text, the same item (by id; a changed item is the same row).
// With `touched`, both rows are over one catalogue and the records outside it are compared
// by address alone.
bool sameRow(const VaultRows &a, std::size_t x, const VaultRows &b, std::size_t y, const Touched *touched = nullptr)
{
    const VaultRow &p = a.rows[x];
    const VaultRow &q = b.rows[y];
    if (p.kind != q.kind)
        return false;
    switch (p.kind) {
    case VaultRow::Kind::header: return a.headers[std::size_t(p.index)] == b.headers[std::size_t(q.index)];
    case VaultRow::Kind::item:
        if (p.entry == q.entry)
            return true;
        if (touched
            && !(std::binary_search(touched->begin(), touched->end(), p.entry)
                 && std::binary_search(touched->begin(), touched->end(), q.entry)))
            return false;
        return p.entry->id == q.entry->id;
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
bool sameRun(const VaultRows &a, std::size_t from, std::size_t to, const VaultRows &b, std::ptrdiff_t shift,
             const Touched *touched)
{
    for (std::size_t r = from; r < to; ++r)
        if (!sameRow(a, r, b, std::size_t(std::ptrdiff_t(r) + shift), touched))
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

void VaultListModel::applyRows(std::shared_ptr<const ItemCatalog> catalog, VaultRows rows, const std::vector<QString> &changed,
                               const std::vector<const ItemCatalog::Entry *> &replaced)
{
    if (!m_catalog || catalog != m_catalog) {
        setRows(std::move(catalog), std::move(rows));
        return;
    }
    Touched touchedRecords = replaced;
    for (const QString &id : changed)
        if (const ItemCatalog::Entry *e = catalog->find(id))
            touchedRecords.push_back(e);
    std::sort(touchedRecords.begin(), touchedRecords.end());
    const Touched *touched = &touchedRecords;
    // The rows before and after the change agree on a common head and tail; what lies
    // between is what the change did. A change of one item takes a few rows out (the item,
    // perhaps a header) at one end of the span and puts a few in at the other; the rows in
    // between only shift and keep their place.
    const std::size_t n = m_rows.rows.size();
    const std::size_t m = rows.rows.size();
    std::size_t head = 0;
    while (head < n && head < m && sameRow(m_rows, head, rows, head, touched))
        ++head;
    std::size_t tail = 0;
    while (tail < n - head && tail < m - head && sameRow(m_rows, n - 1 - tail, rows, m - 1 - tail, touched))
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
        if (sameRow(m_rows, head, rows, newEnd - 1, touched) && sameRun(m_rows, head + 1, oldEnd, rows, -1, touched)) {
            move(head, oldEnd);
            done = true;
        } else if (sameRow(m_rows, oldEnd - 1, rows, head, touched) && sameRun(m_rows, head, oldEnd - 1, rows, 1, touched)) {
            move(oldEnd - 1, head);
            done = true;
        }
    }
    for (std::size_t out = 0; !done && out <= std::min(kEnds, oldSpan); ++out) {
        const std::size_t kept = oldSpan - out;
        if (kept > newSpan || newSpan - kept > kEnds)
            continue;
        const std::size_t in = newSpan - kept;
        if (sameRun(m_rows, head + out, oldEnd, rows, -std::ptrdiff_t(out), touched)) {
            // Out at the start, in at the end.
            replace(head, head + out, head + kept, in);
            done = true;
        } else if (sameRun(m_rows, head, head + kept, rows, std::ptrdiff_t(in), touched)) {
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
    if (m_catalog && m_rows.catalog == m_catalog.get() && m_rows.revision == m_catalog->revision()) {
        // The rows show the catalogue's current records: the id's record, found by address.
        const ItemCatalog::Entry *e = m_catalog->find(id);
        if (!e)
            return -1;
        for (int r = 0; r < int(m_rows.rows.size()); ++r)
            if (m_rows.rows[std::size_t(r)].entry == e)
                return r;
        return -1;
    }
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
    // The view selects nothing by click or key: the row the detail pane shows is marked by the
    // model (isSelected), which is also what assistive technology hears.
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
