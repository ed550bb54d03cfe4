// The review screen: the proposals of one file grouped by type, imported one by one or all
// selected ones in a row.
#include "ui/screens/import_screen.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/completion.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/plain_scroll.h"
#include "ui/framework/top_bar.h"
#include "ui/screens/import_review_model.h"
#include "ui/screens/import_review_view.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/theme/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace corvane {

namespace {

// Waits `delay` on the model's scheduler (tests drive it by hand).
QCoro::Task<void> pause(Scheduler &scheduler, std::chrono::milliseconds delay)
{
    // The timer handle is kept in a local, so it lives until the wait below has finished.
    Completion<bool> elapsed;
    std::unique_ptr<TimerHandle> timer = scheduler.oneShot(delay, [elapsed]() mutable { elapsed.complete(true); });
    auto waiting = elapsed.wait();
    co_await waiting;
}

} // namespace

// ---- the review screen -------------------------------------------------------------------------

ImportScreen::ImportScreen(ImportResult result, QString fileName, QWidget *parent)
    : QWidget(parent), m_fileName(std::move(fileName)), m_review(new ImportReview(std::move(result), this)), m_bar(new TopBar(this)),
      m_scroll(new QScrollArea(this)), m_summary(nullptr), m_skipped(nullptr), m_status(nullptr), m_action(new QPushButton(this)),
      m_frames(new QTimer(this))
{
    // The object names set here and below give each part a fixed name, so tests and style sheets
    // can find the summary, the skipped line, the status, the button and the bottom bar.
    setObjectName(QStringLiteral("importScreen"));
    m_bar->setBackVisible(true);
    QVBoxLayout *page = columnUnderBar(this, m_bar);

    setPlainScrolling(m_scroll);
    auto *content = new QWidget;
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *columnWidget = new QWidget(content);
    // The column is capped at kMaxColumnWidth (720). On a wider window the surplus goes to the two
    // zero-stretch spacers on either side, so the column stays centred.
    columnWidget->setMaximumWidth(kMaxColumnWidth);
    columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centre->addStretch(0);
    centre->addWidget(columnWidget, 1);
    centre->addStretch(0);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(0);

    const TextStyle muted = bodyStyle(14);
    m_summary = toneLabel(muted, Tone::muted, columnWidget, Qt::AlignLeft);
    m_summary->setObjectName(QStringLiteral("importSummary"));
    column->addWidget(m_summary);
    m_skipped = toneLabel(muted, Tone::muted, columnWidget, Qt::AlignLeft);
    m_skipped->setObjectName(QStringLiteral("importSkipped"));
    column->addSpacing(4);
    column->addWidget(m_skipped);
    // The skipped line is shown only when the result reports at least one skipped entry.
    m_skipped->setVisible(m_review->result().skipped >= 1);
    column->addSpacing(16);
    // One card per group, in group order. Each card's list sends its import requests to importOne
    // and its current-row moves to scrollToRow, together with the card they came from.
    for (int g = 0; g < int(m_review->groups().size()); ++g) {
        auto *card = new ImportGroupCard(m_review, g, columnWidget);
        m_cards.push_back(card);
        column->addWidget(card);
        column->addSpacing(16);
        connect(card->rows(), &ImportRowList::importRequested, this, &ImportScreen::importOne);
        connect(card->rows(), &ImportRowList::currentRowRectChanged, this, [this, card](const QRect &r) { scrollToRow(card, r); });
    }
    column->addStretch(1);
    m_scroll->setWidget(content);
    page->addWidget(m_scroll, 1);

    // The bottom bar: the status and the one button, aligned with the column.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("importBottomBar"));
    auto *barCentre = new QHBoxLayout(bar);
    barCentre->setContentsMargins(0, 0, 0, 0);
    auto *barColumn = new QWidget(bar);
    // The bottom bar uses the same width cap, centring and 24 px side margins as the content
    // column, so the status and the button line up with the cards above.
    barColumn->setMaximumWidth(kMaxColumnWidth);
    barCentre->addStretch(0);
    barCentre->addWidget(barColumn, 1);
    barCentre->addStretch(0);
    auto *barRow = new QHBoxLayout(barColumn);
    barRow->setContentsMargins(24, 12, 24, 12);
    barRow->setSpacing(12);
    m_status = toneLabel(muted, Tone::muted, barColumn, Qt::AlignLeft | Qt::AlignVCenter);
    m_status->setObjectName(QStringLiteral("importStatus"));
    m_status->setWordWrap(true);
    barRow->addWidget(m_status, 1);
    m_action->setObjectName(QStringLiteral("importAction"));
    m_action->setParent(barColumn);
    m_action->setIconSize(QSize(18, 18));
    barRow->addWidget(m_action);
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    setTone(rule, Tone::muted);
    page->addWidget(rule);
    page->addWidget(bar);
    // The button was made before the rows but stands below them: Tab reaches it after them,
    // as it is read.
    QWidget *lastRow = nullptr;
    // Walks the focus chain from the screen until it comes back to it, keeping the last widget
    // inside the scrolled content that takes Tab focus. The button is then placed right after that
    // widget.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (content->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
            lastRow = w;
    if (lastRow)
        setTabOrder(lastRow, m_action);

    connect(m_action, &QPushButton::clicked, this, &ImportScreen::pressAction);
    // Count changes rebuild the bar, and a changed candidate joins the frame loop through animate.
    connect(m_review, &ImportReview::countsChanged, this, &ImportScreen::syncBar);
    connect(m_review, &ImportReview::candidateChanged, this, &ImportScreen::animate);
    // At 16 ms the frame timer ticks about 60 times a second. It runs only while rows animate or a
    // bulk run works.
    m_frames->setInterval(16);
    connect(m_frames, &QTimer::timeout, this, &ImportScreen::frame);
    // A theme change re-runs syncBar, so the button icon is rebuilt with the new tokens.
    if (ThemeController *theme = ThemeController::find(this))
        connect(theme, &ThemeController::tokensChanged, this, &ImportScreen::syncBar);

    // retranslate sets every text and ends with syncBar, so the bar is filled once before the
    // screen is shown.
    retranslate();
}

ImportScreen::~ImportScreen() = default;

void ImportScreen::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_bar->setTitle(t.importTitle());
    const ImportResult &r = m_review->result();
    m_summary->setText(t.importSummary(m_fileName, qint64(m_review->candidateCount()), importFormatLabel(r.format)));
    m_skipped->setText(t.importSkipped(r.skipped));
    syncBar();
}

void ImportScreen::syncBar()
{
    // Without a ThemeController found from this widget, the bar is left unchanged.
    if (!ThemeController::find(this))
        return;
    const AppLocalizations &t = AppLocalizations::of(this);
    const ImportReview &r = *m_review;
    // Until the first item is done the status counts the selected items; after that it shows how
    // many of all candidates are done.
    m_status->setText(r.doneCount() == 0 ? t.importSelectedCount(r.selectedCount())
                                         : t.importDoneCount(r.doneCount(), r.candidateCount()));
    // Once every candidate is done the button becomes Close, with no icon and always enabled, and
    // pressAction then removes the screen.
    if (r.allDone()) {
        m_action->setText(t.close());
        m_action->setIcon(QIcon());
        m_actionFocus.setEnabled(m_action, true);
        return;
    }
    m_action->setText(t.importSelectedAction(r.selectedCount()));
    // Pressed from the keyboard, the button is off while the items are saved; it has the
    // focus back (then as Close) when they are.
    m_actionFocus.setEnabled(m_action, !r.bulkBusy() && r.selectedCount() > 0 && !r.released());
    // During a bulk run, frame() draws the first arc at once and the timer keeps turning it.
    if (r.bulkBusy()) {
        frame();
        m_frames->start();
    } else {
        setButtonIcon(m_action, QStringLiteral("download_done"), &CorvaneTokens::onPrimary, 18);
    }
}

void ImportScreen::animate(int candidate)
{
    // A candidate is listed only once, however often it changes while it animates.
    if (std::find(m_animating.begin(), m_animating.end(), candidate) == m_animating.end())
        m_animating.push_back(candidate);
    if (!m_frames->isActive())
        m_frames->start();
}

void ImportScreen::frame()
{
    const qint64 now = m_review->elapsedMs();
    if (m_review->released()) {
        m_frames->stop();
        m_animating.clear();
        return;
    }
    // Each animating candidate has its row repainted in the card of its group. It is dropped once
    // it is not busy and both fades are over. For example, with the trailing change at 1000 and
    // now at 1330, 330 ≥ 320 ends that fade, but a doneAt of 1100 gives 230 < 250, so the
    // candidate stays.
    std::erase_if(m_animating, [&](int c) {
        for (ImportGroupCard *card : m_cards)
            if (card->group() == m_review->groupOf(c))
                card->rows()->repaintCandidate(c);
        const bool moving = m_review->busy(c) || now - m_review->trailingChangedAt(c) < ImportRowDelegate::kFadeMs ||
            (m_review->doneAt(c) >= 0 && now - m_review->doneAt(c) < ImportRowDelegate::kDoneFadeMs);
        return !moving;
    });
    if (m_review->bulkBusy() && !m_review->allDone()) {
        // The phase runs from 0 to 1 over a 1400 ms cycle: now = 2100 gives 700 / 1400 = 0.5.
        const qreal phase = qreal(now % 1400) / 1400.0;
        const QPixmap arc = progressArcPixmap(CorvaneContext::tokens(this).textMuted, 18, 2, phase, devicePixelRatioF());
        m_action->setIcon(QIcon(arc));
    }
    // The timer stops only when no row animates and no bulk run is working.
    if (m_animating.empty() && !m_review->bulkBusy())
        m_frames->stop();
}

void ImportScreen::scrollToRow(ImportGroupCard *card, const QRect &rect)
{
    // The row's centre is mapped from the list's viewport into the scrolled content. The vertical
    // margin of half the row height plus 8 shows the whole row with 8 px to spare: a 60 px row
    // gives 38.
    const QPoint centre = card->rows()->viewport()->mapTo(m_scroll->widget(), rect.center());
    m_scroll->ensureVisible(centre.x(), centre.y(), 0, rect.height() / 2 + 8);
}

void ImportScreen::pressAction()
{
    if (m_review->allDone()) {
        if (PageStack *stack = PageStack::of(this))
            stack->remove(this);
        return;
    }
    importSelected();
}

void ImportScreen::importOne(int candidate)
{
    // Indexes outside the result are ignored, as are requests during a bulk run or after release.
    if (m_review->bulkBusy() || m_review->released() || candidate < 0 || candidate >= m_review->candidateCount())
        return;
    // The QPointer lets the coroutine notice, after each suspension, that the screen was
    // destroyed.
    auto running = saveOne(QPointer<ImportScreen>(this), candidate);
}

void ImportScreen::importSelected()
{
    if (m_review->bulkBusy() || m_review->released() || m_review->selectedCount() == 0)
        return;
    auto running = runBulk(QPointer<ImportScreen>(this));
}

QCoro::Task<bool> ImportScreen::saveOne(QPointer<ImportScreen> self, int candidate)
{
    if (!self || !isMounted(self))
        co_return false;
    // No attempt means the candidate cannot start now. True is returned so a bulk run goes on to
    // the next one.
    std::optional<ImportReview::Attempt> attempt = self->m_review->begin(candidate);
    if (!attempt)
        co_return true;
    AppModel &model = AppScope::read(self);
    // A failed save is only logged. The row is still finished, as not saved, and the result stays
    // true, so one failure does not end a bulk run.
    bool saved = false;
    try {
        auto saving = model.saveItem(attempt->itemId, std::move(attempt->item));
        co_await std::move(saving);
        saved = true;
    } catch (const std::exception &e) {
        logLine("import: saving an item failed: " + describeError(e));
    }
    // The screen may have gone while the save was awaited. False then tells runBulk to stop.
    if (!self || !isMounted(self))
        co_return false;
    self->m_review->finish(candidate, saved);
    co_return true;
}

QCoro::Task<void> ImportScreen::runBulk(QPointer<ImportScreen> self)
{
    if (!self)
        co_return;
    // bulkBusy is set before the first save, so importOne and a second importSelected are refused
    // until the loop ends.
    self->m_review->setBulkBusy(true);
    Scheduler &scheduler = AppScope::read(self).scheduler();
    // Candidates are visited in source order, and the selection is read at each step, so a row
    // unticked during the run is skipped.
    const int n = self->m_review->candidateCount();
    for (int i = 0; i < n; ++i) {
        if (!self->m_review->selected(i))
            continue;
        auto saving = saveOne(self, i);
        const bool going = co_await std::move(saving);
        if (!going || !self)
            co_return;
        // A kBulkPauseMs (60 ms) wait on the app's scheduler separates two saves. Tests advance
        // that scheduler by hand.
        auto waiting = pause(scheduler, std::chrono::milliseconds(kBulkPauseMs));
        co_await std::move(waiting);
        if (!self || !isMounted(self))
            co_return;
    }
    // bulkBusy is cleared only after the last candidate. An early return leaves it set.
    self->m_review->setBulkBusy(false);
}

bool ImportScreen::event(QEvent *e)
{
    // Leaving the screen (back, close, the vault locking) drops every proposal at once.
    if (marksDisposal(this, e))
        m_review->release();
    return QWidget::event(e);
}

void ImportScreen::changeEvent(QEvent *e)
{
    // A language change re-runs retranslate, which also refreshes the bar through syncBar.
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

} // namespace corvane
