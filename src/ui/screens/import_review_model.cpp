/*
 * Keeps the review state for one import result and exposes each type group as a list model.
 * ImportReview refers to candidates by their position in m_result.candidates. Each position has a
 * State (selected, busy, done, the timing of its row-end transition, and a stable item id), and
 * the running selected and done counts change with every state change. Each change is announced
 * through candidateChanged, groupChanged or countsChanged. A save runs begin() then finish().
 * ImportGroupModel reads the review live for one group's rows and resets itself around release().
 */
#include "ui/screens/import_review_model.h"

#include "core/model_basics.h"
#include "ui/widgets/item_presentation.h"

#include <QStringList>
#include <algorithm>

namespace corvane {

// The key order sets the priority, and the loop stops at two values. For example, an empty url,
// username "user1", email "a@b" and a non-empty host give "user1 · a@b", and the host is never
// read. If every key is empty, the result is an empty string.
QString importSubtitle(const ItemData &item)
{
    static const QString keys[] = {QStringLiteral("url"), QStringLiteral("username"), QStringLiteral("email"),
                                   QStringLiteral("host"), QStringLiteral("service"), QStringLiteral("address")};
    QStringList parts;
    for (const QString &key : keys) {
        const QString value = item.field(key);
        if (value.isEmpty())
            continue;
        parts << value;
        if (parts.size() == 2)
            break;
    }
    return parts.join(QStringLiteral(" · "));
}

// ---- ImportReview ----------------------------------------------------------------------------

ImportReview::ImportReview(ImportResult result, QObject *parent) : QObject(parent), m_result(std::move(result))
{
    // Every timestamp (trailingAt, doneAt) and elapsedMs() is measured from this start.
    m_clock.start();
    const std::size_t n = m_result.candidates.size();
    m_states.resize(n);
    m_groupOf.assign(n, 0);
    // State::selected defaults to true, so every candidate starts ticked and the count starts at
    // n.
    m_selectedCount = int(n);
    const ImportCandidate *first = m_result.candidates.data();
    // byType() is called on m_result after the move, so its pointers point into
    // m_result.candidates, and subtracting data() turns each pointer back into a position. A
    // group's index is m_groups.size() before its push_back. For example, if the second group
    // built holds candidates 3 and 5, then m_groupOf[3] and m_groupOf[5] are both 1.
    for (auto &[type, members] : std::as_const(m_result).byType()) {
        Group g;
        g.type = type;
        g.importAs = type;
        g.members.reserve(members.size());
        for (const ImportCandidate *c : members) {
            const int i = int(c - first);
            g.members.push_back(i);
            m_groupOf[std::size_t(i)] = int(m_groups.size());
        }
        m_groups.push_back(std::move(g));
    }
}

ImportReview::~ImportReview() = default;

void ImportReview::setSelected(int i, bool on)
{
    State &s = m_states[std::size_t(i)];
    // The count moves only on a real change, so repeated calls with the same value emit nothing.
    if (m_released || s.done || s.selected == on)
        return;
    s.selected = on;
    m_selectedCount += on ? 1 : -1;
    Q_EMIT candidateChanged(i);
    Q_EMIT countsChanged();
}

bool ImportReview::groupChecked(int group) const
{
    // A done member counts as ticked, so a group whose members are all done shows as checked.
    for (int i : m_groups[std::size_t(group)].members)
        if (!state(i).selected && !state(i).done)
            return false;
    return true;
}

bool ImportReview::groupEnabled(int group) const
{
    if (m_released)
        return false;
    for (int i : m_groups[std::size_t(group)].members)
        if (!state(i).done)
            return true;
    return false;
}

void ImportReview::setGroupSelected(int group, bool on)
{
    if (m_released)
        return;
    bool any = false;
    // Only done members are skipped, so busy members are ticked or unticked too. One groupChanged
    // is emitted for the whole batch, not one candidateChanged per member.
    for (int i : m_groups[std::size_t(group)].members) {
        State &s = m_states[std::size_t(i)];
        if (s.done || s.selected == on)
            continue;
        s.selected = on;
        m_selectedCount += on ? 1 : -1;
        any = true;
    }
    if (!any)
        return;
    Q_EMIT groupChanged(group);
    Q_EMIT countsChanged();
}

void ImportReview::setImportAs(int group, ItemType type)
{
    // Nothing is emitted. The type is read only when begin() builds an attempt.
    m_groups[std::size_t(group)].importAs = type;
}

void ImportReview::setBulkBusy(bool on)
{
    // Every group is signalled so each card touches all of its rows and their import buttons
    // repaint dimmed or active.
    if (m_bulkBusy == on)
        return;
    m_bulkBusy = on;
    Q_EMIT countsChanged();
    // Every row's import button follows.
    for (std::size_t g = 0; g < m_groups.size(); ++g)
        Q_EMIT groupChanged(int(g));
}

ImportReview::Trailing ImportReview::trailing(int i) const
{
    const State &s = state(i);
    // Done takes precedence over busy.
    return s.done ? Trailing::done : s.busy ? Trailing::busy : Trailing::button;
}

// Callers capture trailing() before they change the state. A transition (the old end and its start
// time) is recorded only when the visible end actually changed, and the painter fades from
// previous to current starting at trailingAt.
void ImportReview::noteTrailing(int i, Trailing before)
{
    State &s = m_states[std::size_t(i)];
    if (trailing(i) == before)
        return;
    s.previous = before;
    s.trailingAt = m_clock.elapsed();
}

std::optional<ImportReview::Attempt> ImportReview::begin(int i)
{
    if (m_released)
        return std::nullopt;
    State &s = m_states[std::size_t(i)];
    if (s.done || s.busy)
        return std::nullopt;
    const Trailing before = trailing(i);
    s.busy = true;
    noteTrailing(i, before);
    // The id is made once and kept across failed tries.
    if (s.itemId.isEmpty())
        s.itemId = detail::newUuid();
    // The candidate keeps the item as it was read: a later choice of type converts that, not
    // an earlier conversion.
    ImportCandidate copy = m_result.candidates[std::size_t(i)];
    copy.retype(m_groups[std::size_t(groupOf(i))].importAs);
    Q_EMIT candidateChanged(i);
    return Attempt{s.itemId, std::move(copy.item)};
}

// A finish without a matching begin (the candidate is not busy) is ignored. On failure only busy
// is cleared, so the row returns to the button and keeps its selection.
void ImportReview::finish(int i, bool saved)
{
    if (m_released)
        return;
    State &s = m_states[std::size_t(i)];
    if (!s.busy)
        return;
    const Trailing before = trailing(i);
    s.busy = false;
    if (saved) {
        s.done = true;
        s.doneAt = m_clock.elapsed();
        ++m_doneCount;
        if (s.selected) {
            s.selected = false;
            --m_selectedCount;
        }
    }
    noteTrailing(i, before);
    Q_EMIT candidateChanged(i);
    Q_EMIT countsChanged();
}

// aboutToRelease goes out while the candidates still exist, so the models' beginResetModel sees
// the old rows. The states and groups are kept, so group lookups still work after the release.
void ImportReview::release()
{
    if (m_released)
        return;
    Q_EMIT aboutToRelease();
    m_released = true;
    // The proposals hold secrets in clear: they go with the screen.
    m_result.candidates.clear();
    m_result.candidates.shrink_to_fit();
    Q_EMIT releasedAll();
}

// ---- ImportGroupModel ------------------------------------------------------------------------

ImportGroupModel::ImportGroupModel(ImportReview *review, int group, const QWidget *view, QObject *parent)
    : QAbstractListModel(parent), m_review(review), m_group(group), m_view(view)
{
    connect(review, &ImportReview::aboutToRelease, this, [this] { beginResetModel(); });
    connect(review, &ImportReview::releasedAll, this, [this] { endResetModel(); });
}

int ImportGroupModel::rowCount(const QModelIndex &parent) const
{
    // Returning no rows after release keeps views from indexing the cleared candidates.
    if (parent.isValid() || m_review->released())
        return 0;
    return int(m_review->groups()[std::size_t(m_group)].members.size());
}

int ImportGroupModel::candidateAt(int row) const
{
    return m_review->groups()[std::size_t(m_group)].members[std::size_t(row)];
}

int ImportGroupModel::rowOf(int candidate) const
{
    const auto &members = m_review->groups()[std::size_t(m_group)].members;
    // Members are in source order: a binary search finds the row.
    const auto it = std::lower_bound(members.begin(), members.end(), candidate);
    return it != members.end() && *it == candidate ? int(it - members.begin()) : -1;
}

QString ImportGroupModel::title(int row) const
{
    return itemDisplayName(m_view, m_review->candidate(candidateAt(row)).item);
}

QString ImportGroupModel::subtitle(int row) const
{
    return importSubtitle(m_review->candidate(candidateAt(row)).item);
}

QVariant ImportGroupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int c = candidateAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return title(index.row());
    case Qt::AccessibleTextRole: {
        const QString sub = subtitle(index.row());
        return sub.isEmpty() ? title(index.row()) : title(index.row()) + QStringLiteral(", ") + sub;
    }
    case Qt::AccessibleDescriptionRole:
    case SubtitleRole:
        return subtitle(index.row());
    // A done row returns no check state, so it has no box.
    case Qt::CheckStateRole:
        if (m_review->done(c))
            return {};
        return m_review->selected(c) ? Qt::Checked : Qt::Unchecked;
    case CandidateRole:
        return c;
    case DoneRole:
        return m_review->done(c);
    case BusyRole:
        return m_review->busy(c);
    default:
        return {};
    }
}

bool ImportGroupModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= rowCount())
        return false;
    const int c = candidateAt(index.row());
    if (m_review->done(c))
        return false;
    // Only Qt::Checked selects. Any other value, including PartiallyChecked, unselects.
    m_review->setSelected(c, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ImportGroupModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!m_review->done(candidateAt(index.row())))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

void ImportGroupModel::touchAll()
{
    // A single range signal covers every row of the group for the three roles that depend on
    // review state.
    const int n = rowCount();
    if (n > 0)
        Q_EMIT dataChanged(index(0), index(n - 1), {Qt::CheckStateRole, DoneRole, BusyRole});
}

void ImportGroupModel::touch(int row)
{
    if (row >= 0 && row < rowCount())
        Q_EMIT dataChanged(index(row), index(row), {Qt::CheckStateRole, DoneRole, BusyRole});
}

} // namespace corvane
