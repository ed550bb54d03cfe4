#pragma once
// The filter controls of the vault screen: the category rail of the wide layout (all items,
// the types, the groups, the trash and the new-item button) and the row of chips of the
// narrow layout. Both paint their entries in one widget each (a vault may carry hundreds of
// groups) and report the entry the user chose; what a choice does is the screen's.

#include "core/vault/models.h"
#include "ui/framework/accessible_parts.h"
#include "ui/theme/corvane_theme.h"

#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace corvane {

struct FilterEntry {
    enum class Kind { all, type, group, trash, gap, heading };
    Kind kind = Kind::all;
    ItemType type = ItemType::secureNote; // type entries
    QString group;                        // group entries
    QString label;                        // shown as plain text
    int count = 0;                        // rail only
    int gap = 0;                          // gap entries: height (rail) or width (chips)
    bool selected = false;
    bool groupActive = false;             // rail: the folder icon of the filtered group
};

// Painted entries that can be pressed, with hover, keyboard focus and arrow keys. The arrow
// keys move the current entry (drawn with the focus ring) and scroll it into view; Enter or
// Space chooses it. Assistive technology sees one list item per entry (headings as headings),
// with its label, its count and whether it is the chosen filter. A label cut to fit shows in
// full in the entry's tooltip.
class FilterEntries : public QWidget, public AccessibleParts {
    Q_OBJECT
public:
    explicit FilterEntries(QWidget *parent = nullptr);

    void setEntries(std::vector<FilterEntry> entries);
    const std::vector<FilterEntry> &entries() const { return m_entries; }
    // The entry the arrow keys stand on, or -1.
    int current() const { return m_current; }
    // The label of entry `i` as drawn (cut with an ellipsis when it does not fit).
    virtual QString shownLabel(int i) const = 0;

    int accessiblePartCount() const override { return int(m_parts.size()); }
    AccessiblePart accessiblePart(int index) const override;
    void pressAccessiblePart(int index) override;
    // The rectangle of entry `i` (empty for gaps and headings).
    QRect entryRect(int i) const;
    // The index of the first entry matching, or -1.
    int find(FilterEntry::Kind kind, const QString &group = {}, std::optional<ItemType> type = std::nullopt) const;

Q_SIGNALS:
    void activated(int index);

protected:
    virtual void relayout() = 0;
    virtual void paintEntry(QPainter &p, int i, bool hover, bool pressed, bool focused) = 0;
    static bool pressable(const FilterEntry &e);

    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool event(QEvent *) override;

    int entryAt(const QPoint &pos) const;
    void step(int direction);
    // Makes `i` the current entry: repainted, scrolled into view, told to assistive technology.
    void setCurrent(int i);

    std::vector<FilterEntry> m_entries;
    std::vector<int> m_parts; // the entries assistive technology sees (all but the gaps)
    std::vector<QRect> m_rects;
    int m_hover = -1;
    int m_pressed = -1;
    int m_current = -1;
};

// The rail's entries, one under another, each 40 high with corners of 10.
class RailEntries final : public FilterEntries {
    Q_OBJECT
public:
    static constexpr int kEntryHeight = 40;
    static constexpr int kHeadingHeight = 30;
    explicit RailEntries(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QString shownLabel(int i) const override;

protected:
    void relayout() override;
    void paintEntry(QPainter &p, int i, bool hover, bool pressed, bool focused) override;
};

// The chips, side by side, 32 high in a strip of 46.
class ChipEntries final : public FilterEntries {
    Q_OBJECT
public:
    static constexpr int kStripHeight = 46;
    static constexpr int kChipHeight = 32;
    static constexpr int kSpacing = 8;
    // A chip never grows past this: a long group name is cut, in full in its tooltip.
    static constexpr int kMaxChipWidth = 240;
    explicit ChipEntries(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QString shownLabel(int i) const override;

protected:
    void relayout() override;
    void paintEntry(QPainter &p, int i, bool hover, bool pressed, bool focused) override;
};

// The whole rail: the title, the entries and the new-item button in one scrolling column,
// 220 wide.
class CategoryRail final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kWidth = 220;
    explicit CategoryRail(QWidget *parent = nullptr);

    RailEntries *entries() const { return m_entries; }
    QLabel *titleLabel() const { return m_title; }
    QPushButton *newItemButton() const { return m_newItem; }
    void setTexts(const QString &title, const QString &newItem);

Q_SIGNALS:
    void newItemRequested();

private:
    void restyle();

    QLabel *m_title;
    RailEntries *m_entries;
    QPushButton *m_newItem;
};

// The chips in a strip that scrolls sideways (the wheel scrolls it too).
class ChipStrip final : public QScrollArea {
    Q_OBJECT
public:
    explicit ChipStrip(QWidget *parent = nullptr);
    ChipEntries *chips() const { return m_chips; }

protected:
    void wheelEvent(QWheelEvent *) override;

private:
    ChipEntries *m_chips;
};

} // namespace corvane
