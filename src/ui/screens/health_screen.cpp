/*
 * Builds and refreshes the password health page: a top bar over a centred column of summary tiles,
 * an all-good line, the breach-check button with its note and error, and one section per entry,
 * each an ItemList under a heading. refresh rebuilds every text, count and row from the model: it
 * sorts the live items, runs analyzeHealth for the reused, weak and old sets, and takes the
 * compromised set from the last breach check that succeeded. Model and language changes refresh at
 * once while the screen is visible and otherwise mark it stale until showEvent. checkBreaches
 * starts a BreachChecker and hands its task to finishCheck, which stores the answer or flags the
 * failure and refreshes; m_busy blocks a second check meanwhile.
 */
#include "ui/screens/health_screen.h"

#include "l10n/generated/app_localizations.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/plain_scroll.h"
#include "ui/framework/top_bar.h"
#include "ui/screens/health_item_list.h"
#include "ui/screens/health_tiles.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"
#include "ui/widgets/item_presentation.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace corvane {

namespace {

constexpr int kButtonIconSize = 18;
constexpr int kSpinnerSize = 16;

QString entryLabel(const AppLocalizations &t, int entry)
{
    // Any value other than the first three entries gets the old-passwords label.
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
    // With no document the list is empty.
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
        // Items whose entry is missing are kept; only entries marked deleted drop out.
        if (entry && entry->deleted)
            continue;
        keyed.push_back({it.value().name.toLower(), {it.key(), &it.value()}});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        // The keys are already lower-cased, so "Bank" and "bank" tie here and the id settles them:
        // ids "x1" and "x2" put "x1" first.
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
    // Walks the vault's entries in their order; an entry with no item in clear is skipped.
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
    // Items without an entry are sorted by id so they follow the entries in a fixed order.
    std::sort(orphans.begin(), orphans.end(), [](const ItemRef &a, const ItemRef &b) { return a.id < b.id; });
    out.insert(out.end(), orphans.begin(), orphans.end());
    return out;
}

QPixmap spinnerPixmap(const QColor &color, qreal angle, qreal dpr)
{
    // The pixmap is made at device pixels and tagged with the ratio, so the 16 point spinner stays
    // sharp.
    QPixmap pm(QSize(kSpinnerSize, kSpinnerSize) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // A 270 degree arc leaves a 90 degree gap; the start angle is the animation value negated, in
    // Qt's sixteenths of a degree, so the gap turns clockwise as the value grows. The 1 pixel
    // inset keeps the 2 pixel pen inside the pixmap.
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
    // The column takes 100 of the 102 stretch parts until it reaches kMaxColumnWidth; beyond that
    // the two side stretches centre it.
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
    setTone(m_allGoodText, Tone::success);
    col->addWidget(m_allGood);
    col->addSpacing(8);

    m_check->setObjectName(QStringLiteral("healthCheck"));
    m_check->setIconSize(QSize(kButtonIconSize, kButtonIconSize));
    col->addWidget(m_check, 0, Qt::AlignLeft);
    col->addSpacing(6);

    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setFont(bodyStyle(12).font());
    setTone(m_note, Tone::muted);
    col->addWidget(m_note);

    auto *errorCol = new QVBoxLayout(m_errorBox);
    errorCol->setContentsMargins(0, 6, 0, 0);
    errorCol->addWidget(m_error);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(bodyStyle(13).font());
    setTone(m_error, Tone::danger);
    // Read out when it appears (a check hides it while it runs): the check ended without an
    // answer.
    setAccessibleRole(m_error, QAccessible::Notification);
    col->addWidget(m_errorBox);
    col->addSpacing(12);

    // One section per entry, hidden until refresh gives it rows; every list's activation goes to
    // openItem.
    for (int e = 0; e < kEntries; ++e) {
        auto *section = new QWidget(column);
        auto *sectionCol = new QVBoxLayout(section);
        sectionCol->setContentsMargins(0, 14, 0, 0);
        sectionCol->setSpacing(0);
        auto *heading = new QLabel(section);
        heading->setTextFormat(Qt::PlainText);
        setAccessibleRole(heading, QAccessible::Heading);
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

    // One turn per second, looping until stopped; each frame rebuilds the button's icon at the new
    // angle.
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { updateButton(); });
    connect(m_check, &QPushButton::clicked, this, &HealthScreen::checkBreaches);
    // Without a theme controller the headings and icons keep the colours of the first restyle.
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &HealthScreen::restyle);

    restyle();
    // Every model change reaches the page, at once or on the next show.
    connect(&AppScope::read(this), &AppModel::changed, this, &HealthScreen::refreshWhenShown);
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
    // A hidden section reports no ids.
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
        // Each heading takes the tone of its entry's look.
        setTone(m_headings[std::size_t(e)], health_detail::lookOf(e).tone);
    }
    // The button's icons are painted in token colours, so they are rebuilt too.
    updateButton();
}

void HealthScreen::refreshWhenShown()
{
    // Hidden screens only note that they are stale, so model changes cost nothing until the screen
    // is shown again.
    if (isVisible())
        refresh();
    else
        m_stale = true;
}

void HealthScreen::showEvent(QShowEvent *e)
{
    // Refreshes before the base handler runs, so the first frame shown is current.
    if (m_stale)
        refresh();
    QWidget::showEvent(e);
}

void HealthScreen::refresh()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    AppModel &model = AppScope::read(this);
    const std::vector<ItemRef> live = liveItems(model);
    m_stale = false;
    ++m_analyses;
    m_hasLiveItems = !live.empty();
    // The old set depends on the model clock's current time, so it can change with no edit to any
    // item.
    m_report = analyzeHealth(live, model.clock().now());
    // Rows are built only for ids found here; ids of trashed or removed items drop out of the
    // lists.
    QHash<QString, const ItemData *> byId;
    byId.reserve(qsizetype(live.size()));
    for (const ItemRef &ref : live)
        byId.insert(ref.id, ref.item);

    // The compromised set stays null until a check succeeds, and its count is 0 until then.
    const std::array<const IdSet *, kEntries> sets = {m_breached ? &*m_breached : nullptr, &m_report.reused,
                                                      &m_report.weak, &m_report.old};
    std::array<int, kEntries> counts{};
    std::array<QString, kEntries> labels;
    for (int e = 0; e < kEntries; ++e) {
        // Counts are set sizes, not rows shown: after a check finds 3 breached items and one goes
        // to the trash, the tile still says 3 while the list shows 2.
        counts[std::size_t(e)] = sets[std::size_t(e)] ? int(sets[std::size_t(e)]->size()) : 0;
        labels[std::size_t(e)] = entryLabel(t, e);
    }
    m_tiles->setEntries(counts, labels);

    m_bar->setTitle(t.healthTitle());
    // Breaches count only once a check has answered.
    const bool allGood = m_report.weak.empty() && m_report.reused.empty() && m_report.old.empty()
        && (!m_breached || m_breached->empty());
    m_allGood->setVisible(allGood);
    m_allGoodText->setText(t.healthAllGood());
    m_note->setText(t.healthBreachNote());
    m_error->setText(t.errorOffline());
    // The error shows after a failed check until checkBreaches clears m_failed at the start of the
    // next one.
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
        // Read as written, not spelt out as capitals; the list is named after its section.
        m_headings[std::size_t(e)]->setAccessibleName(labels[std::size_t(e)]);
        m_lists[std::size_t(e)]->setAccessibleName(labels[std::size_t(e)]);
        // A section shows only when it has rows to list.
        m_sections[std::size_t(e)]->setVisible(counts[std::size_t(e)] > 0 && !rows.empty());
        m_lists[std::size_t(e)]->setRows(std::move(rows));
    }
}

void HealthScreen::updateButton()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    const CorvaneTokens &tokens = CorvaneContext::tokens(this);
    const qreal dpr = devicePixelRatioF();
    // Off while a check runs; pressed from the keyboard, it has the focus back once the check
    // ends instead of leaving it in the first list.
    m_checkFocus.setEnabled(m_check, !m_busy && m_hasLiveItems);
    m_check->setText(m_busy ? t.healthChecking() : t.healthCheckBreaches());
    // The disabled look of a filled button: text at 38 % (as the style sheet draws it).
    const QColor disabled = withAlpha(tokens.text, 0.38);
    QIcon icon;
    // While busy, both icon states use the spinner at the animation's current angle.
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
    // valueChanged calls back into this method every frame; the state checks start the animation
    // only once and stop it when m_busy clears.
    if (m_busy && m_spin->state() != QAbstractAnimation::Running)
        m_spin->start();
    else if (!m_busy && m_spin->state() == QAbstractAnimation::Running)
        m_spin->stop();
}

void HealthScreen::checkBreaches()
{
    // A check already running is not started twice.
    if (m_busy)
        return;
    const AppModel &model = AppScope::read(this);
    const std::vector<ItemRef> items = itemsToCheck(model);
    // With no live items there is nothing to check and the button is off anyway.
    if (!m_hasLiveItems)
        return;
    m_busy = true;
    m_failed = false;
    // Shows the busy button and hides the old error before the checker is built.
    refresh();

    std::unique_ptr<BreachChecker> checker;
    std::optional<QCoro::Task<IdSet>> check;
    try {
        // The set factory builds the checker; without one the default BreachChecker is used.
        checker = m_checkerFactory ? m_checkerFactory() : std::make_unique<BreachChecker>();
        // The passwords are hashed before checkAll returns: nothing below reads the items.
        check.emplace(checker->checkAll(items));
    } catch (const std::exception &) {
        // A throw while starting closes any checker already made and shows the error at once.
        if (checker)
            checker->close();
        m_busy = false;
        m_failed = true;
        refresh();
        return;
    }
    // The QPointer lets finishCheck tell whether the screen was destroyed while the check was
    // waiting.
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
    // The checker is closed on every outcome, before the screen is looked at.
    checker->close();
    // When the screen is gone or isMounted is false, the answer is dropped.
    if (!self || !isMounted(self))
        co_return;
    // Success replaces the compromised set; failure keeps the last one and shows the error.
    if (found)
        self->m_breached = std::move(*found);
    else
        self->m_failed = true;
    self->m_busy = false;
    self->refresh();
}

void HealthScreen::openItem(const QString &id)
{
    // A detail page is pushed only when the factory is set, a page stack is found and the factory
    // returns a page; itemActivated is emitted in every case.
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
    // Every text on the page is set in refresh, so a language change refreshes it, at once or on
    // the next show.
    if (e->type() == QEvent::LanguageChange)
        refreshWhenShown();
    QWidget::changeEvent(e);
}

} // namespace corvane
