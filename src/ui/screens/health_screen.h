#pragma once
// The health section: counts of compromised, reused, weak and old passwords, the check of
// every live item against breach data, and the lists of the affected items, each leading to
// the item's detail.
//
// The reused, weak and old figures follow the items at once (the screen refreshes on every
// notification of the model). The compromised figure changes only by a completed check, so
// an item changed or deleted since still counts in its tile until the next check. Nothing of
// it is stored.

#include "core/breach/breach_checker.h"
#include "core/vault/health.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPainter;
class QPushButton;
class QVariantAnimation;

namespace corvane {

class IconView;
class TopBar;

namespace health_detail {
class SummaryTiles;
class ItemList;
} // namespace health_detail

class HealthScreen final : public QWidget {
    Q_OBJECT
public:
    // The four summary entries, in the order of the tiles and the sections.
    enum Entry { compromised, reused, weak, old };
    static constexpr int kEntries = 4;
    // From this window width on the tiles stand four in a row, below it two.
    static constexpr int kFourTilesFromWidth = 500;
    static constexpr int kMaxColumnWidth = 720;

    using CheckerFactory = std::function<std::unique_ptr<BreachChecker>()>;
    using DetailPageFactory = std::function<QWidget *(const QString &itemId)>;

    explicit HealthScreen(QWidget *parent = nullptr);
    ~HealthScreen() override;

    // Each check makes its own checker (the configured endpoints unless set otherwise).
    void setCheckerFactory(CheckerFactory factory);
    // The page a pressed row pushes onto the page stack (the item detail of the id).
    void setDetailPageFactory(DetailPageFactory factory);

    // Takes the items from the model again (connected to its notifications).
    void refresh();
    // Checks every live item against breach data; nothing happens while a check runs or
    // when there is no live item.
    void checkBreaches();

    bool busy() const { return m_busy; }
    bool failed() const { return m_failed; }
    const std::optional<IdSet> &breached() const { return m_breached; }
    const HealthReport &report() const { return m_report; }
    int count(Entry e) const;
    // The ids listed in the section of `e`, in their order (empty when it is hidden).
    std::vector<QString> listedIds(Entry e) const;

    // Parts, for tests and the screenshot tool.
    QPushButton *checkButton() const { return m_check; }
    health_detail::SummaryTiles *tiles() const { return m_tiles; }
    health_detail::ItemList *list(Entry e) const { return m_lists[std::size_t(e)]; }
    QWidget *allGoodLine() const { return m_allGood; }
    QLabel *errorLabel() const { return m_error; }

Q_SIGNALS:
    // A row was pressed (after its detail page, if any, was pushed).
    void itemActivated(const QString &id);

protected:
    void changeEvent(QEvent *) override;

private:
    static QCoro::Task<void> finishCheck(QPointer<HealthScreen> self, std::unique_ptr<BreachChecker> checker,
                                         QCoro::Task<IdSet> check);
    void restyle();
    void updateButton();
    void openItem(const QString &id);

    CheckerFactory m_checkerFactory;
    DetailPageFactory m_detailPage;

    std::optional<IdSet> m_breached;
    bool m_busy = false;
    bool m_failed = false;
    HealthReport m_report;
    bool m_hasLiveItems = false;

    TopBar *m_bar;
    health_detail::SummaryTiles *m_tiles;
    QWidget *m_allGood;
    IconView *m_allGoodIcon;
    QLabel *m_allGoodText;
    QPushButton *m_check;
    QLabel *m_note;
    QWidget *m_errorBox;
    QLabel *m_error;
    std::array<QWidget *, kEntries> m_sections{};
    std::array<QLabel *, kEntries> m_headings{};
    std::array<health_detail::ItemList *, kEntries> m_lists{};
    QVariantAnimation *m_spin;
};

namespace health_detail {

// The four tiles: four in a row from a window width of 500, else two; each 1.25 times as
// wide as high. Painted, so that they follow the theme at paint time.
class SummaryTiles final : public QWidget {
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

// One section's card of item rows, painted row by row (a section can list thousands of
// items). Rows open with a click, or with Enter or Space on the current row.
class ItemList final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64; // the breach note's row grows with the wrapped note
    static constexpr int kBadgeSize = 34;
    static constexpr int kInset = 16;

    struct Row {
        QString id;
        ItemType type = ItemType::secureNote;
        QString name;
        QString subtitle;
        bool breachNote = false; // the subtitle is the breach note, in the danger colour
    };

    explicit ItemList(QWidget *parent = nullptr);
    void setRows(std::vector<Row> rows);
    const std::vector<Row> &rows() const { return m_rows; }
    QRect rowRect(int index) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void activated(const QString &id);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;

private:
    int rowAt(const QPoint &pos) const;
    int textLeft() const;
    int textWidth() const;
    void relayout();
    void paintBadge(QPainter &p, const QRect &r, ItemType type) const;

    std::vector<Row> m_rows;
    std::vector<int> m_tops{0}; // top of each row, and the total height last
    int m_hover = -1;
    int m_pressed = -1;
    int m_current = 0;
};

} // namespace health_detail

} // namespace corvane
