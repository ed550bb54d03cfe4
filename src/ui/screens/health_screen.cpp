#include "ui/screens/health_screen.h"

#include "l10n/generated/app_localizations.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/plain_scroll.h"
#include "ui/framework/top_bar.h"
#include "ui/widgets/item_presentation.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"
#include "ui/widgets/category_badge.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr int kButtonIconSize = 18;
constexpr int kSpinnerSize = 16;

struct EntryLook {
    ColorRole accent;
    ColorRole soft;
    const char *tone; // the heading's text tone
};

const EntryLook &lookOf(int entry)
{
    static const EntryLook looks[HealthScreen::kEntries] = {
        {&CorvaneTokens::danger, &CorvaneTokens::dangerSoft, "danger"},
        {&CorvaneTokens::warning, &CorvaneTokens::warningSoft, "warning"},
        {&CorvaneTokens::warning, &CorvaneTokens::warningSoft, "warning"},
        {&CorvaneTokens::textMuted, &CorvaneTokens::surfaceMuted, "muted"},
    };
    return looks[entry];
}

QString entryLabel(const AppLocalizations &t, int entry)
{
    switch (entry) {
    case HealthScreen::compromised:
        return t.healthCompromised();
    case HealthScreen::reused:
        return t.healthReused();
    case HealthScreen::weak:
        return t.healthWeak();
    default:
        return t.healthOld();
    }
}

// The live items (not in the trash) sorted by lower-cased name, compared code unit by code
// unit; the id settles equal names so that the lists keep still between refreshes.
std::vector<ItemRef> liveItems(const AppModel &model)
{
    std::vector<ItemRef> out;
    const std::optional<VaultDocument> &doc = model.document();
    if (!doc)
        return out;
    struct Keyed {
        QString key;
        ItemRef ref;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(std::size_t(model.items().size()));
    for (auto it = model.items().cbegin(); it != model.items().cend(); ++it) {
        const VaultEntry *entry = doc->entries.find(it.key());
        if (entry && entry->deleted)
            continue;
        keyed.push_back({it.value().name.toLower(), {it.key(), &it.value()}});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (const int c = QString::compare(a.key, b.key, Qt::CaseSensitive); c != 0)
            return c < 0;
        return a.ref.id < b.ref.id;
    });
    out.reserve(keyed.size());
    for (Keyed &k : keyed)
        out.push_back(std::move(k.ref));
    return out;
}

// The items the breach check asks about, in the vault's order: every item in clear whose
// entry is not in the trash. Items in clear without an entry (none, as a rule) come last,
// by id, so that the order never depends on hashing.
std::vector<ItemRef> itemsToCheck(const AppModel &model)
{
    std::vector<ItemRef> out;
    const std::optional<VaultDocument> &doc = model.document();
    if (!doc)
        return out;
    const QHash<QString, ItemData> &items = model.items();
    for (const VaultEntry &entry : doc->entries) {
        if (entry.deleted)
            continue;
        if (const auto it = items.constFind(entry.id); it != items.constEnd())
            out.push_back({it.key(), &it.value()});
    }
    std::vector<ItemRef> orphans;
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        if (!doc->entries.contains(it.key()))
            orphans.push_back({it.key(), &it.value()});
    std::sort(orphans.begin(), orphans.end(), [](const ItemRef &a, const ItemRef &b) { return a.id < b.id; });
    out.insert(out.end(), orphans.begin(), orphans.end());
    return out;
}

QPixmap spinnerPixmap(const QColor &color, qreal angle, qreal dpr)
{
    QPixmap pm(QSize(kSpinnerSize, kSpinnerSize) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawArc(QRectF(1, 1, kSpinnerSize - 2, kSpinnerSize - 2), int(-angle * 16), 270 * 16);
    return pm;
}

} // namespace

// ---- HealthScreen ---------------------------------------------------------------------------

HealthScreen::HealthScreen(QWidget *parent)
    : QWidget(parent)
    , m_bar(new TopBar(this))
    , m_tiles(new health_detail::SummaryTiles)
    , m_allGood(new QWidget)
    , m_allGoodIcon(new IconView(QStringLiteral("check_circle"), &CorvaneTokens::success, 20, m_allGood))
    , m_allGoodText(new QLabel(m_allGood))
    , m_check(new QPushButton)
    , m_note(new QLabel)
    , m_errorBox(new QWidget)
    , m_error(new QLabel(m_errorBox))
    , m_spin(new QVariantAnimation(this))
{
    QVBoxLayout *outer = columnUnderBar(this, m_bar);

    auto *scroll = new QScrollArea(this);
    setPlainScrolling(scroll);
    outer->addWidget(scroll, 1);

    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(20, 20, 20, 20);
    centre->setSpacing(0);
    auto *column = new QWidget(page);
    column->setMaximumWidth(kMaxColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch(1);
    centre->addWidget(column, 100);
    centre->addStretch(1);
    scroll->setWidget(page);

    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    col->addWidget(m_tiles);
    col->addSpacing(16);

    auto *goodRow = new QHBoxLayout(m_allGood);
    goodRow->setContentsMargins(0, 0, 0, 0);
    goodRow->setSpacing(8);
    goodRow->addWidget(m_allGoodIcon);
    goodRow->addWidget(m_allGoodText, 1);
    m_allGoodText->setTextFormat(Qt::PlainText);
    m_allGoodText->setWordWrap(true);
    m_allGoodText->setFont(bodyStyle(14).font());
    setTone(m_allGoodText, "success");
    col->addWidget(m_allGood);
    col->addSpacing(8);

    m_check->setObjectName(QStringLiteral("healthCheck"));
    m_check->setIconSize(QSize(kButtonIconSize, kButtonIconSize));
    col->addWidget(m_check, 0, Qt::AlignLeft);
    col->addSpacing(6);

    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setFont(bodyStyle(12).font());
    setTone(m_note, "muted");
    col->addWidget(m_note);

    auto *errorCol = new QVBoxLayout(m_errorBox);
    errorCol->setContentsMargins(0, 6, 0, 0);
    errorCol->addWidget(m_error);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(bodyStyle(13).font());
    setTone(m_error, "danger");
    col->addWidget(m_errorBox);
    col->addSpacing(12);

    for (int e = 0; e < kEntries; ++e) {
        auto *section = new QWidget(column);
        auto *sectionCol = new QVBoxLayout(section);
        sectionCol->setContentsMargins(0, 14, 0, 0);
        sectionCol->setSpacing(0);
        auto *heading = new QLabel(section);
        heading->setTextFormat(Qt::PlainText);
        sectionCol->addWidget(heading);
        sectionCol->addSpacing(6);
        auto *list = new health_detail::ItemList(section);
        sectionCol->addWidget(list);
        connect(list, &health_detail::ItemList::activated, this, &HealthScreen::openItem);
        col->addWidget(section);
        section->hide();
        m_sections[std::size_t(e)] = section;
        m_headings[std::size_t(e)] = heading;
        m_lists[std::size_t(e)] = list;
    }
    col->addSpacing(24);
    col->addStretch(1);

    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { updateButton(); });
    connect(m_check, &QPushButton::clicked, this, &HealthScreen::checkBreaches);
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &HealthScreen::restyle);

    restyle();
    AppScope::of(this);
    refresh();
}

HealthScreen::~HealthScreen() = default;

void HealthScreen::setCheckerFactory(CheckerFactory factory)
{
    m_checkerFactory = std::move(factory);
}

void HealthScreen::setDetailPageFactory(DetailPageFactory factory)
{
    m_detailPage = std::move(factory);
}

int HealthScreen::count(Entry e) const
{
    return m_tiles->count(e);
}

std::vector<QString> HealthScreen::listedIds(Entry e) const
{
    std::vector<QString> out;
    if (m_sections[std::size_t(e)]->isHidden())
        return out;
    for (const auto &row : m_lists[std::size_t(e)]->rows())
        out.push_back(row.id);
    return out;
}

void HealthScreen::restyle()
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    for (int e = 0; e < kEntries; ++e) {
        m_headings[std::size_t(e)]->setFont(labelSmallCaps(t).font());
        setTone(m_headings[std::size_t(e)], lookOf(e).tone);
    }
    updateButton();
}

void HealthScreen::refresh()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    AppModel &model = AppScope::read(this);
    const std::vector<ItemRef> live = liveItems(model);
    m_hasLiveItems = !live.empty();
    m_report = analyzeHealth(live, model.clock().now());
    QHash<QString, const ItemData *> byId;
    byId.reserve(qsizetype(live.size()));
    for (const ItemRef &ref : live)
        byId.insert(ref.id, ref.item);

    const std::array<const IdSet *, kEntries> sets = {m_breached ? &*m_breached : nullptr, &m_report.reused,
                                                      &m_report.weak, &m_report.old};
    std::array<int, kEntries> counts{};
    std::array<QString, kEntries> labels;
    for (int e = 0; e < kEntries; ++e) {
        counts[std::size_t(e)] = sets[std::size_t(e)] ? int(sets[std::size_t(e)]->size()) : 0;
        labels[std::size_t(e)] = entryLabel(t, e);
    }
    m_tiles->setEntries(counts, labels);

    m_bar->setTitle(t.healthTitle());
    const bool allGood = m_report.weak.empty() && m_report.reused.empty() && m_report.old.empty()
        && (!m_breached || m_breached->empty());
    m_allGood->setVisible(allGood);
    m_allGoodText->setText(t.healthAllGood());
    m_note->setText(t.healthBreachNote());
    m_error->setText(t.errorOffline());
    m_errorBox->setVisible(m_failed);
    updateButton();

    for (int e = 0; e < kEntries; ++e) {
        std::vector<health_detail::ItemList::Row> rows;
        if (const IdSet *set = sets[std::size_t(e)]) {
            rows.reserve(std::size_t(set->size()));
            for (const QString &id : *set) {
                const ItemData *item = byId.value(id);
                if (!item)
                    continue; // in the trash or gone since the check
                health_detail::ItemList::Row row{id, item->type, item->name, {}, false};
                // The breach note goes on the first row shown, so that it is never lost
                // with an item deleted since the check.
                if (e == compromised && rows.empty()) {
                    row.subtitle = t.healthBreachFound();
                    row.breachNote = true;
                } else {
                    row.subtitle = itemSubtitle(*item);
                }
                rows.push_back(std::move(row));
            }
        }
        m_headings[std::size_t(e)]->setText(labels[std::size_t(e)].toUpper());
        m_sections[std::size_t(e)]->setVisible(counts[std::size_t(e)] > 0 && !rows.empty());
        m_lists[std::size_t(e)]->setRows(std::move(rows));
    }
}

void HealthScreen::updateButton()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    const CorvaneTokens &tokens = CorvaneContext::tokens(this);
    const qreal dpr = devicePixelRatioF();
    m_check->setEnabled(!m_busy && m_hasLiveItems);
    m_check->setText(m_busy ? t.healthChecking() : t.healthCheckBreaches());
    // The disabled look of a filled button: text at 38 % (as the style sheet draws it).
    const QColor disabled = withAlpha(tokens.text, 0.38);
    QIcon icon;
    if (m_busy) {
        const qreal angle = m_spin->currentValue().toReal();
        icon.addPixmap(spinnerPixmap(tokens.onPrimary, angle, dpr), QIcon::Normal);
        icon.addPixmap(spinnerPixmap(disabled, angle, dpr), QIcon::Disabled);
    } else {
        icon.addPixmap(iconPixmap(QStringLiteral("verified_user"), tokens.onPrimary, kButtonIconSize, dpr), QIcon::Normal);
        icon.addPixmap(iconPixmap(QStringLiteral("verified_user"), disabled, kButtonIconSize, dpr), QIcon::Disabled);
    }
    m_check->setIcon(icon);
    m_check->setIconSize(QSize(m_busy ? kSpinnerSize : kButtonIconSize, m_busy ? kSpinnerSize : kButtonIconSize));
    if (m_busy && m_spin->state() != QAbstractAnimation::Running)
        m_spin->start();
    else if (!m_busy && m_spin->state() == QAbstractAnimation::Running)
        m_spin->stop();
}

void HealthScreen::checkBreaches()
{
    if (m_busy)
        return;
    const AppModel &model = AppScope::read(this);
    const std::vector<ItemRef> items = itemsToCheck(model);
    if (!m_hasLiveItems)
        return;
    m_busy = true;
    m_failed = false;
    refresh();

    std::unique_ptr<BreachChecker> checker;
    std::optional<QCoro::Task<IdSet>> check;
    try {
        checker = m_checkerFactory ? m_checkerFactory() : std::make_unique<BreachChecker>();
        // The passwords are hashed before checkAll returns: nothing below reads the items.
        check.emplace(checker->checkAll(items));
    } catch (const std::exception &) {
        if (checker)
            checker->close();
        m_busy = false;
        m_failed = true;
        refresh();
        return;
    }
    auto running = finishCheck(QPointer<HealthScreen>(this), std::move(checker), std::move(*check));
}

QCoro::Task<void> HealthScreen::finishCheck(QPointer<HealthScreen> self, std::unique_ptr<BreachChecker> checker,
                                            QCoro::Task<IdSet> check)
{
    std::optional<IdSet> found;
    try {
        found.emplace(co_await check);
    } catch (const std::exception &) {
        // Any failure (both services unreachable, a bad answer): the last result stays.
    }
    checker->close();
    if (!self || !isMounted(self))
        co_return;
    if (found)
        self->m_breached = std::move(*found);
    else
        self->m_failed = true;
    self->m_busy = false;
    self->refresh();
}

void HealthScreen::openItem(const QString &id)
{
    if (m_detailPage) {
        if (PageStack *stack = PageStack::of(this)) {
            if (QWidget *page = m_detailPage(id)) {
                auto pushed = stack->push(page); // completes when the page goes; nothing to do then
            }
        }
    }
    Q_EMIT itemActivated(id);
}

void HealthScreen::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        refresh();
    QWidget::changeEvent(e);
}

namespace health_detail {

// ---- SummaryTiles ---------------------------------------------------------------------------

SummaryTiles::SummaryTiles(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(heightFor(HealthScreen::kMaxColumnWidth));
}

void SummaryTiles::setEntries(const std::array<int, HealthScreen::kEntries> &counts,
                              const std::array<QString, HealthScreen::kEntries> &labels)
{
    m_counts = counts;
    m_labels = labels;
    update();
}

int SummaryTiles::columns() const
{
    return window()->width() >= HealthScreen::kFourTilesFromWidth ? 4 : 2;
}

int SummaryTiles::heightFor(int width) const
{
    const int cols = columns();
    const int rows = HealthScreen::kEntries / cols;
    const qreal tileWidth = qreal(width - kGap * (cols - 1)) / cols;
    return int(std::ceil(rows * (tileWidth / kAspect) + (rows - 1) * kGap));
}

QSize SummaryTiles::sizeHint() const
{
    return {HealthScreen::kMaxColumnWidth, heightFor(width() > 0 ? width() : HealthScreen::kMaxColumnWidth)};
}

QRect SummaryTiles::tileRect(int index) const
{
    const int cols = columns();
    const qreal tileWidth = qreal(width() - kGap * (cols - 1)) / cols;
    const qreal tileHeight = tileWidth / kAspect;
    const int row = index / cols;
    const int col = index % cols;
    const int x0 = qRound(col * (tileWidth + kGap));
    const int y0 = qRound(row * (tileHeight + kGap));
    return {x0, y0, qRound(col * (tileWidth + kGap) + tileWidth) - x0, qRound(row * (tileHeight + kGap) + tileHeight) - y0};
}

void SummaryTiles::relayout()
{
    const int h = heightFor(width());
    if (h != height())
        setFixedHeight(h);
    update();
}

void SummaryTiles::resizeEvent(QResizeEvent *)
{
    relayout();
}

void SummaryTiles::showEvent(QShowEvent *)
{
    // The number of columns follows the window's width, which can change while this
    // widget's own width stays (the column is at most 720 wide).
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    relayout();
}

bool SummaryTiles::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

void SummaryTiles::paintEvent(QPaintEvent *)
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QFont numberFont = archivo(30, 750, 112).font();
    const TextStyle labelStyle = bodyStyle(12.5);
    const QFont labelFont = labelStyle.font();
    const qreal lineHeight = 12.5 * 1.25;
    const QFontMetricsF labelMetrics(labelFont);

    for (int i = 0; i < HealthScreen::kEntries; ++i) {
        const QRectF r = QRectF(tileRect(i));
        const EntryLook &look = lookOf(i);
        const bool active = m_counts[std::size_t(i)] > 0;
        if (active) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.*look.soft);
            p.drawRoundedRect(r, kRadius, kRadius);
        } else {
            p.setPen(QPen(t.border, 1));
            p.setBrush(t.surface);
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
        }
        const QRectF inner = r.adjusted(kPadding, kPadding, -kPadding, -kPadding);

        p.setFont(numberFont);
        p.setPen(active ? t.*look.accent : t.textMuted);
        p.drawText(inner, Qt::AlignLeft | Qt::AlignTop, QString::number(m_counts[std::size_t(i)]));

        // The label: at most three lines at the bottom, the last one cut with an ellipsis.
        const QString &label = m_labels[std::size_t(i)];
        QTextLayout layout(label, labelFont);
        layout.beginLayout();
        std::vector<std::pair<int, int>> lines; // start, length
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(inner.width());
            lines.emplace_back(line.textStart(), line.textLength());
        }
        layout.endLayout();
        const std::size_t shown = std::min<std::size_t>(lines.size(), 3);
        qreal y = inner.bottom() - shown * lineHeight;
        p.setFont(labelFont);
        p.setPen(t.text);
        for (std::size_t l = 0; l < shown; ++l) {
            QString text = label.mid(lines[l].first, lines[l].second);
            if (l + 1 == shown && lines.size() > shown)
                text = labelMetrics.elidedText(label.mid(lines[l].first), Qt::ElideRight, inner.width());
            p.drawText(QRectF(inner.left(), y, inner.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, text.trimmed());
            y += lineHeight;
        }
    }
}

// ---- ItemList -------------------------------------------------------------------------------

namespace {

struct RowFonts {
    QFont name = bodyStyle(15, 600).font();
    QFont subtitle = monoStyle(12.5).font();
    QFont note = bodyStyle(12).font();
};

const RowFonts &rowFonts()
{
    static const RowFonts fonts;
    return fonts;
}

constexpr int kTextGap = 14;
constexpr int kNoteLines = 3;
constexpr int kNotePadding = 12;

} // namespace

ItemList::ItemList(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    relayout();
}

void ItemList::setRows(std::vector<Row> rows)
{
    m_rows = std::move(rows);
    m_hover = -1;
    m_pressed = -1;
    m_current = std::clamp(m_current, 0, std::max(0, int(m_rows.size()) - 1));
    relayout();
    update();
}

int ItemList::textLeft() const
{
    return kInset + kBadgeSize + kTextGap;
}

int ItemList::textWidth() const
{
    return std::max(0, width() - textLeft() - kInset);
}

// Rows are 64 high; the breach note wraps (up to three lines) rather than being cut, so
// its row grows with it.
void ItemList::relayout()
{
    m_tops.assign(1, 0);
    m_tops.reserve(m_rows.size() + 1);
    const QFontMetrics nameMetrics(rowFonts().name);
    const QFontMetrics noteMetrics(rowFonts().note);
    for (const Row &row : m_rows) {
        int h = kRowHeight;
        if (row.breachNote) {
            const QRect wrapped = noteMetrics.boundingRect(QRect(0, 0, std::max(1, textWidth()), noteMetrics.lineSpacing() * kNoteLines),
                                                           Qt::TextWordWrap, row.subtitle);
            const int noteHeight = std::min(wrapped.height(), noteMetrics.lineSpacing() * kNoteLines);
            h = std::max(h, 2 * kNotePadding + nameMetrics.height() + 2 + noteHeight);
        }
        m_tops.push_back(m_tops.back() + h);
    }
    const int total = std::max(1, m_tops.back());
    if (total != height() || minimumHeight() != total)
        setFixedHeight(total);
}

QRect ItemList::rowRect(int index) const
{
    return {0, m_tops[std::size_t(index)], width(), m_tops[std::size_t(index) + 1] - m_tops[std::size_t(index)]};
}

QSize ItemList::sizeHint() const
{
    return {HealthScreen::kMaxColumnWidth, std::max(1, m_tops.back())};
}

int ItemList::rowAt(const QPoint &pos) const
{
    if (pos.x() < 0 || pos.x() >= width() || pos.y() < 0 || pos.y() >= m_tops.back())
        return -1;
    const auto it = std::upper_bound(m_tops.begin(), m_tops.end(), pos.y());
    return int(it - m_tops.begin()) - 1;
}

void ItemList::resizeEvent(QResizeEvent *)
{
    relayout();
}

void ItemList::paintBadge(QPainter &p, const QRect &r, ItemType type) const
{
    // The same mark as CategoryBadge, painted in place: a list may hold thousands of rows.
    const QColor color = categoryColor(CorvaneContext::tokens(this), type);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(color, CategoryBadge::kTintOpacity));
    p.drawRoundedRect(QRectF(r), CategoryBadge::kRadius, CategoryBadge::kRadius);
    const int iconSize = r.width() / 2;
    const int at = (r.width() - iconSize) / 2;
    p.drawPixmap(r.left() + at, r.top() + at, iconPixmap(categoryIcon(type), color, iconSize, devicePixelRatioF()));
}

void ItemList::paintEvent(QPaintEvent *event)
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The card: surface, 1 px border, radius 12; rows are clipped to it.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.surface);
    p.drawPath(shape);
    if (m_rows.empty())
        return;
    p.setClipPath(shape);

    const RowFonts &fonts = rowFonts();
    const QFontMetrics nameMetrics(fonts.name);
    const QFontMetrics subtitleMetrics(fonts.subtitle);
    const QFontMetrics noteMetrics(fonts.note);
    const int left = textLeft();
    const int available = textWidth();

    const int first = std::max(0, rowAt(QPoint(0, event->rect().top())));
    int last = rowAt(QPoint(0, event->rect().bottom()));
    if (last < 0)
        last = int(m_rows.size()) - 1;
    for (int i = first; i <= last; ++i) {
        const Row &row = m_rows[std::size_t(i)];
        const QRect r = rowRect(i);
        if (i == m_pressed || i == m_hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(t.text, i == m_pressed ? 0.08 : 0.04));
            p.drawRect(r);
        }
        if (i > 0) {
            p.setPen(QPen(t.border, 1));
            p.drawLine(QPointF(kInset, r.top() + 0.5), QPointF(width() - kInset, r.top() + 0.5));
        }
        const QRect badge(kInset, r.top() + (r.height() - kBadgeSize) / 2, kBadgeSize, kBadgeSize);
        paintBadge(p, badge, row.type);

        const bool hasSubtitle = !row.subtitle.isEmpty();
        int subtitleHeight = 0;
        if (row.breachNote)
            subtitleHeight = r.height() - 2 * kNotePadding - nameMetrics.height() - 2;
        else if (hasSubtitle)
            subtitleHeight = subtitleMetrics.height();
        const int block = nameMetrics.height() + (hasSubtitle ? 2 + subtitleHeight : 0);
        int y = r.top() + (r.height() - block) / 2;
        p.setFont(fonts.name);
        p.setPen(t.text);
        p.drawText(QRect(left, y, available, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   nameMetrics.elidedText(row.name, Qt::ElideRight, available));
        if (hasSubtitle) {
            y += nameMetrics.height() + 2;
            const QRect box(left, y, available, subtitleHeight);
            if (row.breachNote) {
                p.setFont(fonts.note);
                p.setPen(t.danger);
                p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row.subtitle);
            } else {
                p.setFont(fonts.subtitle);
                p.setPen(t.textMuted);
                p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, subtitleMetrics.elidedText(row.subtitle, Qt::ElideRight, available));
            }
        }
        if (hasFocus() && i == m_current) {
            p.setPen(QPen(t.gold, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(r).adjusted(3, 3, -3, -3), 8, 8);
        }
    }
}

void ItemList::mouseMoveEvent(QMouseEvent *e)
{
    const int row = rowAt(e->position().toPoint());
    if (row != m_hover) {
        m_hover = row;
        setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void ItemList::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    m_pressed = rowAt(e->position().toPoint());
    if (m_pressed >= 0)
        m_current = m_pressed;
    update();
}

void ItemList::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(e);
    const int pressed = std::exchange(m_pressed, -1);
    update();
    if (pressed >= 0 && pressed == rowAt(e->position().toPoint()))
        Q_EMIT activated(m_rows[std::size_t(pressed)].id);
}

void ItemList::leaveEvent(QEvent *)
{
    m_hover = -1;
    update();
}

void ItemList::keyPressEvent(QKeyEvent *e)
{
    if (m_rows.empty())
        return QWidget::keyPressEvent(e);
    switch (e->key()) {
    case Qt::Key_Up:
        m_current = std::max(0, m_current - 1);
        break;
    case Qt::Key_Down:
        m_current = std::min(int(m_rows.size()) - 1, m_current + 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Q_EMIT activated(m_rows[std::size_t(m_current)].id);
        return;
    default:
        return QWidget::keyPressEvent(e);
    }
    update();
}

void ItemList::focusInEvent(QFocusEvent *e)
{
    update();
    QWidget::focusInEvent(e);
}

void ItemList::focusOutEvent(QFocusEvent *e)
{
    update();
    QWidget::focusOutEvent(e);
}

} // namespace health_detail

} // namespace corvane
