#pragma once
// The data side of the import review: the proposed items of one import file, which of them
// are selected, being saved or saved, the type each group is imported as, and one item
// model per group that the painted rows read.
//
// Candidates are kept by their position in the result, not by their id: two sources may
// hand out equal ids, and a position names exactly one row. A candidate goes from idle
// (selected or not) to busy to done; a failed save returns it from busy to idle, and a
// done one never leaves done nor can be selected again.

#include "core/import/import_mapper.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

class QWidget;

namespace corvane {

class ImportReview final : public QObject {
    Q_OBJECT
public:
    // What the end of a row shows; a change fades and scales from the old to the new.
    enum class Trailing : quint8 { button, busy, done };

    struct Group {
        ItemType type = ItemType::secureNote; // the type the candidates were read as
        ItemType importAs = ItemType::secureNote;
        std::vector<int> members;             // candidate positions, in source order
    };

    // One save to make: the id it goes under and the item in the group's chosen type.
    struct Attempt {
        QString itemId;
        ItemData item;
    };

    explicit ImportReview(ImportResult result, QObject *parent = nullptr);
    ~ImportReview() override;

    const ImportResult &result() const { return m_result; }
    int candidateCount() const { return int(m_result.candidates.size()); }
    const ImportCandidate &candidate(int i) const { return m_result.candidates[std::size_t(i)]; }
    const std::vector<Group> &groups() const { return m_groups; }
    int groupOf(int candidate) const { return m_groupOf[std::size_t(candidate)]; }

    bool selected(int i) const { return state(i).selected; }
    bool done(int i) const { return state(i).done; }
    bool busy(int i) const { return state(i).busy; }
    int selectedCount() const { return m_selectedCount; }
    int doneCount() const { return m_doneCount; }
    bool allDone() const { return m_doneCount == candidateCount(); }
    bool bulkBusy() const { return m_bulkBusy; }

    // A done candidate cannot be selected; anything else can be ticked and unticked.
    void setSelected(int i, bool on);
    // Ticked when every candidate of the group is selected or done; enabled while one is not
    // done. Ticking selects every candidate that is not done, unticking unselects them.
    bool groupChecked(int group) const;
    bool groupEnabled(int group) const;
    void setGroupSelected(int group, bool on);
    // Applies to what is imported afterwards; done candidates keep what they were saved as.
    void setImportAs(int group, ItemType type);
    void setBulkBusy(bool on);

    // Marks candidate `i` busy and gives what to save: a copy of the item as read, converted
    // to its group's chosen type, under the id the candidate keeps for every try (so that a
    // retry after a failed save replaces the entry instead of adding one). None when the
    // candidate is done or busy.
    std::optional<Attempt> begin(int i);
    // The save ended: done (and out of the selection) when it succeeded, idle otherwise.
    void finish(int i, bool saved);

    // Drops every candidate (the screen was closed). Nothing can be imported afterwards.
    void release();
    bool released() const { return m_released; }

    // Transitions of the row ends and the done background, in milliseconds since the review
    // was made (-1: none yet).
    Trailing trailing(int i) const;
    Trailing previousTrailing(int i) const { return state(i).previous; }
    qint64 trailingChangedAt(int i) const { return state(i).trailingAt; }
    qint64 doneAt(int i) const { return state(i).doneAt; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

Q_SIGNALS:
    // Candidate `i` changed (selection, busy, done): its row and its group header repaint.
    void candidateChanged(int i);
    // Several candidates of `group` changed at once.
    void groupChanged(int group);
    // The counts or the bulk flag changed: the bottom bar follows.
    void countsChanged();
    // Around release(): the row models empty themselves.
    void aboutToRelease();
    void releasedAll();

private:
    struct State {
        bool selected = true;
        bool done = false;
        bool busy = false;
        Trailing previous = Trailing::button;
        qint64 trailingAt = -1;
        qint64 doneAt = -1;
        QString itemId; // given at the first try
    };
    const State &state(int i) const { return m_states[std::size_t(i)]; }
    void noteTrailing(int i, Trailing before);

    ImportResult m_result;
    std::vector<State> m_states;
    std::vector<Group> m_groups;
    std::vector<int> m_groupOf;
    int m_selectedCount = 0;
    int m_doneCount = 0;
    bool m_bulkBusy = false;
    bool m_released = false;
    QElapsedTimer m_clock;
};

// The rows of one group for its list view. Display text is the item's name (or its type's
// label when it has none), the subtitle the first two of its identifying fields; the check
// state is the selection (a done row has none), which is also what assistive technology reads.
class ImportGroupModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SubtitleRole = Qt::UserRole + 1,
        CandidateRole, // the candidate's position in the result
        DoneRole,
        BusyRole,
    };

    // `view` gives the language of the texts.
    ImportGroupModel(ImportReview *review, int group, const QWidget *view, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    int candidateAt(int row) const;
    int rowOf(int candidate) const;
    // The title and subtitle a row shows (no QVariant on the paint path).
    QString title(int row) const;
    QString subtitle(int row) const;
    // Repaints every row (after a group-wide change).
    void touchAll();
    void touch(int row);

private:
    ImportReview *m_review;
    int m_group;
    const QWidget *m_view;
};

// The subtitle of a proposed item: the first two non-empty of "url", "username", "email",
// "host", "service" and "address", joined by " · ".
QString importSubtitle(const ItemData &item);

} // namespace corvane
