/*
 * The unlock page lays out a centred column: brand mark, title, subtitle, biometric button,
 * password field, unlock button, recovery link and status line. refresh() rewrites every text and
 * enabled state from the model. submit hands the password to runPasswordUnlock, which turns the
 * model's exceptions into an Error and shakes the field on a wrong password. The first show
 * refreshes, then after the first frame asks whether biometrics are available and opens the prompt
 * if so. While the model reports an unlock delay, a one-second ticker and a one-shot at the wait's
 * end call tick, which redraws the countdown and stops both once the wait is over.
 */
#include "ui/screens/unlock_screen.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/crypto/kdf.h"
#include "core/crypto/seal.h"
#include "l10n/generated/app_localizations.h"
#include "platform/clock.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/secret_text.h"
#include "ui/framework/text_field.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/recover_screen.h"
#include "ui/widgets/brand_mark.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace corvane {

using namespace std::chrono_literals;

// The envelope (1 - t) * 6 falls linearly to 0, and sin(6πt) makes three full swings over 0..1.
// For example, t = 1/12 gives 5.5 px, and both t = 0 and t = 1 give 0, so the field ends where it
// started.
qreal shakeOffset(qreal t)
{
    return (1.0 - t) * 6.0 * std::sin(6.0 * M_PI * t);
}

namespace {

// Holds the place of a widget in a column while the widget itself sits one level up, beside
// the column, so that it can be drawn shifted sideways without being clipped by the column.
// Assistive technology reads the widget here, in its place in the column.
class ShiftSlot final : public QWidget, public AccessibleContainer {
public:
    ShiftSlot(QWidget *target, QWidget *column) : QWidget(column), m_target(target)
    {
        // The target becomes a sibling of the column rather than its child, so a shift past the
        // column's edge is not clipped; the slot alone keeps the place in the column's layout.
        target->setParent(column->parentWidget());
        readInColumnSlot(target, this);
        enableAccessibleParts();
        setSizePolicy(target->sizePolicy());
        // Focus given to the slot, as by setFocus or tab order, lands on the field.
        setFocusProxy(target);
        // The target lives in the column's parent's coordinates, so a move or resize of the column
        // must move the target too, even when the slot stays put inside the column.
        column->installEventFilter(this);
    }
    QList<QWidget *> accessibleChildren() const override
    {
        return m_target ? QList<QWidget *>{m_target.data()} : QList<QWidget *>{};
    }
    QSize sizeHint() const override { return m_target->sizeHint(); }
    QSize minimumSizeHint() const override { return m_target->minimumSizeHint(); }
    void setShift(qreal dx)
    {
        m_shift = int(std::lround(dx));
        place();
    }

protected:
    void moveEvent(QMoveEvent *) override { place(); }
    void resizeEvent(QResizeEvent *) override { place(); }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == parent() && (e->type() == QEvent::Move || e->type() == QEvent::Resize))
            place();
        return false;
    }

private:
    void place()
    {
        if (!m_target)
            return;
        // The slot's geometry is relative to the column; adding the column's position gives the
        // parent's coordinates. For example, a slot at (0, 200) in a column at (120, 40) with a
        // shift of 5 puts the field at (125, 240).
        QRect r = geometry().translated(parentWidget()->pos());
        r.translate(m_shift, 0);
        m_target->setGeometry(r);
        // Raised so the field draws over the column, its sibling.
        m_target->raise();
    }

    QPointer<QWidget> m_target;
    int m_shift = 0;
};

} // namespace

UnlockScreen::UnlockScreen(QWidget *parent) : QWidget(parent), m_shake(new QVariantAnimation(this))
{
    const CorvaneTheme &th = CorvaneContext::theme(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *body = new CentredColumn(400, 24, this);
    layout->addWidget(body);
    QVBoxLayout *col = body->column();

    col->addWidget(new BrandMark(80, std::nullopt, std::nullopt, this), 0, Qt::AlignHCenter);
    col->addSpacing(18);
    m_title = toneLabel(th.text.displayLarge.withSize(30), Tone::text, this);
    setAccessibleRole(m_title, QAccessible::Heading);
    col->addWidget(m_title);
    col->addSpacing(6);
    TextStyle subtitle = th.text.bodyMedium;
    m_subtitle = toneLabel(subtitle, Tone::muted, this);
    m_subtitle->setObjectName(QStringLiteral("unlockSubtitle"));
    col->addWidget(m_subtitle);
    col->addSpacing(28);

    m_biometric = new QPushButton(this);
    m_biometric->setObjectName(QStringLiteral("unlockBiometric"));
    setThemedIcon(m_biometric, QStringLiteral("fingerprint"), &CorvaneTokens::onPrimary, 20);
    m_biometric->hide();
    col->addWidget(m_biometric);
    col->addSpacing(14);

    m_password = secretField(16, this);
    m_password->setObjectName(QStringLiteral("unlockPassword"));
    auto *slot = new ShiftSlot(m_password, col->parentWidget());
    col->addWidget(slot);
    // Each animation value from 0 to 1 is mapped through shakeOffset onto the slot; the end value
    // 1 gives offset 0, so the field settles back.
    connect(m_shake, &QVariantAnimation::valueChanged, slot, [slot](const QVariant &v) { slot->setShift(shakeOffset(v.toReal())); });
    m_shake->setStartValue(0.0);
    m_shake->setEndValue(1.0);
    m_shake->setDuration(kShakeMs);
    col->addSpacing(14);

    m_unlock = new BusyButton(18, 2, this);
    m_unlock->setObjectName(QStringLiteral("unlockButton"));
    col->addWidget(m_unlock);
    col->addSpacing(8);

    m_forgot = new QPushButton(this);
    m_forgot->setObjectName(QStringLiteral("unlockForgot"));
    m_forgot->setProperty("variant", "text");
    col->addWidget(m_forgot, 0, Qt::AlignHCenter);
    col->addSpacing(8);

    m_status = toneLabel(th.text.bodySmall.withColor(QColor()), Tone::muted, this);
    m_status->setObjectName(QStringLiteral("unlockStatus"));
    markErrorLine(m_status);
    col->addWidget(m_status);

    setFocusProxy(m_password);
    setTabOrder(m_biometric, m_password);
    setTabOrder(m_password, m_unlock);
    connect(m_password, &QLineEdit::returnPressed, this, &UnlockScreen::submit);
    connect(m_unlock, &QPushButton::clicked, this, &UnlockScreen::submit);
    connect(m_biometric, &QPushButton::clicked, this, &UnlockScreen::startBiometrics);
    // The recovery screen is given the vault's account email when the document has one, otherwise
    // none.
    connect(m_forgot, &QPushButton::clicked, this, [this] {
        const std::optional<VaultDocument> &doc = AppScope::read(this).document();
        if (PageStack *stack = PageStack::of(this))
            auto page = stack->push(new RecoverScreen(doc ? doc->accountEmail : std::nullopt));
    });
}

// A password typed and never submitted goes with the page, overwritten.
UnlockScreen::~UnlockScreen()
{
    eraseLine(m_password);
}

bool UnlockScreen::shaking() const
{
    return m_shake->state() == QAbstractAnimation::Running;
}

bool UnlockScreen::ticking() const
{
    return m_ticker && m_ticker->active();
}

void UnlockScreen::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Only the first show refreshes and probes; m_probed also keeps language changes from
    // refreshing before that.
    if (m_probed)
        return;
    m_probed = true;
    refresh();
    m_password->setFocus(Qt::OtherFocusReason);
    // After the first frame: the platform prompt opens over a drawn window.
    QTimer::singleShot(0, this, [this] { auto probing = runBiometricProbe(QPointer<UnlockScreen>(this)); });
}

void UnlockScreen::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange && m_probed)
        refresh();
    QWidget::changeEvent(e);
}

void UnlockScreen::refresh()
{
    AppModel &model = AppScope::of(this);
    const AppLocalizations &t = AppLocalizations::of(this);

    m_title->setText(t.unlockTitle());
    const std::optional<VaultDocument> &doc = model.document();
    // Counts only entries not marked deleted; for example, five entries with two deleted give 3.
    qint64 live = 0;
    if (doc)
        for (const VaultEntry &entry : doc->entries)
            live += entry.deleted ? 0 : 1;
    // Without a document or an account email, the subtitle names the app instead.
    m_subtitle->setText(t.unlockSubtitle(doc && doc->accountEmail ? *doc->accountEmail : t.appName(), live));

    m_biometric->setText(t.unlockWithBiometrics());
    m_biometric->setVisible(m_biometricOffered);
    m_biometric->setEnabled(!m_busy);
    m_password->setLabel(t.masterPasswordHint());

    // An engaged wait disables both the field and the unlock button until tick sees it end.
    const std::optional<std::chrono::microseconds> wait = model.unlockDelayRemaining();
    m_password->setEnabled(!wait);
    m_unlock->setLabel(t.unlockButton());
    m_unlock->setBusy(m_busy);
    m_unlock->setEnabled(!m_busy && !wait);
    m_forgot->setText(t.forgotPassword());
    m_forgot->setVisible(model.canRecover());
    m_forgot->setEnabled(!m_busy);

    // The status line tells the password field's error (a screen reader hears it with the
    // field), or else when the vault locks by itself.
    if (wait) {
        // Whole seconds still to wait, never 0 while the attempt is refused.
        const auto seconds = std::max<qint64>(1, qint64(std::ceil(std::chrono::duration<double>(*wait).count())));
        m_status->setText(t.unlockRetryIn(seconds));
        setTone(m_status, Tone::danger);
    } else if (m_error != Error::none) {
        m_status->setText(m_error == Error::wrongPassword ? t.unlockWrongPassword()
                          : m_error == Error::kdfRefused  ? t.unlockKdfRefused()
                                                          : t.errorGeneric());
        setTone(m_status, Tone::danger);
    } else {
        m_status->setText(t.unlockAutoLockNote(model.autoLockMinutes()));
        setTone(m_status, Tone::muted);
    }
    // The field carries the status text as its error only for a wait or an error, never for the
    // auto-lock note.
    setFieldError(m_password, wait || m_error != Error::none ? m_status->text() : QString());
    // A wait that appears (for example, after a wrong password elsewhere) starts the countdown if
    // none runs.
    if (wait && !ticking())
        startTicker();
}

void UnlockScreen::submit()
{
    AppModel &model = AppScope::read(this);
    // Ignored while an attempt runs, while waiting, or with an empty field.
    if (m_busy || model.unlockDelayRemaining() || m_password->text().isEmpty())
        return;
    // Busy is set and shown before the coroutine starts, so a second Enter or click returns at the
    // guard above.
    m_busy = true;
    m_error = Error::none;
    refresh();
    auto attempt = runPasswordUnlock(QPointer<UnlockScreen>(this), m_password->text());
}

QCoro::Task<void> UnlockScreen::runPasswordUnlock(QPointer<UnlockScreen> self, QString password)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    Error outcome = Error::none;
    try {
        QCoro::Task<void> opening = model.unlock(std::move(password));
        co_await std::move(opening);
    } catch (const SealException &) {
        outcome = Error::wrongPassword;
    } catch (const KdfException &e) {
        // The vault's derivation parameters were refused (the log's text names the one): no
        // retry can open it, so the screen says why instead of asking to try again.
        logLine("unlock failed: " + describeError(e));
        outcome = Error::kdfRefused;
    } catch (...) {
        logLine(std::string("unlock failed: ") + currentErrorTypeName());
        outcome = Error::failed;
    }
    // The screen may have been destroyed or taken off its stack while the model worked.
    if (!self || !isMounted(self))
        co_return;
    self->m_busy = false;
    self->m_error = outcome;
    if (outcome == Error::none) {
        // A successful unlock overwrites the typed password in the field.
        eraseLine(self->m_password);
    } else if (outcome == Error::wrongPassword) {
        // stop before start restarts the shake from 0 even when one is still running.
        self->m_shake->stop();
        self->m_shake->start();
        // The wrong attempt may have begun a wait; startTicker returns at once if it did not.
        self->startTicker();
    }
    self->refresh();
    // Screen readers hear the failure, since the status line changed without focus moving.
    if (outcome != Error::none)
        announceAccessibly(self->m_status);
    if (outcome == Error::wrongPassword)
        self->m_password->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> UnlockScreen::runBiometricProbe(QPointer<UnlockScreen> self)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    bool available = false;
    try {
        QCoro::Task<bool> asking = model.biometricsAvailable();
        available = co_await std::move(asking);
    } catch (...) {
        available = false;
    }
    if (!self || !isMounted(self))
        co_return;
    self->m_probeDone = true;
    // Refreshes only when the offer changes, which shows or hides the button.
    if (available != self->m_biometricOffered) {
        self->m_biometricOffered = available;
        self->refresh();
    }
    // When biometrics are available, the prompt opens without a press.
    if (available)
        self->startBiometrics();
}

void UnlockScreen::startBiometrics()
{
    // One prompt at a time: a second press while the platform asks would queue another.
    if (m_prompting)
        return;
    m_prompting = true;
    auto asking = runBiometricUnlock(QPointer<UnlockScreen>(this));
}

QCoro::Task<void> UnlockScreen::runBiometricUnlock(QPointer<UnlockScreen> self)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    const QString reason = AppLocalizations::of(self).biometricReason();
    try {
        // A refusal, a cancellation or a failure changes nothing here: the field stays.
        QCoro::Task<bool> asking = model.unlockWithBiometrics(reason);
        co_await std::move(asking);
    } catch (...) {
    }
    // Cleared whether the prompt succeeded, was refused or threw, so the button works again.
    if (self)
        self->m_prompting = false;
}

void UnlockScreen::startTicker()
{
    // Old handles are cancelled first, so a restart never leaves two tickers running.
    if (m_ticker)
        m_ticker->cancel();
    if (m_endOfWait)
        m_endOfWait->cancel();
    AppModel &model = AppScope::read(this);
    const std::optional<std::chrono::microseconds> wait = model.unlockDelayRemaining();
    if (!wait)
        return;
    // The one-second period updates the whole-seconds countdown text.
    m_ticker = model.scheduler().periodic(1s, [this] { tick(); });
    // The field comes back the moment the wait is over, not up to a second later.
    const auto end = std::chrono::ceil<std::chrono::milliseconds>(*wait) + 1ms;
    m_endOfWait = model.scheduler().oneShot(end, [this] { tick(); });
}

void UnlockScreen::tick()
{
    // The handles die with the screen, so the callbacks never outlive it; a screen that was
    // taken off its stack stops counting.
    if (!isMounted(this)) {
        // Both handles exist here, because startTicker sets both before either can fire.
        m_ticker->cancel();
        m_endOfWait->cancel();
        return;
    }
    const bool waiting = AppScope::read(this).unlockDelayRemaining().has_value();
    // Once the wait is over, both timers stop; the refresh below re-enables the field and the
    // button.
    if (!waiting) {
        m_ticker->cancel();
        m_endOfWait->cancel();
    }
    refresh();
    // Focus returns to the field only if the page is visible, so it does not pull focus from
    // elsewhere.
    if (!waiting && isVisible())
        m_password->setFocus(Qt::OtherFocusReason);
}

} // namespace corvane
