#pragma once
// The painted parts of the import review: one card per group, a header of widgets (at most
// seven groups) above a list whose rows a delegate paints, so that ten thousand proposals
// cost ten thousand rows of a model, not ten thousand widgets.
//
// A row: its checkbox (none once imported), the name on one line and the identifying fields
// below it, and at its end the import button, a progress indicator while it is saved, or a
// check once it is. A click on the row ticks or unticks it, a click on the button imports it;
// from the keyboard Space ticks and Enter imports the current row.
//
// Assistive technology reads each list (named by its group) as its rows: a row is a list
// item with the name and the identifying fields, ticked while it is selected, and offers the
// toggle action (Space) and the press action "Import this item" (Enter) while it can be
// imported. A row being saved is busy; an imported row stays ticked but can no longer be
// toggled or imported.

#include "ui/framework/accessible_parts.h"
#include "ui/screens/import_review_model.h"
#include "ui/theme/icons.h"

#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

namespace corvane {

class CategoryBadge;
class ImportRowList;

class ImportRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    static constexpr int kInset = 16;
    static constexpr int kCheckSize = 20;
    static constexpr int kTrailingSize = 36;
    static constexpr int kTrailingIcon = 22;
    static constexpr int kFadeMs = 320;     // the row end's fade-and-scale
    static constexpr int kDoneFadeMs = 250; // the done row's background

    explicit ImportRowDelegate(ImportRowList *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where a row's parts are, for painting and hit tests.
    static QRect checkRect(const QRect &row);
    static QRect trailingRect(const QRect &row);
    static QRect textRect(const QRect &row);

    void clearIcons() { m_icons.clear(); }

private:
    QPixmap cachedIcon(const QString &name, const QColor &color, int size, qreal dpr) const;
    void paintTrailing(QPainter *p, const QRect &r, ImportReview::Trailing kind, int candidate, bool hovered) const;

    ImportRowList *m_view;
    mutable IconPixmapCache m_icons;
};

class ImportRowList final : public QListView, public AccessibleParts {
    Q_OBJECT
public:
    ImportRowList(ImportReview *review, ImportGroupModel *model, QWidget *parent = nullptr);

    ImportReview *review() const { return m_review; }
    ImportGroupModel *groupModel() const { return m_model; }
    QRect rowRect(int row) const { return visualRect(m_model->index(row, 0)); }
    int hoveredRow() const { return m_hover; }
    bool trailingHovered() const { return m_hoverTrailing; }
    // Whether the import button of `row` can be pressed now.
    bool canImport(int row) const;
    // Repaints the rows of these candidates (animation frames).
    void repaintCandidate(int candidate);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Its rows as assistive technology reads them.
    int accessiblePartCount() const override;
    AccessiblePart accessiblePart(int row) const override;
    void pressAccessiblePart(int row) override;
    void toggleAccessiblePart(int row) override;

Q_SIGNALS:
    void importRequested(int candidate);
    // The current row moved: the page scrolls it into view.
    void currentRowRectChanged(const QRect &rectInViewport);

protected:
    void mouseMoveEvent(QMouseEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void leaveEvent(QEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    bool viewportEvent(QEvent *) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void toggle(int row);
    void fitHeight();

    ImportReview *m_review;
    ImportGroupModel *m_model;
    ImportRowDelegate *m_delegate;
    int m_hover = -1;
    bool m_hoverTrailing = false;
    int m_pressRow = -1;
    bool m_pressTrailing = false;
};

// A group's card: the header (the group's checkbox, badge, type and count, and its "Import
// as" choice), a divider, then its rows.
class ImportGroupCard final : public QWidget {
    Q_OBJECT
public:
    ImportGroupCard(ImportReview *review, int group, QWidget *parent = nullptr);

    QCheckBox *checkBox() const { return m_check; }
    QComboBox *importAs() const { return m_importAs; }
    ImportRowList *rows() const { return m_rows; }
    ImportGroupModel *model() const { return m_model; }
    int group() const { return m_group; }

    // Follows the review's state: the checkbox, the choice's enabled state.
    void syncHeader();

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    void retranslate();

    ImportReview *m_review;
    int m_group;
    ImportGroupModel *m_model;
    QCheckBox *m_check;
    CategoryBadge *m_badge;
    QLabel *m_title;
    QLabel *m_importAsLabel;
    QComboBox *m_importAs;
    ImportRowList *m_rows;
    QWidget *m_divider = nullptr;
};

// The arc of a small indeterminate progress indicator at `angle` degrees, in `color`.
QPixmap progressArcPixmap(const QColor &color, int size, qreal stroke, qreal angle, qreal dpr);

} // namespace corvane
