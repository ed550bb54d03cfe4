#pragma once
// Dialogs and bottom sheets without nested event loops: present() shows a content widget
// above the window's pages on a scrim and completes with the result the content closes
// with (empty when it was dismissed: the scrim, Escape, or the host going away).
// Dialogs are centred cards; bottom sheets slide up from the lower edge. When a presentation
// closes, the keyboard focus returns to the control that had it when it opened.
//
// Assistive technology reads the topmost presentation as a modal dialog named by its content's
// accessible name or else by its first heading; the presentations below it, and the pages
// below them all (see ScreenHost), are out of its reach meanwhile.

#include "ui/framework/accessible_parts.h"
#include "ui/framework/completion.h"
#include "ui/framework/focus_return.h"

#include "core/base/task.h"
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <vector>

class QVariantAnimation;

namespace corvane {

enum class PresentStyle { dialog, bottomSheet };

struct PresentOptions {
    PresentStyle style = PresentStyle::dialog;
    bool dismissible = true;      // the scrim and Escape close it without a result
    int maxWidth = 560;           // dialogs; sheets take the window width up to 640
    bool dragHandle = false;      // sheets: a handle bar above the content
    qreal maxHeightFraction = 0.85; // sheets: at most this share of the window height
};

class OverlayHost final : public QWidget, public AccessibleContainer {
    Q_OBJECT
public:
    explicit OverlayHost(QWidget *parent);
    ~OverlayHost() override;

    // Shows `content` (the host takes ownership) and completes with its result.
    QCoro::Task<QVariant> present(QWidget *content, PresentOptions options = {});
    // Closes the presented `content` (or the presentation that contains it) with `result`.
    void close(QWidget *content, QVariant result = {});
    // Closes the topmost presentation without a result.
    void dismissTop();
    int count() const { return int(m_shown.size()); }
    QWidget *topContent() const;
    // The presented contents, the topmost first.
    QList<QWidget *> contents() const;

    // Dialogs from 840 logical pixels of window width on, bottom sheets below.
    static PresentStyle chooserStyle(const QWidget *window);

    static OverlayHost *of(const QWidget *widget);

    QList<QWidget *> accessibleChildren() const override;

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    struct Shown {
        QPointer<QWidget> layer;   // scrim + card
        QPointer<QWidget> card;
        QPointer<QWidget> content;
        PresentOptions options;
        Completion<QVariant> done;
        QPointer<QVariantAnimation> slide;
        FocusReturn opener;
    };
    void layout(Shown &s);
    void finish(std::size_t index, QVariant result);
    void trapFocus(QWidget *now);
    void focusPageBelow();
    void treeChanged();
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::vector<Shown> m_shown;
    QMetaObject::Connection m_focusConn;
};

} // namespace corvane
