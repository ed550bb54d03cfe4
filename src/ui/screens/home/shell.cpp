/*
 * Shows the home sections behind a navigation rail on wide windows or a bottom bar on narrow ones;
 * the rail also holds a lock button. Each section has one destination on the rail and one on the
 * bar. Both call select, which checks the pair and creates the section on first use inside a
 * stacked widget. Sections are built only after the shell has a parent, because they read the app
 * model found through AppScope. While the vault is unlocked, an application-wide event filter
 * treats pointer presses in this shell's window and its popups as activity, and it handles the
 * lock shortcut.
 */
#include "ui/screens/home/shell.h"

#include "core/app_model.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/app_scope.h"
#include "ui/screens/health_screen.h"
#include "ui/screens/settings/settings_screen.h"
#include "ui/screens/vault/item_pages.h"
#include "ui/screens/vault/vault_screen.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace corvane {

namespace {

constexpr int kIconSize = 24;
constexpr int kRailItemHeight = 72;
constexpr int kIndicatorHeight = 32;
// Room a widened rail keeps on each side of its longest label.
constexpr int kRailLabelMargin = 4;

// Icon names for the unselected and selected states. The array is indexed by section index; the
// generator uses the same icon in both states.
struct SectionLook {
    const char *icon;
    const char *selectedIcon;
};
constexpr std::array<SectionLook, HomeShell::kSections> kLooks = {{
    {"shield", "shield-fill"},
    {"autorenew", "autorenew"},
    {"monitor_heart", "monitor_heart-fill"},
    {"settings", "settings-fill"},
}};

QString sectionLabel(const AppLocalizations &t, int index)
{
    // Any index other than vault, generator or health gets the settings label.
    switch (index) {
    case HomeShell::vault: return t.tabVault();
    case HomeShell::generator: return t.tabGenerator();
    case HomeShell::health: return t.tabHealth();
    default: return t.tabSettings();
    }
}

// The ground of the rail and the bar, in the surface role of the theme in force.
class SurfacePanel final : public QWidget {
public:
    explicit SurfacePanel(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), CorvaneContext::tokens(this).surface);
    }
};

bool isPointerPress(QEvent::Type type)
{
    // A mouse press, a double click, a touch start or a tablet press counts as a pointer press;
    // moves and releases do not.
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        return true;
    default:
        return false;
    }
}

// Ctrl+L or Meta+L: the L key with Control alone or Meta alone (repeats included).
bool isLockShortcut(const QKeyEvent *e)
{
    if (e->key() != Qt::Key_L)
        return false;
    // With the keypad flag masked out the comparison is exact, so Ctrl+Shift+L or Ctrl+Meta+L does
    // not lock.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::ControlModifier || mods == Qt::MetaModifier;
}

} // namespace

// ---- NavDestination ------------------------------------------------------------------------

NavDestination::NavDestination(QString icon, QString selectedIcon, bool rail, QWidget *parent)
    : QAbstractButton(parent), m_icon(std::move(icon)), m_selectedIcon(std::move(selectedIcon)), m_rail(rail)
{
    // Auto-exclusive within its parent, so checking one rail item unchecks the other rail items.
    // The rail and the bar are separate groups that select keeps in step.
    setCheckable(true);
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    // Takes focus only by Tab, so a click does not move focus away from the section.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    // Choosing it from a screen reader switches the section, as a click does.
    setAccessibleButton(this);
}

QSize NavDestination::sizeHint() const
{
    // A rail item's real width is set by placeParts from the measured rail width; this is only a
    // hint.
    return m_rail ? QSize(HomeShell::kRailWidth, kRailItemHeight) : QSize(96, HomeShell::kBarHeight);
}

QFont NavDestination::labelFont(bool selected)
{
    TextStyle s;
    s.family = kFamilyBody;
    s.size = 12;
    // A selected label is bold and so wider, which is why retranslate measures the labels with the
    // selected font.
    s.weight = selected ? 700 : 500;
    return s.font();
}

void NavDestination::paintEvent(QPaintEvent *)
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool selected = isChecked();
    const int indicatorWidth = m_rail ? 56 : 64;
    const int top = m_rail ? 4 : 12;
    // The indicator pill is centred horizontally: 56 wide from top 4 on the rail, 64 wide from top
    // 12 on the bar.
    const QRectF indicator((width() - indicatorWidth) / 2.0, top, indicatorWidth, kIndicatorHeight);
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.primarySoft);
        p.drawRoundedRect(indicator, kIndicatorHeight / 2.0, kIndicatorHeight / 2.0);
    } else if (isDown() || underMouse()) {
        QColor hover = t.text;
        hover.setAlphaF(isDown() ? 0.10 : 0.06);
        p.setPen(Qt::NoPen);
        p.setBrush(hover);
        p.drawRoundedRect(indicator, kIndicatorHeight / 2.0, kIndicatorHeight / 2.0);
    }
    // The ring is drawn only when the window records that focus moved by keyboard, so clicking
    // shows no ring.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(t.gold, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(indicator.adjusted(-2, -2, 2, 2), kIndicatorHeight / 2.0 + 2, kIndicatorHeight / 2.0 + 2);
    }
    const QPixmap pm = iconPixmap(selected ? m_selectedIcon : m_icon, selected ? t.primary : t.textMuted, kIconSize, devicePixelRatioF());
    p.drawPixmap(QPointF(indicator.center().x() - kIconSize / 2.0, indicator.center().y() - kIconSize / 2.0), pm);
    const QFont font = labelFont(selected);
    p.setFont(font);
    p.setPen(selected ? t.text : t.textMuted);
    // The label sits 4 px below the indicator within labelRoom, and it is elided when even the
    // widened rail is too narrow.
    const QRect label(kLabelInset, int(indicator.bottom()) + 4, labelRoom(), QFontMetrics(font).height());
    p.drawText(label, Qt::AlignHCenter | Qt::AlignTop, QFontMetrics(font).elidedText(text(), Qt::ElideRight, label.width()));
}

// ---- HomeShell -----------------------------------------------------------------------------

HomeShell::HomeShell(QWidget *parent)
    : QWidget(parent), m_rail(new SurfacePanel(this)), m_divider(new QFrame(this)), m_bar(new SurfacePanel(this)), m_lock(new QToolButton(m_rail))
{
    setObjectName(QStringLiteral("homeShell"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    m_divider->setProperty("divider", true);
    m_rail->setObjectName(QStringLiteral("navigationRail"));
    m_bar->setObjectName(QStringLiteral("navigationBar"));

    for (int i = 0; i < kSections; ++i) {
        const QString icon = QString::fromLatin1(kLooks[std::size_t(i)].icon);
        const QString selectedIcon = QString::fromLatin1(kLooks[std::size_t(i)].selectedIcon);
        m_railItems[std::size_t(i)] = new NavDestination(icon, selectedIcon, true, m_rail);
        m_barItems[std::size_t(i)] = new NavDestination(icon, selectedIcon, false, m_bar);
        // Both destinations of a section call select with the index captured by value.
        for (NavDestination *d : {m_railItems[std::size_t(i)], m_barItems[std::size_t(i)]})
            connect(d, &QAbstractButton::clicked, this, [this, i] { select(i); });
    }
    m_railItems[0]->setChecked(true);
    m_barItems[0]->setChecked(true);

    m_lock->setObjectName(QStringLiteral("lockButton"));
    m_lock->raise(); // read after the sections, where it stands
    m_lock->setIconSize(QSize(kIconSize, kIconSize));
    m_lock->setCursor(Qt::PointingHandCursor);
    connect(m_lock, &QToolButton::clicked, this, &HomeShell::lock);

    // Without a theme controller no restyle is connected, and restyle itself also returns early.
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &HomeShell::restyle);
    // Sees events for every widget of the application, including popups; it is removed in the
    // destructor.
    qApp->installEventFilter(this);
    retranslate();
    restyle();
    // A shell made without a parent is built later, when event() sees its ParentChange.
    if (parent)
        build();
}

HomeShell::~HomeShell()
{
    qApp->removeEventFilter(this);
}

AppModel *HomeShell::model() const
{
    return m_model.data();
}

void HomeShell::build()
{
    // The sections read the model as they are made: they are made once the shell is
    // placed under it (the root makes the shell first and places it then).
    if (m_built)
        return;
    // Set first, so a ParentChange arriving after a constructor build does not build twice.
    m_built = true;
    m_model = &AppScope::read(this);
    m_sections = new QStackedWidget(this);
    m_sections->setObjectName(QStringLiteral("shellSections"));
    // Only the selected section is made now; the others are made on their first select.
    makeSection(m_selected);
    m_sections->setCurrentWidget(m_sectionWidgets[std::size_t(m_selected)]);
    m_sections->show();
    placeParts();
}

void HomeShell::makeSection(int index)
{
    // A reference into the array, so the assignment below stores the new widget in place. A
    // section that already exists is left as it is.
    QWidget *&made = m_sectionWidgets[std::size_t(index)];
    if (made)
        return;
    switch (index) {
    case vault:
        made = new VaultScreen(m_sections);
        break;
    case generator:
        made = makeGeneratorSection();
        break;
    case health: {
        auto *screen = new HealthScreen(m_sections);
        // Only the detail page factory is set here; the health screen's checker factory is left
        // unset.
        screen->setDetailPageFactory([](const QString &id) { return makeItemDetailPage(id); });
        made = screen;
        break;
    }
    default:
        made = new SettingsScreen(m_sections);
        break;
    }
    m_sections->addWidget(made);
}

bool HomeShell::event(QEvent *e)
{
    // The first parent change of an unbuilt shell builds it. The event still reaches QWidget after
    // that.
    if (e->type() == QEvent::ParentChange && parentWidget() && !m_built)
        build();
    return QWidget::event(e);
}

QWidget *HomeShell::section(int index) const
{
    // An out-of-range index gives null. So does a section not yet made, and then the typed getters
    // below also return null.
    return index >= 0 && index < kSections ? m_sectionWidgets[std::size_t(index)] : nullptr;
}

VaultScreen *HomeShell::vaultScreen() const
{
    return qobject_cast<VaultScreen *>(section(vault));
}

HealthScreen *HomeShell::healthScreen() const
{
    return qobject_cast<HealthScreen *>(section(health));
}

SettingsScreen *HomeShell::settingsScreen() const
{
    return qobject_cast<SettingsScreen *>(section(settings));
}

void HomeShell::select(int index)
{
    if (index < 0 || index >= kSections)
        return;
    m_selected = index;
    m_railItems[std::size_t(index)]->setChecked(true);
    m_barItems[std::size_t(index)]->setChecked(true);
    // Before build this only records the index and checks the items; build then makes that
    // section.
    if (m_sections) {
        makeSection(index);
        m_sections->setCurrentWidget(m_sectionWidgets[std::size_t(index)]);
    }
}

void HomeShell::placeParts()
{
    const int w = width();
    const int h = height();
    m_railShown = w >= kRailFrom;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    m_rail->setVisible(m_railShown);
    m_divider->setVisible(m_railShown);
    m_bar->setVisible(!m_railShown);
    QRect content;
    if (m_railShown) {
        const int railWidth = m_railWidth;
        // In right-to-left layout the rail sits on the right, with its 1 px divider just left of
        // it. The content area leaves out the rail and the divider.
        const QRect rail(rtl ? w - railWidth : 0, 0, railWidth, h);
        m_rail->setGeometry(rail);
        m_divider->setGeometry(rtl ? rail.left() - 1 : rail.right() + 1, 0, 1, h);
        content = rtl ? QRect(0, 0, w - railWidth - 1, h) : QRect(railWidth + 1, 0, w - railWidth - 1, h);
        // Rail items start at 8 and take 72 plus a 4 gap each, so the second starts at 84.
        int y = 8;
        for (NavDestination *d : m_railItems) {
            d->setGeometry(0, y, railWidth, kRailItemHeight);
            y += kRailItemHeight + 4;
        }
        const QSize lock = m_lock->sizeHint();
        // The lock button is centred on the rail and sits 16 px above the bottom.
        m_lock->setGeometry((railWidth - lock.width()) / 2, h - 16 - lock.height(), lock.width(), lock.height());
    } else {
        m_bar->setGeometry(0, h - kBarHeight, w, kBarHeight);
        content = QRect(0, 0, w, h - kBarHeight);
        // Equal shares, with the last slot taking the remainder. For w=390 each share is 97 and
        // the last slot is 390-291 = 99. In right-to-left layout the first section takes the
        // rightmost slot.
        const int each = w / kSections;
        for (int i = 0; i < kSections; ++i) {
            const int at = rtl ? kSections - 1 - i : i;
            const int x = at * each;
            m_barItems[std::size_t(i)]->setGeometry(x, 0, at == kSections - 1 ? w - x : each, kBarHeight);
        }
    }
    if (m_sections)
        m_sections->setGeometry(content);
}

void HomeShell::resizeEvent(QResizeEvent *)
{
    placeParts();
}

void HomeShell::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    // The labels are single words in most languages ("Einstellungen"): wrapping would not
    // help, so the rail widens to the longest one, as it is drawn when selected.
    const QFontMetrics metrics(NavDestination::labelFont(true));
    int widest = 0;
    for (int i = 0; i < kSections; ++i) {
        const QString label = sectionLabel(t, i);
        widest = std::max(widest, metrics.horizontalAdvance(label));
        for (NavDestination *d : {m_railItems[std::size_t(i)], m_barItems[std::size_t(i)]}) {
            d->setText(label);
            d->setAccessibleName(label);
        }
    }
    // The widest label plus its insets and margins on both sides, kept between kRailWidth and
    // kRailMaxWidth. A label wider than the maximum is still elided when painted.
    m_railWidth = std::clamp(widest + 2 * NavDestination::kLabelInset + 2 * kRailLabelMargin, kRailWidth, kRailMaxWidth);
    m_lock->setToolTip(t.lockNow());
    m_lock->setAccessibleName(t.lockNow());
    // Placed again because the rail's width may have changed.
    placeParts();
}

void HomeShell::restyle()
{
    // Looking up tokens needs a theme controller, so nothing changes until one is found.
    if (!ThemeController::find(this))
        return;
    m_lock->setIcon(icon(QStringLiteral("lock"), CorvaneContext::tokens(this).textMuted, kIconSize));
    update();
}

void HomeShell::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    else if (e->type() == QEvent::LayoutDirectionChange)
        placeParts();
    QWidget::changeEvent(e);
}

void HomeShell::lock()
{
    // Locks only an unlocked vault; without a model nothing happens.
    if (AppModel *m = model(); m && m->state() == VaultState::unlocked)
        m->lock();
}

bool HomeShell::inMyWindow(const QObject *object) const
{
    // Popups (menus) and dialogs are windows of their own whose parent chain leads back to
    // the window that holds the shell.
    const QWidget *mine = window();
    // Walks the parent chain from the target up to its top, looking for this shell's window.
    for (const QWidget *w = qobject_cast<const QWidget *>(object); w; w = w->parentWidget())
        if (w == mine)
            return true;
    return false;
}

bool HomeShell::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Any other event passes straight through, as does every event not consumed below.
    if (!isPointerPress(type) && type != QEvent::KeyPress)
        return false;
    AppModel *m = model();
    // Acts only while unlocked and only on widgets in this window or its popups.
    if (!m || m->state() != VaultState::unlocked || !watched->isWidgetType() || !inMyWindow(watched))
        return false;
    if (type == QEvent::KeyPress) {
        if (!isLockShortcut(static_cast<QKeyEvent *>(event)))
            return false;
        m->lock();
        // Consumed, so the focused widget does not also receive Ctrl+L.
        return true;
    }
    // Before the press reaches its target; the target still gets it.
    m->markActivity();
    return false;
}

} // namespace corvane
