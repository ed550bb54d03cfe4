#pragma once

#include "ui/framework/accessible_parts.h"
#include "ui/screens/health_screen.h"
#include "ui/theme/corvane_theme.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>

namespace corvane::health_detail {

// How an entry of the health screen looks: its tile's accent and ground while it counts
// something, and the text tone of its section's heading.
struct EntryLook {
    ColorRole accent;
    ColorRole soft;
    Tone tone; // the heading's text tone
};

const EntryLook &lookOf(int entry);

// The four tiles: four in a row from a window width of 500, else two; each 1.25 times as
// wide as high. Painted, so that they follow the theme at paint time. Assistive technology
// sees one text per tile: its label as name, its count as value.
class SummaryTiles final : public QWidget, public AccessibleParts {
    Q_OBJECT
public:
    static constexpr int kGap = 12;
    static constexpr qreal kAspect = 1.25;
    static constexpr int kRadius = 12;
    static constexpr int kPadding = 12;

    explicit SummaryTiles(QWidget *parent = nullptr);
    void setEntries(const std::array<int, HealthScreen::kEntries> &counts, const std::array<QString, HealthScreen::kEntries> &labels);
    int columns() const;
    QRect tileRect(int index) const;
    int count(int index) const { return m_counts[std::size_t(index)]; }
    int heightFor(int width) const;
    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::Grouping; }
    int accessiblePartCount() const override { return HealthScreen::kEntries; }
    AccessiblePart accessiblePart(int index) const override;
    void pressAccessiblePart(int) override {}

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *) override;

private:
    void relayout();

    std::array<int, HealthScreen::kEntries> m_counts{};
    std::array<QString, HealthScreen::kEntries> m_labels;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace corvane::health_detail
