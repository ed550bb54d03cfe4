#pragma once
// The painted list of the vault screen: one view over VaultListModel, rows drawn by
// VaultItemDelegate (no widget per row). A click opens an item; a secondary click, a long
// press or the menu key opens its menu; in the narrow layout a row with a password can be
// swiped from its end side towards its start side to copy the password, after which it
// springs back.
//
// Assistive technology sees one list item per item row (named by the item, described by its
// type and subtitle, selected while the detail pane shows it, with a press that opens it and a
// menu action) and a heading per section or group header.

#include "ui/framework/accessible_parts.h"
#include "ui/screens/vault/vault_list_model.h"
#include "ui/theme/icons.h"

#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <memory>

class QVariantAnimation;

namespace corvane {

class Scheduler;
class TimerHandle;
class VaultListView;

class VaultItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kInset = 16;
    static constexpr int kBadgeSize = 30;
    static constexpr int kStarSize = 14;
    static constexpr int kCopyIconSize = 24;

    explicit VaultItemDelegate(VaultListView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // The width an item row of `row` leaves its name and subtitle.
    static int textWidth(const QRect &row, bool favorite);

    // Drops the rendered icons (the theme changed).
    void clearIcons() { m_icons.clear(); }

private:
    QPixmap cachedIcon(const QString &name, const QColor &color, int size, qreal dpr) const;
    void paintItem(QPainter *p, const QStyleOptionViewItem &option, int row) const;

    VaultListView *m_view;
    mutable IconPixmapCache m_icons;
};

class VaultListView final : public QListView, public AccessibleParts {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    static constexpr int kSwipeStart = 8;          // logical pixels before a drag is a swipe
    static constexpr qreal kSwipeThreshold = 0.4;  // share of the width that copies

    VaultListView(Scheduler &scheduler, QWidget *parent = nullptr);
    ~VaultListView() override;

    void setVaultModel(VaultListModel *model);
    VaultListModel *vaultModel() const { return m_model; }

    // Swiping is offered only in the narrow layout and not in the trash.
    void setSwipeEnabled(bool on);
    bool swipeEnabled() const { return m_swipeEnabled; }
    // Whether row `row` can be swiped now (an item with a non-empty "password").
    bool canSwipe(int row) const;
    int swipeRow() const { return m_swipeRow; }
    qreal swipeOffset() const { return m_swipeOffset; }

    QRect rowRect(int row) const { return visualRect(model()->index(row, 0)); }

    // One part per row but the free space below the last: a part's index is its row.
    int accessiblePartCount() const override;
    AccessiblePart accessiblePart(int row) const override;
    void pressAccessiblePart(int row) override;
    void showAccessiblePartMenu(int row) override;
    int accessibleFocusedPart() const override;

Q_SIGNALS:
    void openRequested(int row);
    void menuRequested(int row, const QPoint &globalPos);
    void swipeCopyRequested(int row);

protected:
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void contextMenuEvent(QContextMenuEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void leaveEvent(QEvent *) override;
    void changeEvent(QEvent *) override;

private:
    enum class Gesture { none, pressed, swiping, consumed };
    void springBack();
    void setSwipe(int row, qreal offset);
    int itemRowAt(const QPoint &pos) const;

    Scheduler &m_scheduler;
    VaultListModel *m_model = nullptr;
    VaultItemDelegate *m_delegate;
    bool m_swipeEnabled = false;
    Gesture m_gesture = Gesture::none;
    int m_pressRow = -1;
    QPoint m_pressPos;
    int m_swipeRow = -1;
    qreal m_swipeOffset = 0;
    std::unique_ptr<TimerHandle> m_longPress;
    QVariantAnimation *m_spring;
};

} // namespace corvane
