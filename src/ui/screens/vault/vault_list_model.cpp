#include "ui/screens/vault/vault_list_model.h"

#include "ui/widgets/item_presentation.h"

#include <QHash>
#include <algorithm>

namespace corvane {

QString groupOf(const ItemData &item)
{
    return item.field(QStringLiteral("group"));
}

bool groupedBefore(const GroupKey &a, const GroupKey &b)
{
    if (const int c = QString::compare(a.groupLower, b.groupLower, Qt::CaseSensitive); c != 0)
        return c < 0;
    if (const int c = QString::compare(a.group, b.group, Qt::CaseSensitive); c != 0)
        return c < 0;
    return QString::compare(a.nameLower, b.nameLower, Qt::CaseSensitive) < 0;
}

// ---- ItemCatalog ---------------------------------------------------------------------------

ItemCatalog::ItemCatalog(std::vector<ItemListEntry> list)
{
    m_entries.reserve(list.size());
    std::vector<GroupKey> keys;
    keys.reserve(list.size());
    static const std::array<QString, std::size(kSearchedFields)> fieldKeys = [] {
        std::array<QString, std::size(kSearchedFields)> k;
        for (std::size_t i = 0; i < k.size(); ++i)
            k[i] = QString::fromLatin1(kSearchedFields[i]);
        return k;
    }();
    static const std::array<QString, std::size(kListedFields)> listedKeys = [] {
        std::array<QString, std::size(kListedFields)> k;
        for (std::size_t i = 0; i < k.size(); ++i)
            k[i] = QString::fromLatin1(kListedFields[i]);
        return k;
    }();
    static const QString passwordKey = QStringLiteral("password");
    for (ItemListEntry &e : list) {
        Entry entry;
        entry.id = std::move(e.id);
        entry.item.type = e.item.type;
        entry.item.name = std::move(e.item.name);
        entry.item.favorite = e.item.favorite;
        for (const QString &key : listedKeys)
            if (const QString *v = e.item.fields.find(key))
                entry.item.fields.set(key, *v);
        const QString *password = e.item.fields.find(passwordKey);
        entry.hasPassword = password && !password->isEmpty();
        e.item = ItemData();
        entry.group = groupOf(entry.item);
        entry.nameLower = entry.item.name.toLower();
        entry.haystack = entry.nameLower;
        for (const QString &key : fieldKeys) {
            entry.haystack += kSeparator;
            if (const QString *v = entry.item.fields.find(key))
                entry.haystack += v->toLower();
        }
        keys.push_back(GroupKey{entry.group.toLower(), entry.group, entry.nameLower});
        m_entries.push_back(std::move(entry));
    }
    m_grouped.resize(m_entries.size());
    for (std::size_t i = 0; i < m_grouped.size(); ++i)
        m_grouped[i] = int(i);
    std::stable_sort(m_grouped.begin(), m_grouped.end(),
                     [&keys](int a, int b) { return groupedBefore(keys[std::size_t(a)], keys[std::size_t(b)]); });
}

bool ItemCatalog::hasGroup(const QString &group) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&group](const Entry &e) { return e.group == group; });
}

bool ItemCatalog::matches(int index, const QString &q) const
{
    if (q.isEmpty())
        return true;
    const Entry &e = m_entries[std::size_t(index)];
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
        const Entry &e = m_entries[i];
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
    const auto &entries = catalog.entries();
    const auto header = [&out](const QString &text) {
        out.rows.push_back(VaultRow{VaultRow::Kind::header, int(out.headers.size())});
        out.headers.push_back(text.toUpper());
    };
    const auto item = [&out](int index) {
        out.rows.push_back(VaultRow{VaultRow::Kind::item, index});
        ++out.itemCount;
    };

    std::vector<int> favorites;
    std::vector<int> rest;
    rest.reserve(kept.size());
    for (int i : kept) {
        if (!filter.trash && entries[std::size_t(i)].item.favorite)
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
        && std::any_of(rest.begin(), rest.end(), [&entries](int i) { return !entries[std::size_t(i)].group.isEmpty(); });
    if (grouped) {
        std::vector<char> inRest(entries.size(), 0);
        for (int i : rest)
            inRest[std::size_t(i)] = 1;
        const QString *previous = nullptr;
        for (int i : catalog.groupedOrder()) {
            if (!inRest[std::size_t(i)])
                continue;
            const QString &group = entries[std::size_t(i)].group;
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

VaultCounts countVault(const ItemCatalog &live)
{
    VaultCounts c;
    c.all = int(live.size());
    QHash<QString, int> groups;
    for (const ItemCatalog::Entry &e : live.entries()) {
        ++c.perType[std::size_t(e.item.type)];
        if (!e.group.isEmpty())
            ++groups[e.group];
    }
    c.railGroups.reserve(std::size_t(groups.size()));
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        c.railGroups.emplace_back(it.key(), it.value());
    std::sort(c.railGroups.begin(), c.railGroups.end(), [](const auto &a, const auto &b) {
        if (const int cmp = QString::compare(a.first.toLower(), b.first.toLower(), Qt::CaseSensitive); cmp != 0)
            return cmp < 0;
        return QString::compare(a.first, b.first, Qt::CaseSensitive) < 0;
    });
    c.chipGroups.reserve(c.railGroups.size());
    for (const auto &g : c.railGroups)
        c.chipGroups.push_back(g.first);
    std::sort(c.chipGroups.begin(), c.chipGroups.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    return c;
}

// ---- VaultListModel ------------------------------------------------------------------------

VaultListModel::VaultListModel(QObject *parent) : QAbstractListModel(parent) {}

namespace {

bool sameRows(const VaultRows &a, const ItemCatalog *ca, const VaultRows &b, const ItemCatalog *cb)
{
    if (a.rows.size() != b.rows.size() || !ca || !cb)
        return false;
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
        const VaultRow &x = a.rows[r];
        const VaultRow &y = b.rows[r];
        if (x.kind != y.kind)
            return false;
        if (x.kind == VaultRow::Kind::header && a.headers[std::size_t(x.index)] != b.headers[std::size_t(y.index)])
            return false;
        if (x.kind == VaultRow::Kind::item && ca->entries()[std::size_t(x.index)].id != cb->entries()[std::size_t(y.index)].id)
            return false;
    }
    return true;
}

} // namespace

void VaultListModel::setRows(std::shared_ptr<const ItemCatalog> catalog, VaultRows rows)
{
    if (sameRows(m_rows, m_catalog.get(), rows, catalog.get())) {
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
    if (r < 0 || r >= int(m_rows.rows.size()) || !m_catalog)
        return nullptr;
    const VaultRow &vr = m_rows.rows[std::size_t(r)];
    return vr.kind == VaultRow::Kind::item ? &m_catalog->entries()[std::size_t(vr.index)] : nullptr;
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
