/*
 * Builds the vault screen and keeps its parts in step with the app model. In the wide layout a
 * category rail, the list and a detail pane sit side by side; in the narrow one, filter chips and
 * a floating "+" button appear instead. Two item catalogs, live and trash, and their counts are
 * rebuilt whole by reload, or patched by applyItemChanges when refresh sees only a few changed
 * items. Either way rebuildFilters and rebuildList run, and the rows for the current filter go
 * into VaultListModel. Open, menu and swipe-copy requests from the list are resolved through the
 * model's entries to item ids.
 */
#include "ui/screens/vault/vault_screen.h"

#include "l10n/generated/app_localizations.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/page_stack.h"
#include "ui/screens/vault/item_pages.h"
#include "ui/screens/vault/vault_list_view.h"
#include "ui/theme/icons.h"
#include "ui/widgets/item_presentation.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace corvane {

namespace {

// The button is 56 px square and sits 16 px from the screen's bottom and end edges.
constexpr int kFabSize = 56;
constexpr int kFabMargin = 16;

// A 1 px frame marked for the stylesheet as a divider and exposed to assistive technology as a
// separator.
QWidget *verticalDivider(QWidget *parent)
{
    auto *d = new QFrame(parent);
    d->setProperty("divider", true);
    d->setFixedWidth(1);
    setAccessibleRole(d, QAccessible::Separator);
    return d;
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
    // Painted by hand: a soft shadow, a rounded fill that lightens on hover and press, an optional
    // focus ring and the "+" icon.
    void paintEvent(QPaintEvent *) override
    {
        const CorvaneTokens &t = CorvaneContext::tokens(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The body is inset 2 px at the sides, 1 px on top and 3 px at the bottom, which leaves
        // room for the shadow drawn 2 px lower.
        const QRectF r = QRectF(rect()).adjusted(2, 1, -2, -3);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::black, 0.18));
        p.drawRoundedRect(r.translated(0, 2), 16, 16);
        QColor fill = t.primary;
        // Pressed, the fill is 88 % primary and 12 % on-primary per channel. For example, reds of
        // 0.2 and 1.0 give 0.2 × 0.88 + 1.0 × 0.12 = 0.296. Hover mixes 92 % and 8 %.
        if (isDown())
            fill = QColor::fromRgbF(fill.redF() * 0.88 + t.onPrimary.redF() * 0.12, fill.greenF() * 0.88 + t.onPrimary.greenF() * 0.12,
                                    fill.blueF() * 0.88 + t.onPrimary.blueF() * 0.12);
        else if (underMouse())
            fill = QColor::fromRgbF(fill.redF() * 0.92 + t.onPrimary.redF() * 0.08, fill.greenF() * 0.92 + t.onPrimary.greenF() * 0.08,
                                    fill.blueF() * 0.92 + t.onPrimary.blueF() * 0.08);
        p.setBrush(fill);
        p.drawRoundedRect(r, 16, 16);
        // The ring shows only after keyboard focus changes in the window, not after a click.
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

} // namespace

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
    // The background is filled from the palette's window role, so gaps between children show the
    // theme colour.
    setObjectName(QStringLiteral("vaultScreen"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    // The left-to-right order is rail, divider, list column, divider, detail pane. Only the detail
    // pane has a stretch factor, so it takes the spare width.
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
    // The filter watches the search field for the Down key and for resizes, which reposition the
    // magnifier icon.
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
    setTone(m_trashNote, Tone::muted);
    col->addWidget(m_trashNote);
    col->addWidget(m_listStack, 1);

    // The model is set before the list is placed in the stack, so its accessibility connections
    // exist before the first reload fills it.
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
    setTone(m_emptyText, Tone::muted);
    emptyCol->addWidget(m_emptyText);
    emptyCol->addStretch(1);
    m_listStack->addWidget(m_empty);

    // The detail pane: the item at the top, centred, at most 720 wide; or the placeholder.
    auto *pane = new QHBoxLayout(m_detailPane);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->addWidget(m_placeholder, 0, Qt::AlignCenter);
    m_detailPane->setMinimumWidth(0);

    // Each edit of the search text rebuilds the whole list through setRows.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_filter.search = text;
        rebuildList();
    });
    // The activated index selects from the entries of the same strip, so rail and chip indices
    // never mix.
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
    // Trash and the wide layout are checked again here, since either can change between the
    // swipe's start and its release.
    connect(m_list, &VaultListView::swipeCopyRequested, this, [this](int r) {
        const ItemCatalog::Entry *e = m_model->entry(r);
        if (!e || m_filter.trash || m_wide)
            return;
        // The password as the model holds it now.
        const AppModel &model = AppScope::read(this);
        const auto it = model.items().constFind(e->id);
        // The password is read from the app model's current item, not from the catalog entry the
        // row points at. An item without one copies nothing.
        const QString password = it == model.items().constEnd() ? QString() : it->field(QStringLiteral("password"));
        if (!password.isEmpty())
            auto copying = runCopy(QPointer<VaultScreen>(this), password);
    });
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &VaultScreen::restyle);

    // resizeEvent corrects this whenever the width crosses kWideFrom.
    m_wide = width() >= kWideFrom;
    applyLayout();
    AppScope::of(this);
    // Builds the catalogs, texts, filters and list for the first time.
    reload();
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
    // Returns the first of these fields the item has, even if it is empty. An item with only an
    // email returns the email.
    for (const char *key : {"username", "email"})
        if (const QString *v = item.fields.find(QString::fromLatin1(key)))
            return *v;
    return {};
}

QString VaultScreen::passwordTextOf(const ItemData &item)
{
    // Same order rule: password first, then token, then pin.
    for (const char *key : {"password", "token", "pin"})
        if (const QString *v = item.fields.find(QString::fromLatin1(key)))
            return *v;
    return {};
}

void VaultScreen::refresh()
{
    const AppModel &model = AppScope::read(this);
    const ModelChange &change = model.lastChange();
    // Beyond a handful of items a rebuild costs no more than changing them one by one.
    constexpr std::size_t kInPlaceAtMost = 64;
    // A full reload is needed when the change covers everything, when there are no catalogs yet,
    // when there is no document, or when more than 64 items changed.
    if (change.everything || !m_live || !model.document() || change.items.size() > kInPlaceAtMost) {
        reload();
        return;
    }
    // The ids are copied out of the model's change record before the catalogs are touched.
    const std::vector<QString> ids = change.items;
    applyItemChanges(ids);
}

void VaultScreen::reload()
{
    AppModel &model = AppScope::read(this);
    const AppLocalizations &t = AppLocalizations::of(this);
    // Both catalogs are rebuilt from the model: false gives the live items, true those in the
    // trash.
    m_live = std::make_shared<ItemCatalog>(model, false);
    m_trash = std::make_shared<ItemCatalog>(model, true);
    m_counts = countVault(*m_live);
    m_trashCounts = countVault(*m_trash);
    // This must run after the new counts exist, since it checks them for the chosen group.
    dropVanishedGroupFilter();

    m_search->setPlaceholderText(t.searchHint());
    m_search->setAccessibleName(t.searchHint());
    // The field's own clear button shows only an icon (and no tooltip of its own).
    for (QToolButton *clear : m_search->findChildren<QToolButton *>())
        clear->setAccessibleName(t.searchClear());
    m_rail->setTexts(t.tabVault(), t.newItem());
    m_chips->chips()->setAccessibleName(t.tabVault());
    m_trashNote->setText(t.trashNote());
    m_fab->setToolTip(t.newItem());
    m_fab->setAccessibleName(t.newItem());
    // Labels are indexed by item type, so the model can name a type without asking the
    // localisation itself.
    std::array<QString, kAllItemTypes.size()> labels;
    for (ItemType type : kAllItemTypes)
        labels[std::size_t(type)] = categoryLabel(this, type);
    m_model->setTypeLabels(std::move(labels));

    // Filters come before the list because the list reads the filter. The detail pane comes last
    // because it follows the selection.
    rebuildFilters();
    rebuildList();
    updateDetail();
}

void VaultScreen::applyItemChanges(const std::vector<QString> &ids)
{
    const AppModel &model = AppScope::read(this);
    // The records replaced or removed: the rows on screen still point at them until the list
    // has taken its new rows.
    std::vector<ItemCatalog::EntryPtr> gone;
    // Counts move with the entry. An item moving to the trash loses 1 from the live counts (found
    // before, gone after) and gains 1 in the trash counts (absent before, found after).
    const auto apply = [&gone](ItemCatalog &catalog, VaultCounts &counts, const QString &id, const ItemData *item) {
        if (const ItemCatalog::Entry *before = catalog.find(id))
            adjustCounts(counts, *before, -1);
        gone.push_back(catalog.apply(id, item));
        if (const ItemCatalog::Entry *after = catalog.find(id))
            adjustCounts(counts, *after, 1);
    };
    for (const QString &id : ids) {
        // As the model's own lists tell: an item without an entry is live.
        const auto it = model.items().constFind(id);
        // An id the model no longer has is removed from both catalogs.
        const ItemData *item = it == model.items().constEnd() ? nullptr : &*it;
        // The document is dereferenced unchecked; refresh reloads instead of coming here when
        // there is none.
        const VaultEntry *entry = model.document()->entries.find(id);
        const bool trashed = entry && entry->deleted;
        apply(*m_live, m_counts, id, item && !trashed ? item : nullptr);
        apply(*m_trash, m_trashCounts, id, item && trashed ? item : nullptr);
    }
    dropVanishedGroupFilter();
    rebuildFilters();
    std::vector<const ItemCatalog::Entry *> replaced;
    // Only entries that were actually replaced or removed are passed on; null handles are skipped.
    for (const ItemCatalog::EntryPtr &e : gone)
        if (e)
            replaced.push_back(e.get());
    // The old entries stay alive in gone until the list model has taken the new rows built over
    // them.
    rebuildList(&ids, &replaced);
    updateDetail();
}

void VaultScreen::dropVanishedGroupFilter()
{
    // A group that no item carries any more (neither live nor in the trash) is no filter:
    // it would leave an empty list with no visible reason.
    if (!m_filter.group)
        return;
    const auto carries = [this](const VaultCounts &c) {
        // railGroups pairs each group with its count, so only the names are compared.
        return std::any_of(c.railGroups.begin(), c.railGroups.end(), [this](const auto &g) { return g.first == *m_filter.group; });
    };
    if (!carries(m_counts) && !carries(m_trashCounts))
        m_filter.group.reset();
}

void VaultScreen::rebuildFilters()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    using Kind = FilterEntry::Kind;
    // In the trash no type, group or all entry is marked, only the trash entry.
    const bool live = !m_filter.trash;

    std::vector<FilterEntry> rail;
    rail.push_back({Kind::all, {}, {}, t.allItems(), m_counts.all, 0, live && !m_filter.type, false});
    rail.push_back({Kind::gap, {}, {}, {}, 0, 8, false, false});
    for (ItemType type : kAllItemTypes)
        rail.push_back({Kind::type, type, {}, categoryLabel(this, type), m_counts.perType[std::size_t(type)], 0,
                        live && m_filter.type == type, false});
    // The groups block, with its gap and heading, appears only when live items carry at least one
    // group.
    if (!m_counts.railGroups.empty()) {
        rail.push_back({Kind::gap, {}, {}, {}, 0, 8, false, false});
        rail.push_back({Kind::heading, {}, {}, t.groups().toUpper(), 0, 0, false, false});
        for (const auto &[group, count] : m_counts.railGroups)
            rail.push_back({Kind::group, {}, group, group, count, 0, live && m_filter.group == group, m_filter.group == group});
    }
    rail.push_back({Kind::gap, {}, {}, {}, 0, 8, false, false});
    rail.push_back({Kind::trash, {}, {}, t.trash(), int(m_trash->size()), 0, m_filter.trash, false});
    m_rail->entries()->setEntries(std::move(rail));

    // Chips carry no counts (0) and list chipGroups, which can differ from the rail's groups.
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

void VaultScreen::rebuildList(const std::vector<QString> *changed, const std::vector<const ItemCatalog::Entry *> *replaced)
{
    // Nothing to list before the first reload has built the catalogs.
    if (!m_live || !m_trash)
        return;
    const AppLocalizations &t = AppLocalizations::of(this);
    const std::shared_ptr<ItemCatalog> &catalog = m_filter.trash ? m_trash : m_live;
    const std::vector<int> kept = catalog->filter(m_filter);
    VaultRows rows = buildVaultRows(*catalog, kept, m_filter, VaultRowTexts{t.favorites(), t.allItems(), t.noGroup()});
    // The incremental path is taken only when both the changed ids and the replaced entries are
    // given; otherwise the rows are replaced whole.
    if (changed && replaced)
        m_model->applyRows(catalog, std::move(rows), *changed, *replaced);
    else
        m_model->setRows(catalog, std::move(rows));
    // The narrow layout has no detail pane, so no row is highlighted there.
    m_model->setSelectedId(m_wide ? m_selectedId : std::nullopt);
    m_list->setSwipeEnabled(!m_wide && !m_filter.trash);
    m_trashNote->setVisible(m_filter.trash);
    // The list is named after what it lists: the chosen filters, as the rail and chips mark them.
    QStringList listed;
    if (m_filter.trash)
        listed << t.trash();
    else if (m_filter.type)
        listed << categoryLabel(this, *m_filter.type);
    if (m_filter.group)
        listed << *m_filter.group;
    // For example, a type "Logins" with group "Work" gives "Logins · Work", the trash with a group
    // gives "Trash · Work", and no choice gives the all-items label.
    m_list->setAccessibleName(listed.isEmpty() ? t.allItems() : listed.join(QStringLiteral(" · ")));
    updateEmptyState();
}

void VaultScreen::updateEmptyState()
{
    // Counts item rows only, so a list of nothing but headers still counts as empty.
    if (m_model->itemCount() > 0) {
        m_listStack->setCurrentWidget(m_list);
        return;
    }
    const AppLocalizations &t = AppLocalizations::of(this);
    // The message depends on the cause: an empty trash, a vault with no live items, or a filter or
    // search that matched nothing.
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
    // The narrow layout shows no detail pane, so nothing is done there.
    if (!m_wide)
        return;
    const AppModel &model = AppScope::read(this);
    // Shown only while the selected item still exists in the model, so a deleted item falls back
    // to the placeholder.
    const bool show = m_selectedId && model.items().contains(*m_selectedId);
    if (show) {
        if (!m_detailView) {
            QPointer<VaultScreen> self(this);
            // The close callback holds a QPointer, so it does nothing if the screen is gone by the
            // time the pane closes.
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
            // The property records which item the pane shows, so later calls reload it only when
            // the selection has moved.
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
        // Whatever the detail pane does not need at its widest goes to the list, bounded by the
        // list's minimum and maximum. A narrow screen pins the list at its minimum and squeezes
        // the pane.
        m_listColumn->setFixedWidth(std::clamp(rest - kListMaxWidth, kListMinWidth, kListMaxWidth));
    } else {
        // The narrow layout removes the fixed width, so the list column can fill the screen.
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
    // Bottom-end corner: right in left-to-right layouts, left in right-to-left ones, 16 px from
    // both edges.
    m_fab->move(rtl ? kFabMargin : width() - kFabMargin - kFabSize, height() - kFabMargin - kFabSize);
    // Raised above the list, which otherwise paints over the button that floats on it.
    m_fab->raise();
}

void VaultScreen::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    const bool wide = width() >= kWideFrom;
    const bool changed = wide != m_wide;
    m_wide = wide;
    // Runs on every resize, since the wide list width depends on the screen's width.
    applyLayout();
    // Rows and the detail pane are rebuilt only when the width crosses kWideFrom. Selection and
    // swiping depend on the layout.
    if (changed) {
        rebuildList();
        updateDetail();
    }
}

void VaultScreen::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Search gets focus only on the first show, not each time the screen reappears.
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
    // Reloads only once catalogs exist, so a language change during construction does nothing
    // here.
    if (e->type() == QEvent::LanguageChange && m_live)
        reload();
    if (e->type() == QEvent::LayoutDirectionChange)
        placeFloatingButton();
    QWidget::changeEvent(e);
}

bool VaultScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Down in the search field goes on into the results, to the first item.
    if (watched == m_search && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down
        && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier && m_listStack->currentWidget() == m_list) {
        // Skips header rows to the first item row. Returning true keeps Down from reaching the
        // field.
        for (int r = 0; r < m_model->rowCount(); ++r) {
            if (m_model->entry(r)) {
                m_list->setCurrentIndex(m_model->index(r));
                m_list->scrollTo(m_model->index(r));
                m_list->setFocus(Qt::TabFocusReason);
                // Marks the move as a keyboard move, so the delegate draws the gold focus ring on
                // the row.
                window()->setAttribute(Qt::WA_KeyboardFocusChange);
                return true;
            }
        }
    }
    if (watched == m_search && event->type() == QEvent::Resize)
        m_searchIcon->move(layoutDirection() == Qt::RightToLeft ? m_search->width() - 14 - 18 : 14, (m_search->height() - 18) / 2);
    return QWidget::eventFilter(watched, event);
}

void VaultScreen::restyle()
{
    // The list and the button paint themselves from tokens, so a repaint is enough for a theme
    // change.
    m_list->viewport()->update();
    m_fab->update();
}

} // namespace corvane
