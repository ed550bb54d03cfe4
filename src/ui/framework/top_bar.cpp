#include "ui/framework/top_bar.h"

#include "l10n/current_localizations.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/page_stack.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

void applyBackTexts(QAbstractButton *button)
{
    // Before the first catalogue (a widget made on its own in a tool) there is nothing to say.
    if (const AppLocalizations *t = currentAppLocalizations()) {
        button->setAccessibleName(t->back());
        button->setToolTip(t->back());
    }
}

// Follows the language of a labelled back button.
class BackTexts final : public QObject {
public:
    explicit BackTexts(QAbstractButton *button) : QObject(button), m_button(button) {}

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::LanguageChange)
            applyBackTexts(m_button);
        return false;
    }

private:
    QAbstractButton *m_button;
};

} // namespace

void labelBackButton(QAbstractButton *button)
{
    applyBackTexts(button);
    if (!button->findChild<BackTexts *>(QString(), Qt::FindDirectChildrenOnly))
        button->installEventFilter(new BackTexts(button));
}

TopBar::TopBar(QWidget *parent)
    : QWidget(parent), m_back(new QToolButton(this)), m_title(new QLabel(this)), m_actions(new QHBoxLayout)
{
    QHBoxLayout *row = topBarRow(this);
    row->addWidget(m_back);
    row->addSpacing(4);
    row->addWidget(m_title, 1);
    row->addLayout(m_actions);
    m_actions->setSpacing(4);
    // The page's title: a screen reader lists it among the headings once there is one.
    setAccessibleRole(m_title, QAccessible::StaticText);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setContentsMargins(8, 0, 0, 0);
    // Without a title the label stays out of sight, so a screen reader meets no empty text; it
    // keeps its room, which pushes the bar's actions to the end as before.
    QSizePolicy titlePolicy = m_title->sizePolicy();
    titlePolicy.setRetainSizeWhenHidden(true);
    m_title->setSizePolicy(titlePolicy);
    m_title->hide();
    m_back->setIconSize(QSize(24, 24));
    m_back->setObjectName(QStringLiteral("topBarBack"));
    labelBackButton(m_back);
    m_back->hide();
    connect(m_back, &QToolButton::clicked, this, [this] {
        Q_EMIT backPressed();
        if (PageStack *stack = PageStack::of(this))
            if (QWidget *page = stack->pageOf(this))
                stack->remove(page);
    });
    // A palette change alone is not enough: the style sheet is applied after the palette,
    // and its re-polish puts back the title's palette from before the switch. The controller
    // tells when the whole switch is done.
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &TopBar::restyle);
    restyle();
}

void TopBar::setTitle(const QString &title)
{
    m_title->setText(title);
    // A bar without a title (a page titled in its body) lists no empty heading.
    setAccessibleRole(m_title, title.isEmpty() ? QAccessible::StaticText : QAccessible::Heading);
    m_title->setVisible(!title.isEmpty());
}

QString TopBar::title() const
{
    return m_title->text();
}

void TopBar::setBackVisible(bool visible)
{
    m_back->setVisible(visible);
    restyle();
}

void TopBar::setBackToolTip(const QString &tip)
{
    m_back->setToolTip(tip);
}

void TopBar::addAction(QWidget *action)
{
    m_actions->addWidget(action);
}

void TopBar::restyle()
{
    if (!ThemeController::find(this))
        return;
    const CorvaneTheme &th = CorvaneContext::theme(this);
    applyTextStyle(m_title, th.components.topBarTitle);
    m_back->setIcon(icon(QStringLiteral("arrow_back"), th.tokens->text, 24));
}

void TopBar::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
        restyle();
    QWidget::changeEvent(e);
}

QHBoxLayout *topBarRow(QWidget *bar)
{
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Window);
    bar->setMinimumHeight(64);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 12, 8);
    row->setSpacing(4);
    return row;
}

QVBoxLayout *columnUnderBar(QWidget *screen, TopBar *bar)
{
    screen->setAutoFillBackground(true);
    screen->setBackgroundRole(QPalette::Window);
    auto *column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    return column;
}

} // namespace corvane
