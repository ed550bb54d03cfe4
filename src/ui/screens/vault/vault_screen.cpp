#include "ui/screens/vault/vault_screen.h"

#include "core/base/log.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/completion.h"
#include "ui/framework/message_host.h"
#include "ui/framework/overlay_choice.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/plain_scroll.h"
#include "ui/widgets/item_presentation.h"
#include "ui/screens/vault/item_pages.h"
#include "ui/screens/vault/vault_list_view.h"
#include "ui/theme/icons.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/name_confirm_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kFabSize = 56;
constexpr int kFabMargin = 16;

QWidget *verticalDivider(QWidget *parent)
{
    auto *d = new QFrame(parent);
    d->setProperty("divider", true);
    d->setFixedWidth(1);
    return d;
}

void logFailure(const char *what, const std::exception &e)
{
    logLine(std::string("vault screen: ") + what + " failed: " + describeError(e));
}

// The round "+" button that floats over the narrow list.
class FloatingButton final : public QAbstractButton {
public:
    explicit FloatingButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("newItemFab"));
        setFixedSize(kFabSize, kFabSize);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const CorvaneTokens &t = CorvaneContext::tokens(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(2, 1, -2, -3);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::black, 0.18));
        p.drawRoundedRect(r.translated(0, 2), 16, 16);
        QColor fill = t.primary;
        if (isDown())
            fill = QColor::fromRgbF(fill.redF() * 0.88 + t.onPrimary.redF() * 0.12, fill.greenF() * 0.88 + t.onPrimary.greenF() * 0.12,
                                    fill.blueF() * 0.88 + t.onPrimary.blueF() * 0.12);
        else if (underMouse())
            fill = QColor::fromRgbF(fill.redF() * 0.92 + t.onPrimary.redF() * 0.08, fill.greenF() * 0.92 + t.onPrimary.greenF() * 0.08,
                                    fill.blueF() * 0.92 + t.onPrimary.blueF() * 0.08);
        p.setBrush(fill);
        p.drawRoundedRect(r, 16, 16);
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            p.setPen(QPen(t.gold, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 15, 15);
        }
        const int icon = 24;
        p.drawPixmap(QPointF(r.center().x() - icon / 2.0, r.center().y() - icon / 2.0),
                     iconPixmap(QStringLiteral("add"), t.onPrimary, icon, devicePixelRatioF()));
    }
};

// One type in the new-item chooser: its badge and its label.
class TypeChooserRow final : public ChooserRow {
public:
    TypeChooserRow(ItemType type, int inset, QWidget *parent)
        : ChooserRow(categoryLabel(parent, type), inset, kBadge, parent), m_type(type)
    {
    }

protected:
    void paintLead(QPainter &p, const QRect &badge, const CorvaneTokens &t) override
    {
        const QColor color = categoryColor(t, m_type);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(color, CategoryBadge::kTintOpacity));
        p.drawRoundedRect(QRectF(badge), CategoryBadge::kRadius, CategoryBadge::kRadius);
        p.drawPixmap(badge.left() + kBadge / 4, badge.top() + kBadge / 4,
                     iconPixmap(categoryIcon(m_type), color, kBadge / 2, devicePixelRatioF()));
    }

private:
    static constexpr int kBadge = 36;
    ItemType m_type;
};

} // namespace

// ---- ItemMenu ------------------------------------------------------------------------------

ItemMenu::ItemMenu(QWidget *parent) : QMenu(parent)
{
    setObjectName(QStringLiteral("itemMenu"));
}

namespace {
constexpr int kMenuIcon = 18;
constexpr int kMenuInset = 12;
} // namespace

QAction *ItemMenu::addEntry(const QString &value, const QString &iconName, const QString &label, bool danger)
{
    QAction *a = addAction(label);
    a->setData(value);
    a->setProperty("danger", danger);
    a->setProperty("corvane.icon", iconName);
    // Room for the icon, its gap and the label, whatever the style sheet reserves.
    const int needed = kMenuInset + kMenuIcon + 12 + fontMetrics().horizontalAdvance(label) + 28;
    setMinimumWidth(std::max(minimumWidth(), needed));
    return a;
}

QAction *ItemMenu::entry(const QString &value) const
{
    for (QAction *a : actions())
        if (!a->isSeparator() && a->data().toString() == value)
            return a;
    return nullptr;
}

QStringList ItemMenu::values() const
{
    QStringList out;
    for (QAction *a : actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->data().toString());
    return out;
}

void ItemMenu::paintEvent(QPaintEvent *e)
{
    QMenu::paintEvent(e); // the card and the dividers
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal dpr = devicePixelRatioF();
    for (QAction *a : actions()) {
        if (a->isSeparator())
            continue;
        const QRect r = actionGeometry(a);
        if (!r.intersects(e->rect()))
            continue;
        const bool danger = a->property("danger").toBool();
        p.fillRect(r, a == activeAction() ? t.primarySoft : t.surface);
        const QColor iconColor = danger ? t.danger : t.textMuted;
        const int iconX = rtl ? r.right() + 1 - kMenuInset - kMenuIcon : r.left() + kMenuInset;
        p.drawPixmap(iconX, r.top() + (r.height() - kMenuIcon) / 2,
                     iconPixmap(a->property("corvane.icon").toString(), iconColor, kMenuIcon, dpr));
        const int textStart = kMenuInset + kMenuIcon + 12;
        const QRect text = rtl ? QRect(r.left() + kMenuInset, r.top(), r.width() - textStart - kMenuInset, r.height())
                               : QRect(r.left() + textStart, r.top(), r.width() - textStart - kMenuInset, r.height());
        p.setPen(danger ? t.danger : t.text);
        p.drawText(text, (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, fontMetrics().elidedText(a->text(), Qt::ElideRight, text.width()));
    }
}

// ---- NewItemChooser ------------------------------------------------------------------------

NewItemChooser::NewItemChooser(bool dialog, QWidget *parent) : QWidget(parent), m_dialog(dialog)
{
    setObjectName(QStringLiteral("newItemChooser"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, dialog ? 24 : 0, 0, dialog ? 16 : 8);
    outer->setSpacing(0);
    if (dialog) {
        auto *title = new QLabel(AppLocalizations::of(this).newItem(), this);
        title->setTextFormat(Qt::PlainText);
        title->setContentsMargins(24, 0, 24, 12);
        title->setFont(CorvaneContext::theme(this).components.dialogTitle.font());
        setTone(title, "text");
        outer->addWidget(title);
    }
    auto *scroll = new QScrollArea(this);
    setPlainScrolling(scroll);
    auto *rows = new QWidget;
    auto *col = new QVBoxLayout(rows);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (ItemType type : kAllItemTypes) {
        auto *row = new TypeChooserRow(type, dialog ? 24 : 16, rows);
        col->addWidget(row);
        m_rows.push_back(row);
        connect(row, &QAbstractButton::clicked, this, [this, type] {
            if (OverlayHost *host = OverlayHost::of(this))
                host->close(this, int(type));
        });
    }
    scroll->setWidget(rows);
    rows->setAutoFillBackground(false); // setWidget turned it on: the card shows through
    outer->addWidget(scroll, 1);
    setFocusProxy(m_rows.front());
}

QAbstractButton *NewItemChooser::row(ItemType type) const
{
    return m_rows[std::size_t(type)];
}

QSize NewItemChooser::sizeHint() const
{
    const int rows = int(m_rows.size()) * 56;
    return {m_dialog ? 448 : 640, rows + (m_dialog ? 24 + 40 + 16 : 8)};
}

// ---- VaultScreen ---------------------------------------------------------------------------

VaultScreen::VaultScreen(QWidget *parent)
    : QWidget(parent)
    , m_rail(new CategoryRail(this))
    , m_railDivider(verticalDivider(this))
    , m_listColumn(new QWidget(this))
    , m_search(new QLineEdit(m_listColumn))
    , m_searchIcon(new IconView(QStringLiteral("search"), &CorvaneTokens::textMuted, 18, m_search))
    , m_chips(new ChipStrip(m_listColumn))
    , m_trashNote(new QLabel(m_listColumn))
    , m_listStack(new QStackedWidget(m_listColumn))
    , m_list(new VaultListView(AppScope::read(parent).scheduler(), m_listStack))
    , m_model(new VaultListModel(this))
    , m_empty(new QWidget(m_listStack))
    , m_emptyText(new QLabel(m_empty))
    , m_detailDivider(verticalDivider(this))
    , m_detailPane(new QWidget(this))
    , m_placeholder(new IconView(QStringLiteral("shield"), &CorvaneTokens::border, 56, m_detailPane))
    , m_fab(new FloatingButton(this))
{
    setObjectName(QStringLiteral("vaultScreen"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_rail);
    row->addWidget(m_railDivider);
    row->addWidget(m_listColumn);
    row->addWidget(m_detailDivider);
    row->addWidget(m_detailPane, 1);

    // The list column: search, chips (narrow), the trash note, the list or its empty state.
    auto *col = new QVBoxLayout(m_listColumn);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 12, 16, 8);
    m_search->setObjectName(QStringLiteral("vaultSearch"));
    m_search->setClearButtonEnabled(true);
    // Compact, with room for the magnifier in front (the focused outline is 1 px wider).
    m_search->setStyleSheet(QStringLiteral("QLineEdit { padding: 9px 12px 9px 40px; font-size: 15px; }"
                                           "QLineEdit:focus { padding: 8px 11px 8px 39px; }"));
    m_search->installEventFilter(this);
    searchRow->addWidget(m_search);
    col->addLayout(searchRow);
    col->addWidget(m_chips);
    m_trashNote->setTextFormat(Qt::PlainText);
    m_trashNote->setWordWrap(true);
    m_trashNote->setContentsMargins(16, 2, 16, 6);
    TextStyle note;
    note.family = kFamilyBody;
    note.size = 12;
    m_trashNote->setFont(note.font());
    setTone(m_trashNote, "muted");
    col->addWidget(m_trashNote);
    col->addWidget(m_listStack, 1);

    m_list->setVaultModel(m_model);
    m_listStack->addWidget(m_list);
    auto *emptyCol = new QVBoxLayout(m_empty);
    emptyCol->setContentsMargins(24, 24, 24, 24);
    emptyCol->setSpacing(0);
    emptyCol->addStretch(1);
    emptyCol->addWidget(new IconView(QStringLiteral("shield"), &CorvaneTokens::border, 44, m_empty), 0, Qt::AlignHCenter);
    emptyCol->addSpacing(10);
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setObjectName(QStringLiteral("vaultEmptyText"));
    setTone(m_emptyText, "muted");
    emptyCol->addWidget(m_emptyText);
    emptyCol->addStretch(1);
    m_listStack->addWidget(m_empty);

    // The detail pane: the item at the top, centred, at most 720 wide; or the placeholder.
    auto *pane = new QHBoxLayout(m_detailPane);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->addWidget(m_placeholder, 0, Qt::AlignCenter);
    m_detailPane->setMinimumWidth(0);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_filter.search = text;
        rebuildList();
    });
    connect(m_rail->entries(), &FilterEntries::activated, this,
            [this](int i) { chooseFilter(m_rail->entries()->entries()[std::size_t(i)], false); });
    connect(m_chips->chips(), &FilterEntries::activated, this,
            [this](int i) { chooseFilter(m_chips->chips()->entries()[std::size_t(i)], true); });
    connect(m_rail, &CategoryRail::newItemRequested, this, &VaultScreen::newItem);
    connect(m_fab, &QAbstractButton::clicked, this, &VaultScreen::newItem);
    connect(m_list, &VaultListView::openRequested, this, [this](int r) {
        if (const ItemCatalog::Entry *e = m_model->entry(r))
            openItem(e->id);
    });
    connect(m_list, &VaultListView::menuRequested, this, [this](int r, const QPoint &pos) {
        if (const ItemCatalog::Entry *e = m_model->entry(r))
            showItemMenu(e->id, pos);
    });
    connect(m_list, &VaultListView::swipeCopyRequested, this, [this](int r) {
        const ItemCatalog::Entry *e = m_model->entry(r);
        if (!e || m_filter.trash || m_wide)
            return;
        // The password as the model holds it now.
        const AppModel &model = AppScope::read(this);
        const auto it = model.items().constFind(e->id);
        const QString password = it == model.items().constEnd() ? QString() : it->field(QStringLiteral("password"));
        if (!password.isEmpty())
            auto copying = runCopy(QPointer<VaultScreen>(this), password);
    });
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &VaultScreen::restyle);

    m_wide = width() >= kWideFrom;
    applyLayout();
    AppScope::of(this);
    refresh();
}

VaultScreen::~VaultScreen()
{
    // The search text goes with the screen.
    m_search->clear();
}

QString VaultScreen::searchText() const
{
    return m_search->text();
}

QString VaultScreen::userTextOf(const ItemData &item)
{
    for (const char *key : {"username", "email"})
        if (const QString *v = item.fields.find(QString::fromLatin1(key)))
            return *v;
    return {};
}

QString VaultScreen::passwordTextOf(const ItemData &item)
{
    for (const char *key : {"password", "token", "pin"})
        if (const QString *v = item.fields.find(QString::fromLatin1(key)))
            return *v;
    return {};
}

void VaultScreen::refresh()
{
    AppModel &model = AppScope::read(this);
    const AppLocalizations &t = AppLocalizations::of(this);
    m_live = std::make_shared<const ItemCatalog>(model.visibleItems());
    m_trash = std::make_shared<const ItemCatalog>(model.trashedItems());
    // A group that no item carries any more (neither live nor in the trash) is no filter:
    // it would leave an empty list with no visible reason.
    if (m_filter.group && !m_live->hasGroup(*m_filter.group) && !m_trash->hasGroup(*m_filter.group))
        m_filter.group.reset();
    m_counts = countVault(*m_live);

    m_search->setPlaceholderText(t.searchHint());
    m_search->setAccessibleName(t.searchHint());
    m_rail->setTexts(t.tabVault(), t.newItem());
    m_trashNote->setText(t.trashNote());
    m_fab->setToolTip(t.newItem());
    m_fab->setAccessibleName(t.newItem());
    std::array<QString, kAllItemTypes.size()> labels;
    for (ItemType type : kAllItemTypes)
        labels[std::size_t(type)] = categoryLabel(this, type);
    m_model->setTypeLabels(std::move(labels));

    rebuildFilters();
    rebuildList();
    updateDetail();
}

void VaultScreen::rebuildFilters()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    using Kind = FilterEntry::Kind;
    const bool live = !m_filter.trash;

    std::vector<FilterEntry> rail;
    rail.push_back({Kind::all, {}, {}, t.allItems(), m_counts.all, 0, live && !m_filter.type, false});
    rail.push_back({Kind::gap, {}, {}, {}, 0, 8, false, false});
    for (ItemType type : kAllItemTypes)
        rail.push_back({Kind::type, type, {}, categoryLabel(this, type), m_counts.perType[std::size_t(type)], 0,
                        live && m_filter.type == type, false});
    if (!m_counts.railGroups.empty()) {
        rail.push_back({Kind::gap, {}, {}, {}, 0, 8, false, false});
        rail.push_back({Kind::heading, {}, {}, t.groups().toUpper(), 0, 0, false, false});
        for (const auto &[group, count] : m_counts.railGroups)
            rail.push_back({Kind::group, {}, group, group, count, 0, live && m_filter.group == group, m_filter.group == group});
    }
    rail.push_back({Kind::gap, {}, {}, {}, 0, 8, false, false});
    rail.push_back({Kind::trash, {}, {}, t.trash(), int(m_trash->size()), 0, m_filter.trash, false});
    m_rail->entries()->setEntries(std::move(rail));

    std::vector<FilterEntry> chips;
    chips.push_back({Kind::all, {}, {}, t.filterAll(), 0, 0, live && !m_filter.type, false});
    for (ItemType type : kAllItemTypes)
        chips.push_back({Kind::type, type, {}, categoryLabel(this, type), 0, 0, live && m_filter.type == type, false});
    for (const QString &group : m_counts.chipGroups)
        chips.push_back({Kind::group, {}, group, group, 0, 0, live && m_filter.group == group, false});
    chips.push_back({Kind::gap, {}, {}, {}, 0, 0, false, false});
    chips.push_back({Kind::trash, {}, {}, t.trash(), 0, 0, m_filter.trash, false});
    m_chips->chips()->setEntries(std::move(chips));
}

void VaultScreen::rebuildList()
{
    if (!m_live || !m_trash)
        return;
    const AppLocalizations &t = AppLocalizations::of(this);
    const std::shared_ptr<const ItemCatalog> &catalog = m_filter.trash ? m_trash : m_live;
    const std::vector<int> kept = catalog->filter(m_filter);
    VaultRows rows = buildVaultRows(*catalog, kept, m_filter, VaultRowTexts{t.favorites(), t.allItems(), t.noGroup()});
    m_model->setRows(catalog, std::move(rows));
    m_model->setSelectedId(m_wide ? m_selectedId : std::nullopt);
    m_list->setSwipeEnabled(!m_wide && !m_filter.trash);
    m_trashNote->setVisible(m_filter.trash);
    updateEmptyState();
}

void VaultScreen::updateEmptyState()
{
    if (m_model->itemCount() > 0) {
        m_listStack->setCurrentWidget(m_list);
        return;
    }
    const AppLocalizations &t = AppLocalizations::of(this);
    if (m_filter.trash)
        m_emptyText->setText(t.trashEmpty());
    else if (m_live->size() == 0)
        m_emptyText->setText(t.emptyVaultBody());
    else
        m_emptyText->setText(t.emptySearch());
    m_listStack->setCurrentWidget(m_empty);
}

void VaultScreen::updateDetail()
{
    if (!m_wide)
        return;
    const AppModel &model = AppScope::read(this);
    const bool show = m_selectedId && model.items().contains(*m_selectedId);
    if (show) {
        if (!m_detailView) {
            QPointer<VaultScreen> self(this);
            m_detailView = makeItemDetailPane(*m_selectedId, [self] {
                if (!self)
                    return;
                self->m_selectedId.reset();
                self->m_model->setSelectedId(std::nullopt);
                self->updateDetail();
            });
            m_detailView->setParent(m_detailPane);
            m_detailView->setMaximumWidth(kDetailMaxWidth);
            static_cast<QHBoxLayout *>(m_detailPane->layout())->addWidget(m_detailView, 1);
            m_detailView->setProperty("corvane.itemId", *m_selectedId);
        } else if (m_detailView->property("corvane.itemId").toString() != *m_selectedId) {
            showInItemDetailPane(m_detailView, *m_selectedId);
            m_detailView->setProperty("corvane.itemId", *m_selectedId);
        }
        m_placeholder->hide();
        m_detailView->show();
    } else {
        if (m_detailView)
            m_detailView->hide();
        m_placeholder->show();
    }
}

void VaultScreen::applyLayout()
{
    const bool wide = m_wide;
    m_rail->setVisible(wide);
    m_railDivider->setVisible(wide);
    m_detailDivider->setVisible(wide);
    m_detailPane->setVisible(wide);
    m_chips->setVisible(!wide);
    m_fab->setVisible(!wide);
    if (wide) {
        // The list takes 360 while the detail pane keeps as much, down to 280.
        const int rest = width() - CategoryRail::kWidth - 2;
        m_listColumn->setFixedWidth(std::clamp(rest - kListMaxWidth, kListMinWidth, kListMaxWidth));
    } else {
        m_listColumn->setMinimumWidth(0);
        m_listColumn->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    m_list->setSwipeEnabled(!wide && !m_filter.trash);
    m_model->setSelectedId(wide ? m_selectedId : std::nullopt);
    placeFloatingButton();
}

void VaultScreen::placeFloatingButton()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    m_fab->move(rtl ? kFabMargin : width() - kFabMargin - kFabSize, height() - kFabMargin - kFabSize);
    m_fab->raise();
}

void VaultScreen::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    const bool wide = width() >= kWideFrom;
    const bool changed = wide != m_wide;
    m_wide = wide;
    applyLayout();
    if (changed) {
        rebuildList();
        updateDetail();
    }
}

void VaultScreen::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_focusedOnce)
        return;
    m_focusedOnce = true;
    // Once the first layout has given the screen its width (and the root its focus).
    QTimer::singleShot(0, this, [this] {
        if (m_wide && isVisible())
            m_search->setFocus(Qt::OtherFocusReason);
    });
}

void VaultScreen::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange && m_live)
        refresh();
    if (e->type() == QEvent::LayoutDirectionChange)
        placeFloatingButton();
    QWidget::changeEvent(e);
}

bool VaultScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::Resize)
        m_searchIcon->move(layoutDirection() == Qt::RightToLeft ? m_search->width() - 14 - 18 : 14, (m_search->height() - 18) / 2);
    return QWidget::eventFilter(watched, event);
}

void VaultScreen::restyle()
{
    m_list->viewport()->update();
    m_fab->update();
}

// ---- what the controls do ------------------------------------------------------------------

void VaultScreen::chooseFilter(const FilterEntry &entry, bool chip)
{
    using Kind = FilterEntry::Kind;
    VaultFilter &f = m_filter;
    switch (entry.kind) {
    case Kind::all:
        f.type.reset();
        if (!chip)
            f.group.reset(); // the rail's "All items" clears the group too, the chip does not
        f.trash = false;
        break;
    case Kind::type:
        f.type = entry.type;
        f.trash = false;
        break;
    case Kind::group:
        if (f.group == entry.group)
            f.group.reset();
        else
            f.group = entry.group;
        f.trash = false;
        break;
    case Kind::trash:
        f.type.reset();
        f.trash = chip ? !f.trash : true;
        break;
    case Kind::gap:
    case Kind::heading:
        return;
    }
    rebuildFilters();
    rebuildList();
}

void VaultScreen::openItem(const QString &id)
{
    if (m_wide) {
        m_selectedId = id;
        m_model->setSelectedId(m_selectedId);
        updateDetail();
        return;
    }
    if (PageStack *stack = PageStack::of(this))
        auto pushed = stack->push(makeItemDetailPage(id));
}

void VaultScreen::toast(const QString &text)
{
    if (!isMounted(this))
        return;
    if (MessageHost *host = MessageHost::of(this))
        host->showMessage(text);
}

void VaultScreen::newItem()
{
    auto running = runNewItem(QPointer<VaultScreen>(this));
}

void VaultScreen::showItemMenu(const QString &id, const QPoint &globalPos)
{
    auto running = runMenu(QPointer<VaultScreen>(this), id, globalPos);
}

QCoro::Task<void> VaultScreen::runCopy(QPointer<VaultScreen> self, QString text)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    try {
        QCoro::Task<void> copying = model.copySecret(std::move(text));
        co_await std::move(copying);
    } catch (const std::exception &e) {
        logFailure("copy", e);
        co_return;
    }
    if (!self || !isMounted(self))
        co_return;
    self->toast(AppLocalizations::of(self).copied(model.clipboardSeconds()));
}

QCoro::Task<void> VaultScreen::runNewItem(QPointer<VaultScreen> self)
{
    OverlayHost *host = OverlayHost::of(self);
    if (!host)
        co_return;
    const bool dialog = OverlayHost::chooserStyle(self) == PresentStyle::dialog;
    PresentOptions options;
    options.style = dialog ? PresentStyle::dialog : PresentStyle::bottomSheet;
    options.dragHandle = !dialog;
    options.maxWidth = 448;
    options.maxHeightFraction = 0.85;
    QCoro::Task<QVariant> shown = host->present(new NewItemChooser(dialog), options);
    const QVariant chosen = co_await std::move(shown);
    if (!self || !isMounted(self) || !chosen.isValid())
        co_return;
    const auto type = ItemType(chosen.toInt());
    QCoro::Task<void> editing = runEditor(self, makeItemEditPage(type), true);
    co_await std::move(editing);
}

QCoro::Task<void> VaultScreen::runEditor(QPointer<VaultScreen> self, QWidget *page, bool selectSaved)
{
    PageStack *stack = self ? PageStack::of(self) : nullptr;
    if (!stack) {
        delete page;
        co_return;
    }
    QCoro::Task<QVariant> pushed = stack->push(page);
    const QVariant result = co_await std::move(pushed);
    if (!selectSaved || !self || !isMounted(self) || result.typeId() != QMetaType::QString || result.toString().isEmpty())
        co_return;
    self->m_selectedId = result.toString();
    self->m_model->setSelectedId(self->m_wide ? self->m_selectedId : std::nullopt);
    self->updateDetail();
}

QCoro::Task<void> VaultScreen::runConfirmed(QPointer<VaultScreen> self, QString id, bool permanently)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    const auto it = model.items().constFind(id);
    if (it == model.items().constEnd())
        co_return;
    const AppLocalizations &t = AppLocalizations::of(self);
    // The title names the item as the list shows it; the name to type is the item's own
    // (an item without a name needs nothing typed).
    const QString name = it->name;
    const QString title = t.deleteConfirmTitle(itemDisplayName(self, *it));
    QCoro::Task<std::optional<bool>> asking =
        NameConfirmDialog::ask(self, title, permanently ? t.deletePermanentlyBody() : t.deleteConfirmBody(), name,
                               permanently ? t.deletePermanently() : t.deleteAction());
    const std::optional<bool> answer = co_await std::move(asking);
    if (answer != true || !self || !isMounted(self))
        co_return;
    try {
        if (permanently) {
            QCoro::Task<void> purging = model.purgeItem(id);
            co_await std::move(purging);
        } else {
            QCoro::Task<void> deleting = model.deleteItem(id);
            co_await std::move(deleting);
        }
    } catch (const std::exception &e) {
        logFailure(permanently ? "purge" : "delete", e);
        co_return;
    }
    // Purging keeps the selection: the pane then shows its placeholder by itself.
    if (!permanently && self && isMounted(self) && self->m_selectedId == id) {
        self->m_selectedId.reset();
        self->m_model->setSelectedId(std::nullopt);
        self->updateDetail();
    }
}

QCoro::Task<void> VaultScreen::runMenu(QPointer<VaultScreen> self, QString id, QPoint globalPos)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    const auto found = model.items().constFind(id);
    if (found == model.items().constEnd())
        co_return;
    const ItemData item = *found;
    const bool trash = self->m_filter.trash;
    const AppLocalizations &t = AppLocalizations::of(self);

    if (self->m_menu)
        self->m_menu->close();
    auto *menu = new ItemMenu(self);
    if (trash) {
        menu->addEntry(QStringLiteral("restore"), QStringLiteral("restore_from_trash"), t.deleteRestore());
        menu->addEntry(QStringLiteral("purge"), QStringLiteral("delete_forever"), t.deletePermanently(), true);
    } else {
        menu->addEntry(QStringLiteral("open"), QStringLiteral("open_in_new"), t.edit());
        menu->addEntry(QStringLiteral("duplicate"), QStringLiteral("content_copy"), t.duplicate());
        if (!userTextOf(item).isEmpty())
            menu->addEntry(QStringLiteral("copy_user"), QStringLiteral("person"), t.copyUsername());
        if (!passwordTextOf(item).isEmpty())
            menu->addEntry(QStringLiteral("copy_pass"), QStringLiteral("key"), t.copyPassword());
        menu->addEntry(QStringLiteral("favorite"), item.favorite ? QStringLiteral("star-fill") : QStringLiteral("star"),
                       item.favorite ? t.removeFavorite() : t.addFavorite());
        menu->addSeparator();
        menu->addEntry(QStringLiteral("delete"), QStringLiteral("delete"), t.deleteAction(), true);
    }

    // The choice, or nothing when the menu closes without one. A triggered action arrives
    // after aboutToHide, so the empty answer waits for the event loop.
    Completion<QString> chosen;
    QObject::connect(menu, &QMenu::triggered, menu, [chosen](QAction *a) mutable { chosen.complete(a->data().toString()); });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [chosen]() mutable {
        QTimer::singleShot(0, qApp, [chosen]() mutable { chosen.complete(QString()); });
    });
    QObject::connect(menu, &QObject::destroyed, qApp, [chosen]() mutable { chosen.complete(QString()); });
    self->m_menu = menu;
    menu->popup(globalPos);
    const QPointer<ItemMenu> shown(menu); // the menu goes with the screen
    auto waiting = chosen.wait();
    const QString value = co_await waiting;
    if (shown)
        shown->deleteLater();
    if (value.isEmpty() || !self || !isMounted(self))
        co_return;

    if (value == QLatin1String("open")) {
        if (PageStack *stack = PageStack::of(self))
            auto pushed = stack->push(makeItemEditPage(item.type, id));
    } else if (value == QLatin1String("duplicate")) {
        ItemData copy = item.copy();
        copy.name = item.name + QLatin1Char(' ') + t.duplicateSuffix();
        // A new item: it gets its own creation time when it is saved.
        copy.createdAt.reset();
        copy.updatedAt.reset();
        QCoro::Task<void> editing = runEditor(self, makeItemEditPage(item.type, std::nullopt, std::move(copy)), true);
        co_await std::move(editing);
    } else if (value == QLatin1String("copy_user") || value == QLatin1String("copy_pass")) {
        const auto current = model.items().constFind(id);
        if (current == model.items().constEnd())
            co_return;
        const QString text = value == QLatin1String("copy_user") ? userTextOf(*current) : passwordTextOf(*current);
        QCoro::Task<void> copying = runCopy(self, text);
        co_await std::move(copying);
    } else if (value == QLatin1String("favorite")) {
        const auto current = model.items().constFind(id);
        if (current == model.items().constEnd())
            co_return;
        ItemData record = *current;
        record.favorite = !record.favorite;
        try {
            QCoro::Task<QString> saving = model.saveItem(id, std::move(record));
            co_await std::move(saving);
        } catch (const std::exception &e) {
            logFailure("favourite", e);
        }
    } else if (value == QLatin1String("delete") || value == QLatin1String("purge")) {
        QCoro::Task<void> confirming = runConfirmed(self, id, value == QLatin1String("purge"));
        co_await std::move(confirming);
    } else if (value == QLatin1String("restore")) {
        try {
            QCoro::Task<void> restoring = model.restoreItem(id);
            co_await std::move(restoring);
        } catch (const std::exception &e) {
            logFailure("restore", e);
        }
    }
}

} // namespace corvane
