#include "ui/framework/overlay_host.h"

#include "ui/framework/message_host.h"
#include "ui/framework/page_stack.h"
#include "ui/theme/corvane_theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <functional>

namespace corvane {

namespace {

constexpr int kRadius = 20;
constexpr int kSheetMaxWidth = 640;
constexpr int kDialogMargin = 24;

// The surface a dialog or sheet sits on: rounded on every corner (dialog) or on the top
// corners only (sheet), in the surface role of the theme in force.
class Card final : public QWidget {
public:
    Card(PresentStyle style, bool handle, QWidget *parent) : QWidget(parent), m_style(style), m_handle(handle)
    {
        setAccessibleRole(this, QAccessible::Dialog);
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, handle ? 22 : 0, 0, 0);
        l->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const CorvaneTokens &t = CorvaneContext::tokens(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        if (m_style == PresentStyle::dialog) {
            path.addRoundedRect(r, kRadius, kRadius);
        } else {
            path.moveTo(r.left(), r.bottom() + 1);
            path.lineTo(r.left(), r.top() + kRadius);
            path.arcTo(QRectF(r.left(), r.top(), 2 * kRadius, 2 * kRadius), 180, -90);
            path.lineTo(r.right() + 1 - kRadius, r.top());
            path.arcTo(QRectF(r.right() + 1 - 2 * kRadius, r.top(), 2 * kRadius, 2 * kRadius), 90, -90);
            path.lineTo(r.right() + 1, r.bottom() + 1);
            path.closeSubpath();
        }
        p.fillPath(path, t.surface);
        if (m_handle) {
            QColor h = t.textMuted;
            h.setAlphaF(0.4);
            p.setPen(Qt::NoPen);
            p.setBrush(h);
            p.drawRoundedRect(QRectF(width() / 2.0 - 16, 10, 32, 4), 2, 2);
        }
    }

    // Tab and Shift+Tab go round the controls of the card. Left to the window, focus would
    // leave the card and the focus trap would send it back to the content's focus proxy each
    // time, so a dialog whose proxy is its last control could never reach the others.
    bool focusNextPrevChild(bool next) override
    {
        QList<QWidget *> chain;
        for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
            if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                chain.append(w);
        if (chain.isEmpty())
            return true;
        const qsizetype at = chain.indexOf(QApplication::focusWidget());
        const qsizetype to = at < 0 ? (next ? 0 : chain.size() - 1) : (at + (next ? 1 : chain.size() - 1)) % chain.size();
        chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

private:
    PresentStyle m_style;
    bool m_handle;
};

// The scrim behind a presentation; a press outside the card dismisses it when allowed.
class Layer final : public QWidget {
public:
    explicit Layer(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_NoMousePropagation); }
    std::function<void()> onOutsidePress;
    QPointer<QWidget> card;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 0x52));
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (card && !card->geometry().contains(e->position().toPoint()) && onOutsidePress)
            onOutsidePress();
    }
};

} // namespace

OverlayHost::OverlayHost(QWidget *parent) : QWidget(parent)
{
    // The host is only a parent for its layers; it lets every event through while empty.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    m_focusConn = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { trapFocus(now); });
}

OverlayHost::~OverlayHost()
{
    disconnect(m_focusConn);
    for (Shown &s : m_shown)
        s.done.complete(QVariant());
}

PresentStyle OverlayHost::chooserStyle(const QWidget *window)
{
    return window && window->window()->width() >= 840 ? PresentStyle::dialog : PresentStyle::bottomSheet;
}

OverlayHost *OverlayHost::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *h = qobject_cast<OverlayHost *>(const_cast<QWidget *>(w)))
            return h;
        for (QObject *child : w->children())
            if (auto *h = qobject_cast<OverlayHost *>(child))
                return h;
    }
    return nullptr;
}

QCoro::Task<QVariant> OverlayHost::present(QWidget *content, PresentOptions options)
{
    auto *layer = new Layer(this);
    auto *card = new Card(options.style, options.style == PresentStyle::bottomSheet && options.dragHandle, layer);
    layer->card = card;
    content->setParent(card);
    card->layout()->addWidget(content);

    // Read before the card takes the focus.
    FocusReturn opener = FocusReturn::capture();
    m_shown.push_back(Shown{layer, card, content, options, {}, {}, opener});
    auto waiter = m_shown.back().done.wait();
    layer->onOutsidePress = [this, content = QPointer<QWidget>(content)] {
        if (content && !m_shown.empty() && m_shown.back().content == content && m_shown.back().options.dismissible)
            close(content);
    };
    layer->installEventFilter(this);

    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    show();
    raise();
    // A confirmation shown from inside a dialog or sheet must not hide under it.
    if (MessageHost *messages = MessageHost::of(this))
        messages->raise();
    layer->setGeometry(rect());
    layer->show();
    layout(m_shown.back());
    if (options.style == PresentStyle::bottomSheet) {
        // Slide up from the lower edge; the animation only moves the card.
        auto *anim = new QVariantAnimation(card);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        anim->setDuration(200);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        m_shown.back().slide = anim;
        connect(anim, &QVariantAnimation::valueChanged, card, [this, card] {
            for (Shown &s : m_shown)
                if (s.card == card)
                    layout(s);
        });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
    treeChanged();
    focusFirstControl(content, Qt::PopupFocusReason);
    co_return co_await waiter;
}

void OverlayHost::layout(Shown &s)
{
    if (!s.layer || !s.card)
        return;
    s.layer->setGeometry(rect());
    const QSize hint = s.card->sizeHint();
    if (s.options.style == PresentStyle::dialog) {
        const int w = std::min({std::max(hint.width(), 280), s.options.maxWidth, width() - 2 * kDialogMargin});
        const int h = std::min(s.card->heightForWidth(w) > 0 ? s.card->heightForWidth(w) : hint.height(), height() - 2 * kDialogMargin);
        s.card->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    } else {
        const int w = std::min(width(), kSheetMaxWidth);
        const int full = std::min(s.card->heightForWidth(w) > 0 ? s.card->heightForWidth(w) : hint.height(),
                                  int(height() * s.options.maxHeightFraction));
        const qreal shown = s.slide ? s.slide->currentValue().toReal() : 1.0;
        s.card->setGeometry((width() - w) / 2, height() - int(full * shown), w, full);
    }
}

void OverlayHost::resizeEvent(QResizeEvent *)
{
    for (Shown &s : m_shown)
        layout(s);
}

QWidget *OverlayHost::topContent() const
{
    return m_shown.empty() ? nullptr : m_shown.back().content.data();
}

QList<QWidget *> OverlayHost::accessibleChildren() const
{
    // Only the presentation on top: what lies under its scrim takes no input.
    for (auto it = m_shown.rbegin(); it != m_shown.rend(); ++it)
        if (it->layer)
            return {it->layer.data()};
    return {};
}

void OverlayHost::treeChanged()
{
    notifyAccessibleChildrenChanged(this);
    notifyAccessibleChildrenChanged(parentWidget());
}

QList<QWidget *> OverlayHost::contents() const
{
    QList<QWidget *> out;
    for (auto it = m_shown.rbegin(); it != m_shown.rend(); ++it)
        if (it->content)
            out.append(it->content.data());
    return out;
}

void OverlayHost::close(QWidget *content, QVariant result)
{
    for (std::size_t i = m_shown.size(); i-- > 0;) {
        const Shown &s = m_shown[i];
        if (s.content && (s.content == content || s.content->isAncestorOf(content))) {
            finish(i, std::move(result));
            return;
        }
    }
}

void OverlayHost::dismissTop()
{
    if (!m_shown.empty())
        finish(m_shown.size() - 1, QVariant());
}

void OverlayHost::finish(std::size_t index, QVariant result)
{
    Shown s = std::move(m_shown[index]);
    m_shown.erase(m_shown.begin() + std::ptrdiff_t(index));
    if (s.layer) {
        if (s.content)
            markDisposed(s.content);
        markDisposed(s.layer);
    }
    // The control that opened it takes the focus back when it is still there (in the page
    // below, or in the presentation that is now on top); else the page or that presentation.
    // This comes before the card hides: hidden with the focus inside, it would first hand the
    // focus to the window's next control (the shell's Lock button), which a screen reader
    // announces on the way.
    const bool opensBelow = s.opener.opener() && !(s.layer && s.layer->isAncestorOf(s.opener.opener()));
    if (m_shown.empty()) {
        if (!(opensBelow && s.opener.restore(Qt::PopupFocusReason)))
            focusPageBelow();
    } else if (Shown &top = m_shown.back(); top.content) {
        const bool inTop = opensBelow && top.card && top.card->isAncestorOf(s.opener.opener());
        if (!(inTop && s.opener.restore(Qt::PopupFocusReason)))
            focusFirstControl(top.content, Qt::PopupFocusReason);
    }
    if (s.layer) {
        s.layer->hide();
        s.layer->deleteLater();
    }
    if (m_shown.empty()) {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        hide();
    }
    treeChanged();
    s.done.complete(std::move(result));
}

void OverlayHost::focusPageBelow()
{
    QWidget *p = parentWidget();
    if (!p)
        return;
    // The page on top of the window's stack, not the window's host: Tab then goes on within
    // that page.
    if (auto *pages = p->findChild<PageStack *>(QString(), Qt::FindDirectChildrenOnly); pages && pages->top())
        focusFirstControl(pages->top(), Qt::PopupFocusReason);
    else
        p->setFocus(Qt::PopupFocusReason);
}

void OverlayHost::trapFocus(QWidget *now)
{
    // Keyboard focus stays inside the topmost presentation while one is shown.
    if (m_shown.empty() || !now || now->window() != window())
        return;
    const Shown &top = m_shown.back();
    if (top.card && !top.card->isAncestorOf(now) && top.content)
        focusFirstControl(top.content, Qt::PopupFocusReason);
}

bool OverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // The content asked for another size (a step with more fields, an error text): its
        // card is placed again. The request reaches the layer, the card's parent.
        for (Shown &s : m_shown)
            if (s.layer == watched)
                layout(s);
        return false;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !m_shown.empty() &&
        m_shown.back().options.dismissible) {
        dismissTop();
        return true;
    }
    if (event->type() == QEvent::KeyPress && !m_shown.empty()) {
        // Enter presses the focused button, as Space does. Presentations are not QDialogs, whose
        // buttons would take Enter themselves: without this, a keyboard user who tabbed to
        // "Continue" could only go on with Space.
        // The key came up from the card's focused widget: the one last given the focus in it.
        const auto *key = static_cast<QKeyEvent *>(event);
        QWidget *card = m_shown.back().card;
        auto *button = card ? qobject_cast<QPushButton *>(card->focusWidget()) : nullptr;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && button) {
            if (button->isEnabled() && !key->isAutoRepeat())
                button->click();
            return true;
        }
    }
    return false;
}

} // namespace corvane
