#pragma once
// The health section: counts of compromised, reused, weak and old passwords, the check of
// every live item against breach data, and the lists of the affected items, each leading to
// the item's detail.
//
// The reused, weak and old figures follow the items at once: the screen refreshes on every
// notification of the model while it is visible; a hidden screen only notes that it is out
// of date and refreshes when it is shown again, so that no analysis runs unseen. The
// compromised figure changes only by a completed check, so an item changed or deleted since
// still counts in its tile until the next check. Nothing of it is stored. The tiles are in health_tiles.h, the lists of items in health_item_list.h.

#include "core/breach/breach_checker.h"
#include "core/vault/health.h"
#include "ui/framework/focus_return.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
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

    // Takes the items from the model again and analyses them.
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
    // How many times the items were analysed since the screen was made.
    int analyses() const { return m_analyses; }
    QWidget *allGoodLine() const { return m_allGood; }
    QLabel *errorLabel() const { return m_error; }

Q_SIGNALS:
    // A row was pressed (after its detail page, if any, was pushed).
    void itemActivated(const QString &id);

protected:
    void changeEvent(QEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    static QCoro::Task<void> finishCheck(QPointer<HealthScreen> self, std::unique_ptr<BreachChecker> checker,
                                         QCoro::Task<IdSet> check);
    // Refreshes now when visible, else when next shown.
    void refreshWhenShown();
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
    bool m_stale = false;
    int m_analyses = 0;

    TopBar *m_bar;
    health_detail::SummaryTiles *m_tiles;
    QWidget *m_allGood;
    IconView *m_allGoodIcon;
    QLabel *m_allGoodText;
    QPushButton *m_check;
    FocusHold m_checkFocus; // the check button's focus while a check runs
    QLabel *m_note;
    QWidget *m_errorBox;
    QLabel *m_error;
    std::array<QWidget *, kEntries> m_sections{};
    std::array<QLabel *, kEntries> m_headings{};
    std::array<health_detail::ItemList *, kEntries> m_lists{};
    QVariantAnimation *m_spin;
};

} // namespace corvane
