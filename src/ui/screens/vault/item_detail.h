#pragma once
// One item shown read-only: a header with its type, name and the vault's sync state, one
// row per filled field in the order of the type's field list, ready-made SSH commands for
// SSH servers (ssh_command.h), and the actions edit, favourite, delete (to the trash),
// restore and delete for good (item_detail_actions.cpp).
//
// ItemDetailView is the body. The vault screen shows it beside its list in the wide layout
// (embedded, reused for whichever item is chosen) and ItemDetailScreen wraps it as a page of
// its own (item_detail_screen.h). The view keeps no copy of the item: it reads it from the
// model on every notification. Secrets are masked whenever another item is shown, the view
// is hidden or the vault locks.

#include "core/vault/models.h"

#include "core/base/task.h"
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class CategoryBadge;
class SecretRow;

namespace item_detail {
class TotpCodeRow;
class SeedPhraseRow;
} // namespace item_detail

class ItemDetailView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 24;
    static constexpr int kBadgeSize = 48;

    // `onClose` runs after the view's close button (shown only when `embedded`) and after a
    // delete, purge or restore from its actions.
    explicit ItemDetailView(QString itemId, bool embedded = false, std::function<void()> onClose = {},
                            QWidget *parent = nullptr);
    ~ItemDetailView() override;

    // Shows another item in the same view; its rows start masked.
    void setItemId(const QString &itemId);
    const QString &itemId() const { return m_itemId; }
    bool embedded() const { return m_embedded; }
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }

    // Reads the item from the model again (connected to its notifications).
    void refresh();

    // The item is in the model (otherwise the view is empty).
    bool showsItem() const { return m_shown; }
    bool inTrash() const { return m_inTrash; }

    // ---- actions (the buttons run them) ----
    void toggleFavorite();
    void edit();
    QCoro::Task<void> moveToTrash();
    QCoro::Task<void> purge();
    QCoro::Task<void> restore();

    // ---- parts, for tests and the screenshot tool ----
    // The field rows (secret rows only) and then the command rows, in display order.
    std::vector<SecretRow *> secretRows() const;
    // The command rows alone.
    std::vector<SecretRow *> commandRows() const;
    item_detail::TotpCodeRow *totpRow() const;
    item_detail::SeedPhraseRow *seedRow() const;
    // The field keys shown, in order ("totp" and "seed_phrase" included).
    std::vector<QString> shownKeys() const;
    // The card begins with a divider (the type's first field is empty).
    bool cardStartsWithDivider() const;
    QLabel *nameLabel() const { return m_name; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QLabel *addedOnLabel() const { return m_addedOn; }
    QToolButton *favoriteButton() const { return m_favorite; }
    QToolButton *editButton() const { return m_edit; }
    QToolButton *closeButton() const { return m_close; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *restoreButton() const { return m_restore; }
    QPushButton *purgeButton() const { return m_purge; }

protected:
    bool event(QEvent *) override;
    void changeEvent(QEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    // The view may be made before it is placed under the model (a page about to be pushed):
    // it connects to the model and fills itself once it is.
    void attach();

    struct RowSlot {
        QString key;      // field key, or "" for a command row
        QString label;    // the command row's label
        QWidget *row = nullptr;
    };
    static QCoro::Task<void> runDelete(QPointer<ItemDetailView> self, bool permanently);
    static QCoro::Task<void> runRestore(QPointer<ItemDetailView> self);
    void rebuildRows(const ItemData &item);
    bool updateRowsInPlace(const ItemData &item);
    std::vector<std::pair<QString, QString>> wantedRows(const ItemData &item) const;
    void clearRows();
    void concealAll();
    void afterAction();
    void restyle();

    QString m_itemId;
    bool m_embedded;
    std::function<void()> m_onClose;
    bool m_attached = false;
    bool m_shown = false;
    bool m_inTrash = false;
    // Rows are kept between notifications while the same item shows the same fields, so a
    // value the user revealed stays revealed until the model changes it.
    std::vector<RowSlot> m_rows;
    bool m_startsWithDivider = false;

    QWidget *m_content;
    CategoryBadge *m_badge;
    QLabel *m_name;
    QLabel *m_subtitle;
    QToolButton *m_favorite;
    QToolButton *m_edit;
    QToolButton *m_close;
    QWidget *m_card;
    QVBoxLayout *m_cardLayout;
    QWidget *m_trashActions;
    QPushButton *m_delete;
    QPushButton *m_restore;
    QPushButton *m_purge;
    QLabel *m_addedOn;
};

} // namespace corvane
