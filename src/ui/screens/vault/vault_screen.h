#pragma once
// The vault section of the home shell: the items of the unlocked vault, filtered by type, by
// group, by a search text and by the trash; the item menu; the creation of new items.
//
// From 840 logical pixels of width on, three panes stand side by side: the category rail,
// the list and the selected item. Narrower, the list stands alone with filter chips above it
// and a floating button for a new item, and an item opens as a page of its own. Items are
// changed only through the model; the screen holds no secret beyond what it shows.
//
// What its controls do is in vault_screen_actions.cpp; the item menu and the new-item
// chooser have files of their own.

#include "core/app_model.h"
#include "ui/screens/vault/item_menu.h"
#include "ui/screens/vault/vault_filters.h"
#include "ui/screens/vault/vault_list_model.h"

#include <QAbstractButton>
#include "core/base/task.h"
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace corvane {

class IconView;
class VaultListView;

class VaultScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 840;
    static constexpr int kListMinWidth = 280;
    static constexpr int kListMaxWidth = 360;
    static constexpr int kDetailMaxWidth = 720;

    // Needs the model above `parent` (AppScope).
    explicit VaultScreen(QWidget *parent);
    ~VaultScreen() override;

    // Brings the list up to date with the model's last change (connected to its
    // notifications): a change of a few items is applied to the list in place, anything
    // else takes every item again.
    void refresh();

    bool wide() const { return m_wide; }
    QString searchText() const;
    const VaultFilter &filter() const { return m_filter; }
    const std::optional<QString> &selectedId() const { return m_selectedId; }

    // ---- what the controls do ----
    void openItem(const QString &id);
    void chooseFilter(const FilterEntry &entry, bool chip);
    void showItemMenu(const QString &id, const QPoint &globalPos);
    void newItem();
    void toast(const QString &text);
    // The texts the item menu copies: "username", else "email" when there is no
    // "username" field; "password", else "token", else "pin" (a present but empty field
    // ends the search).
    static QString userTextOf(const ItemData &item);
    static QString passwordTextOf(const ItemData &item);

    // ---- parts, for tests and the screenshot tool ----
    QLineEdit *searchField() const { return m_search; }
    VaultListView *list() const { return m_list; }
    VaultListModel *listModel() const { return m_model; }
    CategoryRail *rail() const { return m_rail; }
    ChipStrip *chipStrip() const { return m_chips; }
    QAbstractButton *floatingButton() const { return m_fab; }
    QWidget *detailPane() const { return m_detailPane; }
    QWidget *detailView() const { return m_detailView; } // null until an item was shown
    QWidget *detailPlaceholder() const { return m_placeholder; }
    QWidget *emptyState() const { return m_empty; }
    QLabel *emptyText() const { return m_emptyText; }
    QLabel *trashNote() const { return m_trashNote; }
    ItemMenu *openMenu() const { return m_menu; }
    const VaultCounts &counts() const { return m_counts; }

protected:
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    void changeEvent(QEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QCoro::Task<void> runMenu(QPointer<VaultScreen> self, QString id, QPoint globalPos);
    static QCoro::Task<void> runNewItem(QPointer<VaultScreen> self);
    static QCoro::Task<void> runEditor(QPointer<VaultScreen> self, QWidget *page, bool selectSaved);
    static QCoro::Task<void> runCopy(QPointer<VaultScreen> self, QString text);
    static QCoro::Task<void> runConfirmed(QPointer<VaultScreen> self, QString id, bool permanently);

    void reload();
    void applyItemChanges(const std::vector<QString> &ids);
    void dropVanishedGroupFilter();
    void applyLayout();
    void rebuildFilters();
    // Shows the rows the filter keeps; after a change of the items `changed` only (which
    // replaced or removed the records `replaced`), in place.
    void rebuildList(const std::vector<QString> *changed = nullptr,
                     const std::vector<const ItemCatalog::Entry *> *replaced = nullptr);
    void updateDetail();
    void updateEmptyState();
    void placeFloatingButton();
    void restyle();

    // State
    VaultFilter m_filter;
    std::optional<QString> m_selectedId;
    bool m_wide = false;
    bool m_focusedOnce = false;
    std::shared_ptr<ItemCatalog> m_live;
    std::shared_ptr<ItemCatalog> m_trash;
    VaultCounts m_counts;
    VaultCounts m_trashCounts;

    // Parts
    CategoryRail *m_rail;
    QWidget *m_railDivider;
    QWidget *m_listColumn;
    QLineEdit *m_search;
    IconView *m_searchIcon;
    ChipStrip *m_chips;
    QLabel *m_trashNote;
    QStackedWidget *m_listStack;
    VaultListView *m_list;
    VaultListModel *m_model;
    QWidget *m_empty;
    QLabel *m_emptyText;
    QWidget *m_detailDivider;
    QWidget *m_detailPane;
    QWidget *m_detailView = nullptr;
    QWidget *m_placeholder;
    QAbstractButton *m_fab;
    QPointer<ItemMenu> m_menu;
};

} // namespace corvane
