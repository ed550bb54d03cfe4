// The vault list's catalogue: one compact record per item, the searched texts in one buffer,
// and the filter a keystroke runs over them.
#include "ui/screens/vault/vault_list_model.h"

#include <QHash>
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A scan may read this many code units past the end of a text.
constexpr std::size_t kScanPad = 8;

// Whether the needle n (m >= 1 code units) occurs in the text h (l code units), comparing
// code units exactly as QString::contains does. h may be read up to kScanPad - 1 code units
// past its end. Eight starting places at a time: those where the needle's first and last
// code units both fit are compared in full.
bool containsIn(const char16_t *h, std::size_t l, const char16_t *n, std::size_t m)
{
    if (m > l)
        return false;
    const std::size_t places = l - m + 1;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(short(n[0]));
    const __m128i last = _mm_set1_epi16(short(n[m - 1]));
    for (std::size_t i = 0; i < places; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m - 1));
        // Two mask bits per code unit.
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, last))));
        if (places - i < 8)
            mask &= (1u << (2 * (places - i))) - 1;
        while (mask != 0) {
            const std::size_t at = i + std::size_t(__builtin_ctz(mask)) / 2;
            if (m <= 2 || std::memcmp(h + at + 1, n + 1, (m - 2) * sizeof(char16_t)) == 0)
                return true;
            mask &= mask - 1;
            mask &= mask - 1;
        }
    }
    return false;
#else
    for (std::size_t i = 0; i < places; ++i)
        if (h[i] == n[0] && std::memcmp(h + i + 1, n + 1, (m - 1) * sizeof(char16_t)) == 0)
            return true;
    return false;
#endif
}

} // namespace

ItemCatalog::ItemCatalog()
{
    build({});
}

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
    if (!doc) {
        build({});
        return;
    }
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
    // The records and their texts are made in list order, so that a filter walks their
    // memory in order.
    std::sort(sources.begin(), sources.end(), [](const Source &a, const Source &b) {
        if (const int c = QString::compare(a.nameLower, b.nameLower, Qt::CaseSensitive); c != 0)
            return c < 0;
        return QString::compare(*a.id, *b.id, Qt::CaseSensitive) < 0;
    });
    m_entries.reserve(sources.size());
    m_slots.reserve(sources.size());
    m_byId.reserve(qsizetype(sources.size()));
    m_texts.assign(kScanPad, u'\0');
    for (const Source &source : sources) {
        m_entries.push_back(makeEntry(*source.id, *source.item));
        m_slots.push_back(slotOf(*m_entries.back()));
        m_byId.insert(m_entries.back()->id, m_entries.back().get());
    }
}

int ItemCatalog::groupIndexOf(const Entry &e)
{
    if (const auto it = m_groupIndex.constFind(e.group); it != m_groupIndex.constEnd())
        return *it;
    const int index = int(m_groups.size());
    m_groups.push_back({e.group, e.groupLower});
    m_groupIndex.insert(e.group, index);
    // The ranks again: a new group comes rarely, and there are few.
    m_groupByRank.push_back(index);
    std::sort(m_groupByRank.begin(), m_groupByRank.end(), [this](int a, int b) {
        const Group &x = m_groups[std::size_t(a)];
        const Group &y = m_groups[std::size_t(b)];
        return compareGroups(x.lower, x.text, y.lower, y.text) < 0;
    });
    m_groupRanks.resize(m_groups.size());
    for (std::size_t r = 0; r < m_groupByRank.size(); ++r)
        m_groupRanks[std::size_t(m_groupByRank[r])] = int(r);
    return index;
}

ItemCatalog::Slot ItemCatalog::slotOf(const Entry &e)
{
    static const auto searchedKeys = keysOf(kSearchedFields);
    Slot slot;
    slot.type = e.item.type;
    slot.favorite = e.item.favorite;
    slot.group = groupIndexOf(e);
    // The text goes where the padding was; the padding follows it again.
    m_texts.resize(m_texts.size() - kScanPad);
    slot.text = quint32(m_texts.size());
    const auto append = [this](const QString &text) {
        const char16_t *d = reinterpret_cast<const char16_t *>(text.utf16());
        m_texts.insert(m_texts.end(), d, d + text.size());
    };
    append(e.nameLower);
    for (const QString &key : searchedKeys) {
        m_texts.push_back(char16_t(kSeparator.unicode()));
        if (const QString *v = e.item.fields.find(key))
            append(v->toLower());
    }
    slot.length = quint32(m_texts.size() - slot.text);
    m_texts.resize(m_texts.size() + kScanPad, u'\0');
    m_liveTexts += slot.length;
    return slot;
}

void ItemCatalog::compactTexts()
{
    std::vector<char16_t> texts;
    texts.reserve(m_liveTexts + kScanPad);
    for (Slot &slot : m_slots) {
        const auto from = m_texts.begin() + std::ptrdiff_t(slot.text);
        slot.text = quint32(texts.size());
        texts.insert(texts.end(), from, from + std::ptrdiff_t(slot.length));
    }
    texts.resize(texts.size() + kScanPad, u'\0');
    m_texts = std::move(texts);
}

int ItemCatalog::listIndexOf(const Entry &e) const
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), &e,
                                     [](const EntryPtr &x, const Entry *y) { return listedBefore(*x, *y); });
    return int(it - m_entries.begin());
}

ItemCatalog::EntryPtr ItemCatalog::apply(const QString &id, const ItemData *item)
{
    m_memo = {};
    ++m_revision;
    EntryPtr gone;
    if (const Entry *old = find(id)) {
        const int at = listIndexOf(*old);
        m_byId.remove(id);
        gone = std::move(m_entries[std::size_t(at)]);
        m_entries.erase(m_entries.begin() + at);
        m_liveTexts -= m_slots[std::size_t(at)].length;
        m_slots.erase(m_slots.begin() + at);
    }
    if (item) {
        EntryPtr fresh = makeEntry(id, *item);
        const Entry *e = fresh.get();
        const int at = listIndexOf(*e);
        m_entries.insert(m_entries.begin() + at, std::move(fresh));
        m_slots.insert(m_slots.begin() + at, slotOf(*e));
        m_byId.insert(e->id, e);
    }
    // The texts of replaced entries are dropped once they are as many as the live ones.
    if (m_texts.size() > 2 * m_liveTexts + 4096)
        compactTexts();
    return gone;
}

ItemCatalog::Search::Search(QString text)
    : q(std::move(text)), plain(!q.contains(kSeparator)), needle(reinterpret_cast<const char16_t *>(q.constData()))
{
}

bool ItemCatalog::textMatches(std::size_t index, const Search &search) const
{
    const Slot &slot = m_slots[index];
    if (search.plain) // no match can span two texts
        return containsIn(m_texts.data() + slot.text, slot.length, search.needle, std::size_t(search.q.size()));
    // A search text holding the separator itself: compare text by text.
    const QString &q = search.q;
    const Entry &e = *m_entries[index];
    if (e.nameLower.contains(q))
        return true;
    for (const char *key : kSearchedFields)
        if (e.item.field(QString::fromLatin1(key)).toLower().contains(q))
            return true;
    return false;
}

bool ItemCatalog::matches(int index, const QString &q) const
{
    return q.isEmpty() || textMatches(std::size_t(index), Search(q));
}

std::vector<int> ItemCatalog::filter(const VaultFilter &filter) const
{
    const Search search(filter.search.trimmed().toLower());
    const QString &q = search.q;
    // The group by its number; a group no entry carries keeps nothing.
    int group = -1;
    if (filter.group) {
        const auto it = m_groupIndex.constFind(*filter.group);
        if (it == m_groupIndex.constEnd())
            return {};
        group = *it;
    }
    const auto keeps = [&](std::size_t i) {
        const Slot &slot = m_slots[i];
        return (!filter.type || slot.type == *filter.type) && (group < 0 || slot.group == group)
            && (q.isEmpty() || textMatches(i, search));
    };
    std::vector<int> kept;
    if (m_memo.valid && m_memo.type == filter.type && m_memo.group == filter.group && q.contains(m_memo.q)) {
        // A narrower search over the same entries: only what the last one kept can match.
        if (q == m_memo.q)
            return m_memo.kept;
        kept.reserve(m_memo.kept.size());
        for (int i : m_memo.kept)
            if (keeps(std::size_t(i)))
                kept.push_back(i);
    } else {
        kept.reserve(m_slots.size());
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            if (keeps(i))
                kept.push_back(int(i));
    }
    m_memo.valid = true;
    m_memo.q = q;
    m_memo.type = filter.type;
    m_memo.group = filter.group;
    m_memo.kept = kept;
    return kept;
}

} // namespace corvane
