#include "ui/screens/vault/item_detail.h"

#include "core/app_model.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/passwords/totp.h"
#include "l10n/generated/app_localizations.h"
#include "platform/clock.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/flow_layout.h"
#include "ui/framework/message_host.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/plain_scroll.h"
#include "ui/framework/secret_text.h"
#include "ui/framework/text_field.h"
#include "ui/framework/top_bar.h"
#include "ui/widgets/item_presentation.h"
#include "ui/screens/vault/item_edit.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/copy_secret.h"
#include "ui/widgets/name_confirm_dialog.h"
#include "ui/widgets/secret_row.h"
#include "ui/widgets/totp_ring.h"

#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace corvane {

namespace {

constexpr int kHeaderIconSize = 22;
constexpr int kRowIconSize = 20;
constexpr int kActionIconSize = 18;

QLabel *plainLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setProperty("divider", true);
    line->setFixedHeight(1);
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
    const QLocale locale(localeName);
    QString pattern = locale.dateFormat(QLocale::ShortFormat);
    if (!pattern.contains(QStringLiteral("yyyy")))
        pattern.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return locale.toString(QDateTime::fromMSecsSinceEpoch(ms).date(), pattern);
}

// A dialog's title, body and actions on the overlay's card.
struct DialogParts {
    QWidget *content;
    QVBoxLayout *column;
    QHBoxLayout *actions;
};

DialogParts dialogFrame(const QString &title, const QString &body)
{
    auto *content = new QWidget;
    const CorvaneTheme &th = CorvaneContext::theme(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(0);
    QLabel *heading = plainLabel(content);
    heading->setWordWrap(true);
    applyTextStyle(heading, th.components.dialogTitle.withColor(th.tokens->text));
    heading->setText(title);
    column->addWidget(heading);
    column->addSpacing(16);
    QLabel *text = plainLabel(content);
    text->setWordWrap(true);
    applyTextStyle(text, th.components.dialogBody.withColor(th.tokens->text));
    text->setText(body);
    column->addWidget(text);
    column->addSpacing(12);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    return {content, column, actions};
}

// Saves without anyone waiting for it; a failure leaves the model as it was.
QCoro::Task<void> saveQuietly(AppModel &model, QString id, ItemData item)
{
    try {
        QCoro::Task<QString> saving = model.saveItem(id, std::move(item));
        co_await std::move(saving);
    } catch (const std::exception &e) {
        logLine("favourite not saved: " + describeError(e));
    }
}

// One word of a recovery phrase: its position and the word, on a quiet chip.
class WordChip final : public QWidget {
public:
    WordChip(int position, QString word, QWidget *parent) : QWidget(parent), m_position(position), m_word(std::move(word)) {}
    QString text() const { return QString::number(m_position) + QLatin1Char(' ') + m_word; }
    QSize sizeHint() const override
    {
        const QFontMetrics n(numberStyle().font());
        const QFontMetrics w(wordStyle().font());
        return {10 + n.horizontalAdvance(QString::number(m_position)) + 6 + w.horizontalAdvance(m_word) + 10,
                6 + std::max(n.height(), w.height()) + 6};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const CorvaneTokens &t = CorvaneContext::tokens(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.surfaceMuted);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        const QString number = QString::number(m_position);
        const QFont nf = numberStyle().font();
        p.setFont(nf);
        p.setPen(t.textMuted);
        const int nw = QFontMetrics(nf).horizontalAdvance(number);
        p.drawText(QRect(10, 0, nw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, number);
        p.setFont(wordStyle().font());
        p.setPen(t.text);
        p.drawText(QRect(10 + nw + 6, 0, width() - nw - 26 + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_word);
    }

private:
    static TextStyle numberStyle() { return monoStyle(11); }
    static TextStyle wordStyle()
    {
        TextStyle s = monoStyle(15, 500);
        s.letterSpacing = 0.3;
        return s;
    }

    int m_position;
    QString m_word;
};

// The soft warning panel above the recovery phrase.
class WarningPanel final : public QWidget {
public:
    explicit WarningPanel(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(CorvaneContext::tokens(this).warningSoft);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

} // namespace

// ---- SSH commands ---------------------------------------------------------------------------

QString shellQuote(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9@%+=:,./_-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString sshCommand(const ItemData &item, const std::optional<QString> &host)
{
    const QString target = host ? *host : item.field(QStringLiteral("host"));
    const QString user = item.field(QStringLiteral("username"));
    const QString port = item.field(QStringLiteral("port"));
    QStringList words{QStringLiteral("ssh")};
    if (!port.isEmpty() && port != QLatin1String("22"))
        words << QStringLiteral("-p ") + shellQuote(port);
    // A destination that starts with "-" would be read as an option.
    if (user.startsWith(QLatin1Char('-')) || target.startsWith(QLatin1Char('-')))
        words << QStringLiteral("--");
    words << (user.isEmpty() ? shellQuote(target) : shellQuote(user + QLatin1Char('@') + target));
    return words.join(QLatin1Char(' '));
}

// ---- ItemDetailView -------------------------------------------------------------------------

ItemDetailView::ItemDetailView(QString itemId, bool embedded, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , m_itemId(std::move(itemId))
    , m_embedded(embedded)
    , m_onClose(std::move(onClose))
    , m_content(new QWidget)
    , m_badge(new CategoryBadge(ItemType::secureNote, kBadgeSize, m_content))
    , m_name(plainLabel(m_content))
    , m_subtitle(plainLabel(m_content))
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
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    setPlainScrolling(scroll);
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
    m_name->setWordWrap(true);
    m_name->setObjectName(QStringLiteral("detailName"));
    titles->addWidget(m_name);
    m_subtitle->setWordWrap(true);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    header->addSpacing(8);
    for (QToolButton *b : {m_favorite, m_edit, m_close})
        header->addWidget(b, 0, Qt::AlignVCenter);
    m_favorite->setObjectName(QStringLiteral("detailFavorite"));
    m_edit->setObjectName(QStringLiteral("detailEdit"));
    m_close->setObjectName(QStringLiteral("detailClose"));
    m_close->setVisible(m_embedded);
    column->addLayout(header);

    column->addSpacing(20);
    m_card->setProperty("card", true);
    m_card->setObjectName(QStringLiteral("detailCard"));
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(0);
    column->addWidget(m_card);

    column->addSpacing(16);
    m_delete->setProperty("variant", "text");
    m_delete->setProperty("tone", "danger");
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

    connect(m_favorite, &QToolButton::clicked, this, &ItemDetailView::toggleFavorite);
    connect(m_edit, &QToolButton::clicked, this, &ItemDetailView::edit);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    connect(m_delete, &QPushButton::clicked, this, [this] { moveToTrash(); });
    connect(m_purge, &QPushButton::clicked, this, [this] { purge(); });
    connect(m_restore, &QPushButton::clicked, this, [this] { restore(); });
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &ItemDetailView::restyle);

    restyle();
    attach();
}

ItemDetailView::~ItemDetailView() = default;

void ItemDetailView::attach()
{
    if (m_attached || !AppScope::find(this))
        return;
    m_attached = true;
    AppScope::of(this);
    refresh();
}

bool ItemDetailView::event(QEvent *e)
{
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
        attach();
    return QWidget::event(e);
}

void ItemDetailView::setItemId(const QString &itemId)
{
    if (itemId == m_itemId)
        return;
    // Nothing of the item shown before carries over: every row of the new one starts masked.
    clearRows();
    m_itemId = itemId;
    refresh();
}

void ItemDetailView::refresh()
{
    if (!m_attached)
        return;
    const AppModel &model = AppScope::read(this);
    const auto it = model.items().constFind(m_itemId);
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
    const VaultEntry *entry = doc ? doc->entries.find(m_itemId) : nullptr;
    m_inTrash = entry && entry->deleted;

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
    m_favorite->setToolTip(t.fieldFavorite());
    const CorvaneTokens &tokens = CorvaneContext::tokens(this);
    setButtonIcon(m_favorite, item.favorite ? QStringLiteral("star-fill") : QStringLiteral("star"),
                  item.favorite ? tokens.gold : tokens.textMuted, kHeaderIconSize);
    m_edit->setVisible(!m_inTrash);
    m_edit->setToolTip(t.edit());
    m_close->setToolTip(t.close());

    if (!updateRowsInPlace(item))
        rebuildRows(item);

    m_delete->setVisible(!m_inTrash);
    m_delete->setText(t.deleteAction());
    m_trashActions->setVisible(m_inTrash);
    m_restore->setText(t.deleteRestore());
    m_purge->setText(t.deletePermanently());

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
    if (wanted.size() != m_rows.size() || m_rows.empty())
        return false;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (wanted[i].first != m_rows[i].key || (wanted[i].first.isEmpty() && wanted[i].second != m_rows[i].label))
            return false;
    const std::size_t commands = std::size_t(std::count_if(m_rows.begin(), m_rows.end(), [](const RowSlot &s) { return s.key.isEmpty(); }));
    std::size_t commandIndex = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        RowSlot &slot = m_rows[i];
        if (slot.key.isEmpty()) {
            static_cast<SecretRow *>(slot.row)->setValue(sshCommand(item, commandHost(item, commandIndex++, commands)));
        } else if (slot.key == QLatin1String("totp")) {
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
    const std::span<const FieldSpec> specs = fieldSpecs(item.type);
    m_startsWithDivider = false;
    bool first = true;
    for (std::size_t place = 0; place < specs.size(); ++place) {
        const FieldSpec &fieldSpec = specs[place];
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
        m_rows.push_back({key, QString(), row});
    }
    std::vector<std::pair<QString, QString>> commands;
    for (const auto &w : wanted)
        if (w.first.isEmpty())
            commands.push_back(w);
    if (!commands.empty()) {
        m_cardLayout->addWidget(indentedDivider(m_card));
        for (std::size_t i = 0; i < commands.size(); ++i) {
            auto *row = new SecretRow(commands[i].second, sshCommand(item, commandHost(item, i, commands.size())), false,
                                      true, false, m_card);
            row->setObjectName(QStringLiteral("detailCommand"));
            m_cardLayout->addWidget(row);
            m_rows.push_back({QString(), commands[i].second, row});
        }
    }
    m_card->setVisible(!m_rows.empty());
}

void ItemDetailView::clearRows()
{
    m_rows.clear();
    m_startsWithDivider = false;
    while (QLayoutItem *item = m_cardLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide(); // masks what it showed at once
            w->deleteLater();
        }
        delete item;
    }
}

void ItemDetailView::concealAll()
{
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
    for (const RowSlot &slot : m_rows)
        if (!slot.key.isEmpty())
            out.push_back(slot.key);
    return out;
}

bool ItemDetailView::cardStartsWithDivider() const
{
    return m_startsWithDivider;
}

void ItemDetailView::toggleFavorite()
{
    AppModel &model = AppScope::read(this);
    const auto it = model.items().constFind(m_itemId);
    if (it == model.items().constEnd() || m_inTrash)
        return;
    ItemData item = it.value().copy();
    item.favorite = !item.favorite;
    // Not awaited: the star follows when the model notifies.
    saveQuietly(model, m_itemId, std::move(item));
}

void ItemDetailView::edit()
{
    const AppModel &model = AppScope::read(this);
    const auto it = model.items().constFind(m_itemId);
    PageStack *stack = PageStack::of(this);
    if (it == model.items().constEnd() || !stack || m_inTrash)
        return;
    // The result is not used: the view follows the model.
    stack->push(new ItemEditScreen(it.value().type, m_itemId));
}

QCoro::Task<void> ItemDetailView::moveToTrash()
{
    return runDelete(QPointer<ItemDetailView>(this), false);
}

QCoro::Task<void> ItemDetailView::purge()
{
    return runDelete(QPointer<ItemDetailView>(this), true);
}

QCoro::Task<void> ItemDetailView::restore()
{
    return runRestore(QPointer<ItemDetailView>(this));
}

QCoro::Task<void> ItemDetailView::runDelete(QPointer<ItemDetailView> self, bool permanently)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    const QString id = self->m_itemId;
    const auto it = model.items().constFind(id);
    if (it == model.items().constEnd())
        co_return;
    const QString name = it.value().name;
    const AppLocalizations &t = AppLocalizations::of(self);
    QCoro::Task<std::optional<bool>> asking =
        permanently ? NameConfirmDialog::ask(self, t.deletePermanently(), t.deletePermanentlyBody(), name, t.deletePermanently())
                    : NameConfirmDialog::ask(self, t.deleteConfirmTitle(name), t.deleteConfirmBody(), name, t.deleteAction());
    const std::optional<bool> answer = co_await std::move(asking);
    if (answer != true || !self || self->m_itemId != id)
        co_return;
    const std::uint64_t epoch = model.epoch();
    try {
        QCoro::Task<void> removing = permanently ? model.purgeItem(id) : model.deleteItem(id);
        co_await std::move(removing);
    } catch (const std::exception &e) {
        logLine(std::string(permanently ? "purge" : "delete") + " failed: " + describeError(e));
        co_return;
    }
    if (self && model.epoch() == epoch)
        self->afterAction();
}

QCoro::Task<void> ItemDetailView::runRestore(QPointer<ItemDetailView> self)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    const QString id = self->m_itemId;
    const std::uint64_t epoch = model.epoch();
    try {
        QCoro::Task<void> restoring = model.restoreItem(id);
        co_await std::move(restoring);
    } catch (const std::exception &e) {
        logLine("restore failed: " + describeError(e));
        co_return;
    }
    if (self && model.epoch() == epoch)
        self->afterAction();
}

void ItemDetailView::afterAction()
{
    QPointer<ItemDetailView> self(this);
    if (m_onClose) {
        const std::function<void()> onClose = m_onClose; // the callback may replace or delete this view
        onClose();
    }
    if (!self || m_embedded || !isMounted(this))
        return;
    // The page that holds this view goes, and only that page: whatever may have been pushed
    // above it meanwhile stays.
    if (PageStack *stack = PageStack::of(this))
        if (QWidget *page = stack->pageOf(this); page && page != stack->root())
            stack->remove(page);
}

void ItemDetailView::restyle()
{
    const CorvaneTheme &th = CorvaneContext::theme(this);
    const CorvaneTokens &t = *th.tokens;
    applyTextStyle(m_name, th.text.titleLarge.withColor(t.text));
    m_subtitle->setFont(bodyStyle(13).font());
    setTone(m_subtitle, "muted");
    m_addedOn->setFont(bodyStyle(12).font());
    setTone(m_addedOn, "muted");
    setButtonIcon(m_edit, QStringLiteral("edit"), t.textMuted, kHeaderIconSize);
    setButtonIcon(m_close, QStringLiteral("close"), t.textMuted, kHeaderIconSize);
    setButtonIcon(m_delete, QStringLiteral("delete"), t.danger, kActionIconSize);
    setButtonIcon(m_restore, QStringLiteral("restore_from_trash"), t.onPrimary, kActionIconSize);
    setButtonIcon(m_purge, QStringLiteral("delete"), t.danger, kActionIconSize);
    m_purge->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(t.danger.name()));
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
    concealAll();
    QWidget::hideEvent(e);
}

// ---- ItemDetailScreen -----------------------------------------------------------------------

ItemDetailScreen::ItemDetailScreen(QString itemId, QWidget *parent) : QWidget(parent), m_bar(new TopBar(this)), m_view(nullptr)
{
    m_bar->setBackVisible(true);
    QVBoxLayout *column = columnUnderBar(this, m_bar);
    m_view = new ItemDetailView(std::move(itemId), false, {}, this);
    column->addWidget(m_view, 1);
    attach();
}

ItemDetailScreen::~ItemDetailScreen() = default;

void ItemDetailScreen::attach()
{
    if (m_attached || !AppScope::find(this))
        return;
    m_attached = true;
    AppScope::of(this);
    refresh();
}

bool ItemDetailScreen::event(QEvent *e)
{
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
        attach();
    return QWidget::event(e);
}

void ItemDetailScreen::refresh()
{
    if (!m_attached)
        return;
    const AppModel &model = AppScope::read(this);
    if (model.state() != VaultState::unlocked || !model.items().contains(m_view->itemId()))
        closeSoon();
}

void ItemDetailScreen::closeSoon()
{
    if (m_closing)
        return;
    m_closing = true;
    // After the current frame: the page may be in the middle of being pushed.
    QTimer::singleShot(0, this, [this] {
        m_closing = false;
        const AppModel &model = AppScope::read(this);
        if (model.state() == VaultState::unlocked && model.items().contains(m_view->itemId()))
            return;
        if (!isMounted(this))
            return;
        if (PageStack *stack = PageStack::of(this); stack && stack->pageOf(this) == this && stack->root() != this)
            stack->remove(this);
    });
}

// ---- TotpCodeRow ----------------------------------------------------------------------------

namespace item_detail {

TotpCodeRow::TotpCodeRow(const QString &secret, QWidget *parent)
    : QWidget(parent), m_heading(plainLabel(this)), m_ring(new TotpRing(secret, this)), m_copy(new QToolButton(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_heading->setWordWrap(true);
    column->addWidget(m_heading);
    column->addWidget(m_ring, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    row->addWidget(m_copy, 0, Qt::AlignVCenter);
    m_copy->setObjectName(QStringLiteral("totpCopy"));
    connect(m_copy, &QToolButton::clicked, this, [this] { copy(); });
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &TotpCodeRow::restyle);
    restyle();
    retranslate();
}

void TotpCodeRow::restyle()
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    m_heading->setFont(labelSmallCaps(t).font());
    setTone(m_heading, "muted");
    setButtonIcon(m_copy, QStringLiteral("content_copy"), t.textMuted, kRowIconSize);
    m_ring->update();
}

void TotpCodeRow::setSecret(const QString &secret)
{
    m_ring->setSecret(secret);
}

QCoro::Task<void> TotpCodeRow::copy()
{
    // The code of the moment of the press, at the clock the ring shows.
    QString code;
    try {
        code = totpNow(m_ring->secret(), AppScope::read(this).clock().now()).code;
    } catch (const std::exception &) {
        return copySecretAndConfirm({}, QString());
    }
    return copySecretAndConfirm(QPointer<QWidget>(this), code);
}

void TotpCodeRow::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_heading->setText(t.fieldTotpCode().toUpper());
    m_copy->setToolTip(t.copyAction());
}

void TotpCodeRow::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    if (e->type() == QEvent::StyleChange && ThemeController::find(this))
        restyle();
    QWidget::changeEvent(e);
}

// ---- SeedPhraseRow --------------------------------------------------------------------------

QStringList SeedPhraseRow::wordsOf(const QString &phrase)
{
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return phrase.trimmed().split(space, Qt::SkipEmptyParts);
}

SeedPhraseRow::SeedPhraseRow(const QString &phrase, QWidget *parent)
    : QWidget(parent)
    , m_phrase(phrase)
    , m_words(wordsOf(phrase))
    , m_heading(plainLabel(this))
    , m_warning(plainLabel(this))
    , m_revealButton(new QPushButton(this))
    , m_wordsPanel(new QWidget(this))
    , m_chips(new QWidget(m_wordsPanel))
    , m_never(plainLabel(m_wordsPanel))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(0);
    m_heading->setWordWrap(true);
    column->addWidget(m_heading);
    column->addSpacing(8);
    auto *panel = new WarningPanel(this);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(12, 12, 12, 12);
    m_warning->setWordWrap(true);
    panelLayout->addWidget(m_warning);
    column->addWidget(panel);
    column->addSpacing(10);
    m_revealButton->setProperty("variant", "outlined");
    m_revealButton->setObjectName(QStringLiteral("seedReveal"));
    column->addWidget(m_revealButton, 0, Qt::AlignLeft);
    auto *wordsColumn = new QVBoxLayout(m_wordsPanel);
    wordsColumn->setContentsMargins(0, 0, 0, 0);
    wordsColumn->setSpacing(8);
    new FlowLayout(8, 8, Qt::AlignLeft, m_chips);
    wordsColumn->addWidget(m_chips);
    m_never->setWordWrap(true);
    wordsColumn->addWidget(m_never);
    column->addWidget(m_wordsPanel);

    connect(m_revealButton, &QPushButton::clicked, this, [this] { reveal(); });
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &SeedPhraseRow::restyle);
    restyle();
    retranslate();
    updateView();
}

SeedPhraseRow::~SeedPhraseRow() = default;

void SeedPhraseRow::restyle()
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    m_heading->setFont(labelSmallCaps(t).font());
    setTone(m_heading, "muted");
    m_warning->setFont(bodyStyle(13).font());
    setTone(m_warning, "text");
    m_never->setFont(bodyStyle(12).font());
    setTone(m_never, "muted");
    setButtonIcon(m_revealButton, QStringLiteral("visibility"), t.text, kActionIconSize);
}

void SeedPhraseRow::setPhrase(const QString &phrase)
{
    if (phrase == m_phrase)
        return;
    m_phrase = phrase;
    m_words = wordsOf(phrase);
    conceal();
    retranslate();
}

void SeedPhraseRow::conceal()
{
    m_hideTimer.reset();
    if (!m_revealed)
        return;
    m_revealed = false;
    updateView();
}

QCoro::Task<void> SeedPhraseRow::reveal()
{
    return runReveal(QPointer<SeedPhraseRow>(this));
}

QCoro::Task<void> SeedPhraseRow::runReveal(QPointer<SeedPhraseRow> self)
{
    if (!self || self->m_revealed || self->m_asking)
        co_return;
    OverlayHost *host = OverlayHost::of(self);
    if (!host)
        co_return;
    AppModel &model = AppScope::read(self);
    const std::uint64_t epoch = model.epoch();
    const AppLocalizations &t = AppLocalizations::of(self);
    self->m_asking = true;

    DialogParts d = dialogFrame(t.fieldSeedPhrase(), t.masterPasswordRequired());
    QPointer<TextField> field = new TextField(d.content);
    field->setObjectName(QStringLiteral("seedPassword"));
    field->setEchoMode(QLineEdit::Password);
    // The field reads the bullet when its style changes, which a sheet set on a polished
    // field causes.
    field->ensurePolished();
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
    field->setPlaceholderText(t.masterPasswordHint());
    d.column->addWidget(field);
    d.column->addSpacing(20);
    auto *cancel = new QPushButton(t.cancel(), d.content);
    cancel->setProperty("variant", "text");
    cancel->setObjectName(QStringLiteral("seedCancel"));
    auto *confirm = new QPushButton(t.reveal(), d.content);
    confirm->setObjectName(QStringLiteral("seedConfirm"));
    d.actions->addWidget(cancel);
    d.actions->addWidget(confirm);
    d.column->addLayout(d.actions);
    QWidget *content = d.content;
    QPointer<OverlayHost> overlay(host);
    QObject::connect(cancel, &QPushButton::clicked, content, [overlay, content] {
        if (overlay)
            overlay->close(content, false);
    });
    const auto answerYes = [overlay, content] {
        if (overlay)
            overlay->close(content, true);
    };
    QObject::connect(confirm, &QPushButton::clicked, content, answerYes);
    QObject::connect(field.data(), &QLineEdit::returnPressed, content, answerYes);
    field->setFocus();

    QCoro::Task<QVariant> presenting = host->present(content);
    const QVariant answer = co_await std::move(presenting);
    // The typed password leaves the field at once, whatever the answer.
    QString typed = field ? takeText(field) : QString();
    if (self)
        self->m_asking = false;
    if (answer.typeId() != QMetaType::Bool || !answer.toBool() || !self) {
        eraseString(typed);
        co_return;
    }

    bool accepted = false;
    try {
        QCoro::Task<bool> verifying = model.verifyMasterPassword(typed);
        accepted = co_await std::move(verifying);
    } catch (const std::exception &e) {
        // Not a wrong password: nothing is shown and the words stay hidden.
        logLine("master password check failed: " + describeError(e));
        eraseString(typed);
        co_return;
    }
    eraseString(typed);
    if (!self || !isMounted(self) || !self->isVisible() || model.epoch() != epoch)
        co_return;
    if (!accepted) {
        if (MessageHost *messages = MessageHost::of(self))
            messages->showMessage(AppLocalizations::of(self).unlockWrongPassword());
        co_return;
    }
    self->m_revealed = true;
    self->updateView();
    SeedPhraseRow *row = self;
    self->m_hideTimer = model.scheduler().oneShot(std::chrono::seconds(model.revealSeconds()), [row] { row->conceal(); });
}

QStringList SeedPhraseRow::chipTexts() const
{
    QStringList out;
    if (!m_revealed)
        return out;
    for (const QObject *child : m_chips->children())
        if (const auto *chip = dynamic_cast<const WordChip *>(child))
            out << chip->text();
    return out;
}

void SeedPhraseRow::rebuildChips()
{
    QLayout *flow = m_chips->layout();
    while (QLayoutItem *item = flow->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        delete item;
    }
    if (!m_revealed)
        return;
    for (int i = 0; i < m_words.size(); ++i)
        flow->addWidget(new WordChip(i + 1, m_words[i], m_chips));
}

void SeedPhraseRow::updateView()
{
    // The words exist as widgets only while they are revealed.
    rebuildChips();
    m_revealButton->setVisible(!m_revealed);
    m_wordsPanel->setVisible(m_revealed);
}

void SeedPhraseRow::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_heading->setText(t.fieldSeedPhrase().toUpper() + QStringLiteral(" · ") + t.seedWordCount(m_words.size()));
    m_warning->setText(t.seedScreenWarning());
    m_revealButton->setText(t.seedRevealConfirm());
    m_never->setText(t.seedNeverCopied());
}

void SeedPhraseRow::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    if (e->type() == QEvent::StyleChange && ThemeController::find(this))
        restyle();
    QWidget::changeEvent(e);
}

void SeedPhraseRow::hideEvent(QHideEvent *e)
{
    conceal();
    QWidget::hideEvent(e);
}

} // namespace item_detail

} // namespace corvane
