/*
 * Builds and fills the read-only view of one vault item. The constructor lays out a scrolling
 * column: a header with badge, name, subtitle, star, edit and close; a card of field rows; the
 * delete or trash actions; and a creation date. It then wires the buttons. Nothing is read from
 * the model until attach finds an app scope; from then on refresh reads the item again, decides
 * whether it is shown and in the trash, and either updates the existing rows or rebuilds them.
 * wantedRows describes which rows should exist, so updateRowsInPlace can compare it with m_rows
 * and keep revealed rows alive when only values changed.
 */
#include "ui/screens/vault/item_detail.h"

#include "core/app_model.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/plain_scroll.h"
#include "ui/screens/vault/detail_parts.h"
#include "ui/screens/vault/seed_phrase_row.h"
#include "ui/screens/vault/ssh_command.h"
#include "ui/screens/vault/totp_code_row.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/item_presentation.h"
#include "ui/widgets/secret_row.h"
#include "ui/widgets/wrap_label.h"

#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace corvane {

using item_detail::kActionIconSize;
using item_detail::plainLabel;

namespace {

// Icon size of the star, edit and close buttons in the header; the actions below the card use
// kActionIconSize instead.
constexpr int kHeaderIconSize = 22;

// A one-pixel line whose look comes from the style sheet's "divider" property; screen readers
// announce it as a separator.
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    setAccessibleRole(line, QAccessible::Separator);
    return line;
}

// A divider indented 16 on both sides, as a row of the card.
QWidget *indentedDivider(QWidget *parent)
{
    auto *holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("detailDivider"));
    auto *l = new QHBoxLayout(holder);
    l->setContentsMargins(16, 0, 16, 0);
    l->addWidget(divider(holder));
    return holder;
}

// The creation date in the language's short numeric form, with the year in full.
QString shortDate(const QString &localeName, Timestamp when)
{
    // Patterns with a two-digit year such as "M/d/yy" become "M/d/yyyy"; a pattern that already
    // holds "yyyy" is left alone, because replacing "yy" inside it would give eight y's.
    const QLocale locale(localeName);
    QString pattern = locale.dateFormat(QLocale::ShortFormat);
    if (!pattern.contains(QStringLiteral("yyyy")))
        pattern.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    // Timestamp is a chrono time point, turned into milliseconds since the epoch for QDateTime;
    // only the date part is formatted.
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return locale.toString(QDateTime::fromMSecsSinceEpoch(ms).date(), pattern);
}

} // namespace

// ---- ItemDetailView -------------------------------------------------------------------------

ItemDetailView::ItemDetailView(QString itemId, bool embedded, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , m_itemId(std::move(itemId))
    , m_embedded(embedded)
    , m_onClose(std::move(onClose))
    , m_content(new QWidget)
    , m_badge(new CategoryBadge(ItemType::secureNote, kBadgeSize, m_content))
    , m_name(new WrapLabel(m_content))
    , m_subtitle(new WrapLabel(m_content))
    , m_favorite(new QToolButton(m_content))
    , m_edit(new QToolButton(m_content))
    , m_close(new QToolButton(m_content))
    , m_card(new QFrame(m_content))
    , m_cardLayout(new QVBoxLayout(m_card))
    , m_trashActions(new QWidget(m_content))
    , m_delete(new QPushButton(m_content))
    , m_restore(new QPushButton(m_trashActions))
    , m_purge(new QPushButton(m_trashActions))
    , m_addedOn(plainLabel(m_content))
{
    // The widget holds only a scroll area without margins; m_content, made without a parent,
    // becomes the scroll area's widget, and every header, card and action widget lives inside it.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    setPlainScrolling(scroll);
    // Tab goes from the list straight to the pane's buttons: the area itself draws no focus,
    // and a control reached by Tab is scrolled into view anyway.
    scroll->setFocusPolicy(Qt::NoFocus);
    m_content->setAutoFillBackground(false);
    scroll->setWidget(m_content);
    outer->addWidget(scroll);

    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(m_badge, 0, Qt::AlignVCenter);
    header->addSpacing(14);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    // An imported name without spaces (a long host) breaks inside the word: the buttons beside
    // it and the rows' buttons below stay in the pane.
    m_name->setObjectName(QStringLiteral("detailName"));
    // The item's name titles the pane (and the page, whose bar has only the way back).
    setAccessibleRole(m_name, QAccessible::Heading);
    titles->addWidget(m_name);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    header->addSpacing(8);
    // The titles layout took stretch factor 1, so these three buttons keep their size and a long
    // name wraps instead of pushing them out.
    for (QToolButton *b : {m_favorite, m_edit, m_close})
        header->addWidget(b, 0, Qt::AlignVCenter);
    m_favorite->setObjectName(QStringLiteral("detailFavorite"));
    m_edit->setObjectName(QStringLiteral("detailEdit"));
    m_close->setObjectName(QStringLiteral("detailClose"));
    m_close->setVisible(m_embedded);
    // The star is a toggle: checked while the item is a favourite.
    m_favorite->setCheckable(true);
    column->addLayout(header);

    column->addSpacing(20);
    m_card->setProperty("card", true);
    m_card->setObjectName(QStringLiteral("detailCard"));
    setAccessibleRole(m_card, QAccessible::Grouping); // a panel of rows, not a window's frame
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(0);
    column->addWidget(m_card);

    column->addSpacing(16);
    // The delete button is shown outside the trash, while restore and purge sit together in
    // m_trashActions, shown only inside it (refresh switches them).
    m_delete->setProperty("variant", "text");
    setTone(m_delete, Tone::danger);
    m_delete->setObjectName(QStringLiteral("detailDelete"));
    column->addWidget(m_delete, 0, Qt::AlignLeft);
    auto *trashRow = new QHBoxLayout(m_trashActions);
    trashRow->setContentsMargins(0, 0, 0, 0);
    trashRow->setSpacing(12);
    m_restore->setObjectName(QStringLiteral("detailRestore"));
    m_purge->setObjectName(QStringLiteral("detailPurge"));
    m_purge->setProperty("variant", "outlined");
    trashRow->addWidget(m_restore);
    trashRow->addWidget(m_purge);
    trashRow->addStretch(1);
    column->addWidget(m_trashActions);

    column->addSpacing(8);
    m_addedOn->setObjectName(QStringLiteral("detailAddedOn"));
    column->addWidget(m_addedOn);
    column->addStretch(1);

    // A click, Space or a reader's toggle action all turn the star.
    connect(m_favorite, &QToolButton::toggled, this, [this](bool on) {
        // The item is looked up again because the view keeps no copy. If it is gone, or the star
        // already matches the model, nothing happens: this is the case when refresh's own
        // setChecked fires the signal.
        const AppModel &model = AppScope::read(this);
        const auto it = model.items().constFind(m_itemId);
        if (it == model.items().constEnd() || it->favorite == on)
            return;
        // The star shows the model's flag: it turns once the model has saved the change.
        {
            // Blocking signals keeps this reset from re-entering the lambda. For example, a click
            // on an unstarred item gives on = true: the star goes back to unchecked,
            // toggleFavorite asks the model to flip the flag, and the next refresh checks it.
            const QSignalBlocker quiet(m_favorite);
            m_favorite->setChecked(it->favorite);
        }
        toggleFavorite();
    });
    connect(m_edit, &QToolButton::clicked, this, &ItemDetailView::edit);
    // m_onClose may be empty (the constructor's default), so it is tested before the call.
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    // The actions are coroutines: each click starts one and the handler returns without waiting
    // for it to finish.
    connect(m_delete, &QPushButton::clicked, this, [this] { moveToTrash(); });
    connect(m_purge, &QPushButton::clicked, this, [this] { purge(); });
    connect(m_restore, &QPushButton::clicked, this, [this] { restore(); });
    // With no theme controller above the view yet, no connection is made here; changeEvent's
    // StyleChange branch restyles the view once one is found.
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &ItemDetailView::restyle);

    // restyle runs before attach, so fonts and icons are set even when no model is found yet and
    // the content stays unfilled; its refresh is skipped because m_shown is still false.
    restyle();
    attach();
}

ItemDetailView::~ItemDetailView() = default;

void ItemDetailView::attach()
{
    // Runs its body once: m_attached stays true afterwards. Without an AppScope above the view it
    // returns and is tried again on the next ParentChange or Show.
    if (m_attached || !AppScope::find(this))
        return;
    m_attached = true;
    AppScope::of(this);
    refresh();
}

bool ItemDetailView::event(QEvent *e)
{
    // Either event can be the first moment the view sits under the app scope: being reparented
    // into a page, or being shown after construction.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
        attach();
    return QWidget::event(e);
}

void ItemDetailView::setItemId(const QString &itemId)
{
    // Setting the same id again is a no-op, so rows the user revealed stay revealed.
    if (itemId == m_itemId)
        return;
    // Nothing of the item shown before carries over: every row of the new one starts masked.
    clearRows();
    m_itemId = itemId;
    // With m_rows empty, updateRowsInPlace fails its first check and refresh builds fresh rows,
    // even when the new item has the same fields as the old one.
    refresh();
}

void ItemDetailView::refresh()
{
    // Before attach there is no model to read; attach calls refresh itself once it succeeds.
    if (!m_attached)
        return;
    const AppModel &model = AppScope::read(this);
    const auto it = model.items().constFind(m_itemId);
    // Content is shown only while the vault is unlocked and the item exists; otherwise the rows
    // are destroyed, so locking the vault removes every revealed value.
    m_shown = model.state() == VaultState::unlocked && it != model.items().constEnd();
    m_content->setVisible(m_shown);
    if (!m_shown) {
        clearRows();
        m_inTrash = false;
        return;
    }
    const ItemData &item = it.value();
    const AppLocalizations &t = AppLocalizations::of(this);
    const std::optional<VaultDocument> &doc = model.document();
    // The trash flag comes from the document's entry, not from ItemData; with no document or no
    // entry the item counts as not deleted.
    const VaultEntry *entry = doc ? doc->entries.find(m_itemId) : nullptr;
    m_inTrash = entry && entry->deleted;

    // Without an account the subtitle says the vault is local; with one, localOnly also keeps that
    // local text.
    QString sync = t.syncStatusLocal();
    if (doc && doc->accountEmail) {
        switch (model.syncStatus()) {
        case SyncStatus::synced:
            sync = t.syncStatusSynced();
            break;
        case SyncStatus::pending:
            sync = t.syncStatusPending();
            break;
        case SyncStatus::error:
            sync = t.syncError();
            break;
        case SyncStatus::localOnly:
            break;
        }
    }
    m_badge->setType(item.type);
    m_name->setText(itemDisplayName(this, item));
    m_subtitle->setText(categoryLabel(this, item.type) + QStringLiteral(" · ") + sync);

    // Saving an item takes it out of the trash, so the star is not offered there: it would
    // restore the item as a side effect.
    m_favorite->setVisible(!m_inTrash);
    m_favorite->setChecked(item.favorite);
    const CorvaneTokens &tokens = CorvaneContext::tokens(this);
    // The star's icon and colour depend on the favourite flag, so they are set here; restyle
    // reaches them through refresh.
    setButtonIcon(m_favorite, item.favorite ? QStringLiteral("star-fill") : QStringLiteral("star"),
                  item.favorite ? tokens.gold : tokens.textMuted, kHeaderIconSize);
    m_edit->setVisible(!m_inTrash);
    // Icon buttons: the tooltip names them.
    for (const auto &[button, text] : {std::pair{m_favorite, t.fieldFavorite()}, std::pair{m_edit, t.edit()}, std::pair{m_close, t.close()}}) {
        button->setToolTip(text);
        button->setAccessibleName(text);
    }

    // When the same rows are wanted, they are updated in place so revealed values stay revealed;
    // any change in which rows exist rebuilds them all, masked.
    if (!updateRowsInPlace(item))
        rebuildRows(item);

    m_delete->setVisible(!m_inTrash);
    m_delete->setText(t.deleteAction());
    m_trashActions->setVisible(m_inTrash);
    m_restore->setText(t.deleteRestore());
    m_purge->setText(t.deletePermanently());

    // Items without a creation time show no date line.
    m_addedOn->setVisible(item.createdAt.has_value());
    if (item.createdAt)
        m_addedOn->setText(t.addedOn(shortDate(t.canonicalLocale(), *item.createdAt)));
}

std::vector<std::pair<QString, QString>> ItemDetailView::wantedRows(const ItemData &item) const
{
    const AppLocalizations &t = AppLocalizations::of(this);
    std::vector<std::pair<QString, QString>> out;
    for (const FieldSpec &fieldSpec : fieldSpecs(item.type)) {
        const QString key = QString::fromLatin1(fieldSpec.key);
        if (!item.field(key).isEmpty())
            out.emplace_back(key, fieldLabel(this, key));
    }
    if (item.type == ItemType::sshServer && !item.field(QStringLiteral("host")).isEmpty()) {
        const QString command = t.fieldCommand();
        if (!item.field(QStringLiteral("host_local")).isEmpty())
            out.emplace_back(QString(), command + QStringLiteral(" · ") + t.fieldHostLocal());
        if (!item.field(QStringLiteral("host_external")).isEmpty())
            out.emplace_back(QString(), command + QStringLiteral(" · ") + t.fieldHostExternal());
        out.emplace_back(QString(), command);
    }
    return out;
}

namespace {

// The host a command row connects to: "host_local", "host_external" or the host field.
std::optional<QString> commandHost(const ItemData &item, std::size_t commandIndex, std::size_t commandCount)
{
    // Command rows map in order onto the filled hosts, host_local before host_external. The last
    // row, and any index past the list, gets nullopt. With both hosts filled and three rows: 0
    // gives host_local, 1 gives host_external, 2 gives nullopt.
    std::vector<QString> hosts;
    if (!item.field(QStringLiteral("host_local")).isEmpty())
        hosts.push_back(item.field(QStringLiteral("host_local")));
    if (!item.field(QStringLiteral("host_external")).isEmpty())
        hosts.push_back(item.field(QStringLiteral("host_external")));
    if (commandIndex + 1 == commandCount || commandIndex >= hosts.size())
        return std::nullopt;
    return hosts[commandIndex];
}

} // namespace

bool ItemDetailView::updateRowsInPlace(const ItemData &item)
{
    const auto wanted = wantedRows(item);
    // An empty m_rows also forces a rebuild, since there is nothing to update; setItemId relies on
    // this.
    if (wanted.size() != m_rows.size() || m_rows.empty())
        return false;
    // Field rows match by key; command rows, whose keys are all empty, match by label, which tells
    // local, external and plain commands apart. A field row's changed label does not force a
    // rebuild; it is set below.
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (wanted[i].first != m_rows[i].key || (wanted[i].first.isEmpty() && wanted[i].second != m_rows[i].label))
            return false;
    // Counting the command rows lets commandHost recognise the last one, the same way rebuildRows
    // did.
    const std::size_t commands = std::size_t(std::count_if(m_rows.begin(), m_rows.end(), [](const RowSlot &s) { return s.key.isEmpty(); }));
    std::size_t commandIndex = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        RowSlot &slot = m_rows[i];
        if (slot.key.isEmpty()) {
            // These casts rely on rebuildRows having made a SecretRow for command rows and for
            // every key other than totp and seed_phrase.
            static_cast<SecretRow *>(slot.row)->setValue(sshCommand(item, commandHost(item, commandIndex++, commands)));
        } else if (slot.key == QLatin1String("totp")) {
            // TOTP and seed phrase rows take only the new value; their labels are their own.
            static_cast<item_detail::TotpCodeRow *>(slot.row)->setSecret(item.field(slot.key));
        } else if (slot.key == QLatin1String("seed_phrase")) {
            static_cast<item_detail::SeedPhraseRow *>(slot.row)->setPhrase(item.field(slot.key));
        } else {
            auto *row = static_cast<SecretRow *>(slot.row);
            row->setLabel(wanted[i].second);
            row->setValue(item.field(slot.key));
        }
    }
    return true;
}

void ItemDetailView::rebuildRows(const ItemData &item)
{
    clearRows();
    const auto wanted = wantedRows(item);
    const std::span<const FieldSpec> typeFields = fieldSpecs(item.type);
    // A divider goes before each shown row whose field is not the type's first. With fields
    // username, password and url and username empty, the card reads divider, password, divider,
    // url, and m_startsWithDivider becomes true.
    m_startsWithDivider = false;
    bool first = true;
    for (std::size_t place = 0; place < typeFields.size(); ++place) {
        const FieldSpec &fieldSpec = typeFields[place];
        const QString key = QString::fromLatin1(fieldSpec.key);
        const QString value = item.field(key);
        if (value.isEmpty())
            continue;
        if (place != 0) {
            m_cardLayout->addWidget(indentedDivider(m_card));
            if (first)
                m_startsWithDivider = true;
        }
        first = false;
        QWidget *row = nullptr;
        if (key == QLatin1String("totp"))
            row = new item_detail::TotpCodeRow(value, m_card);
        else if (key == QLatin1String("seed_phrase"))
            row = new item_detail::SeedPhraseRow(value, m_card);
        else
            row = new SecretRow(fieldLabel(this, key), value, fieldSpec.secret, fieldSpec.monospace, fieldSpec.multiline, m_card);
        m_cardLayout->addWidget(row);
        // Field slots keep an empty label; only command slots compare labels in updateRowsInPlace.
        m_rows.push_back({key, QString(), row});
    }
    // Command rows are taken from wantedRows, so their labels and order match what
    // updateRowsInPlace later checks.
    std::vector<std::pair<QString, QString>> commands;
    for (const auto &w : wanted)
        if (w.first.isEmpty())
            commands.push_back(w);
    if (!commands.empty()) {
        m_cardLayout->addWidget(indentedDivider(m_card));
        for (std::size_t i = 0; i < commands.size(); ++i) {
            // Command rows are never masked, always monospaced and single-line.
            auto *row = new SecretRow(commands[i].second, sshCommand(item, commandHost(item, i, commands.size())), false,
                                      true, false, m_card);
            row->setObjectName(QStringLiteral("detailCommand"));
            m_cardLayout->addWidget(row);
            m_rows.push_back({QString(), commands[i].second, row});
        }
    }
    // An item with no filled field and no command hides the card instead of showing an empty
    // frame.
    m_card->setVisible(!m_rows.empty());

    // New rows join the window's focus chain at its end, after the actions below them: Tab
    // is to go through the header's buttons, the rows' controls and the actions in the order
    // they are shown.
    QList<QWidget *> order{m_favorite, m_edit, m_close};
    for (const RowSlot &slot : m_rows) {
        // Each row and then each of its tab-focusable descendants is appended, so Tab visits the
        // card top to bottom.
        if (slot.row->focusPolicy() & Qt::TabFocus)
            order.append(slot.row);
        for (QWidget *w : slot.row->findChildren<QWidget *>())
            if (w->focusPolicy() & Qt::TabFocus)
                order.append(w);
    }
    // setTabOrder is applied to each neighbouring pair, chaining the whole list into one path from
    // the star to purge.
    order << m_delete << m_restore << m_purge;
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void ItemDetailView::clearRows()
{
    // m_rows is emptied first so no slot keeps pointing at a widget that is about to be deleted.
    m_rows.clear();
    m_startsWithDivider = false;
    while (QLayoutItem *item = m_cardLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide(); // masks what it showed at once
            // deleteLater frees the widget only once control returns to the event loop, so code
            // still running with it on the stack does not use a freed object.
            w->deleteLater();
        }
        // Deleting the layout item leaves its widget alone; the widget goes away through
        // deleteLater above.
        delete item;
    }
}

void ItemDetailView::concealAll()
{
    // Only secret rows and the seed phrase row have a conceal step; TOTP rows are left as they
    // are.
    for (RowSlot &slot : m_rows) {
        if (auto *row = qobject_cast<SecretRow *>(slot.row))
            row->conceal();
        else if (auto *seed = qobject_cast<item_detail::SeedPhraseRow *>(slot.row))
            seed->conceal();
    }
}

std::vector<SecretRow *> ItemDetailView::secretRows() const
{
    std::vector<SecretRow *> out;
    // qobject_cast keeps only SecretRow instances, command rows included, which rebuildRows added
    // after the field rows.
    for (const RowSlot &slot : m_rows)
        if (auto *row = qobject_cast<SecretRow *>(slot.row))
            out.push_back(row);
    return out;
}

std::vector<SecretRow *> ItemDetailView::commandRows() const
{
    std::vector<SecretRow *> out;
    for (const RowSlot &slot : m_rows)
        if (slot.key.isEmpty())
            out.push_back(static_cast<SecretRow *>(slot.row));
    return out;
}

item_detail::TotpCodeRow *ItemDetailView::totpRow() const
{
    // Returns the first TOTP row, or null when the item has none.
    for (const RowSlot &slot : m_rows)
        if (auto *row = qobject_cast<item_detail::TotpCodeRow *>(slot.row))
            return row;
    return nullptr;
}

item_detail::SeedPhraseRow *ItemDetailView::seedRow() const
{
    for (const RowSlot &slot : m_rows)
        if (auto *row = qobject_cast<item_detail::SeedPhraseRow *>(slot.row))
            return row;
    return nullptr;
}

std::vector<QString> ItemDetailView::shownKeys() const
{
    std::vector<QString> out;
    // Command rows, whose keys are empty, are left out.
    for (const RowSlot &slot : m_rows)
        if (!slot.key.isEmpty())
            out.push_back(slot.key);
    return out;
}

bool ItemDetailView::cardStartsWithDivider() const
{
    return m_startsWithDivider;
}

void ItemDetailView::restyle()
{
    // Fonts, tones and the header and action icons follow the theme's tokens; the purge button
    // also gets the danger text colour through its own style sheet.
    const CorvaneTheme &th = CorvaneContext::theme(this);
    const CorvaneTokens &t = *th.tokens;
    applyTextStyle(m_name, th.text.titleLarge.withColor(t.text));
    m_subtitle->setFont(bodyStyle(13).font());
    setTone(m_subtitle, Tone::muted);
    m_addedOn->setFont(bodyStyle(12).font());
    setTone(m_addedOn, Tone::muted);
    setButtonIcon(m_edit, QStringLiteral("edit"), t.textMuted, kHeaderIconSize);
    setButtonIcon(m_close, QStringLiteral("close"), t.textMuted, kHeaderIconSize);
    setButtonIcon(m_delete, QStringLiteral("delete"), t.danger, kActionIconSize);
    setButtonIcon(m_restore, QStringLiteral("restore_from_trash"), t.onPrimary, kActionIconSize);
    setButtonIcon(m_purge, QStringLiteral("delete"), t.danger, kActionIconSize);
    m_purge->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(t.danger.name()));
    // refresh repaints the star, whose colour depends on the item, and runs only while something
    // is shown.
    if (m_shown)
        refresh();
}

void ItemDetailView::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange && m_shown) {
        // Labels change with the language; the rows keep their reveal state.
        refresh();
    }
    // A new style (the view moved under another parent, a pane made before its page was
    // pushed) re-polishes the labels, which drops their fonts: set them again.
    if (e->type() == QEvent::StyleChange && ThemeController::find(this))
        restyle();
    QWidget::changeEvent(e);
}

void ItemDetailView::hideEvent(QHideEvent *e)
{
    // Hiding the view masks every revealed secret row and seed phrase before the base handler
    // runs.
    concealAll();
    QWidget::hideEvent(e);
}


} // namespace corvane
