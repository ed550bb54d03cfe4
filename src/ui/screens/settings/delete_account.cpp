/*
 * A two-step account deletion dialog and the coroutines that run it. The constructor builds every
 * control once. After that, what shows is derived by refresh() from four flags (wipeLocal,
 * confirmStep, totpNeeded, busy) and the stored error; retranslate() sets all texts and then calls
 * refresh(). The user chooses what happens to the local vault, presses Continue to reach the
 * confirm step, and confirm() starts runDelete. runDelete holds the dialog only through a
 * QPointer, awaits the model's deletion and then either closes the overlay and reports the
 * outcome, or turns the failure into an error text. startDeleteAccount presents the dialog and
 * connects its outcome to the page stack and message host it looked up beforehand.
 */
#include "ui/screens/settings/delete_account.h"

#include "core/api/api_client.h"
#include "core/base/error_codes.h"
#include "core/base/errors.h"
#include "l10n/generated/app_localizations.h"
#include "platform/links.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/message_host.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/plain_scroll.h"
#include "ui/framework/secret_text.h"
#include "ui/framework/text_field.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/recover_screen.h"
#include "ui/screens/settings/account_texts.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

using account::genericWith;

namespace {

// Margin of the content column on its left, top and right, and of the button row on its sides, so
// that the buttons line up with the text above them.
constexpr int kPadding = 24;
constexpr qreal kWarningSize = 13.5;

// One option of the choice: the radio button and its text beside it, which wraps (the
// longest translations do not fit one line at the dialog's width) and checks the option when
// clicked, like the button's own text would.
QRadioButton *optionRow(QVBoxLayout *column, QLabel *&label, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *radio = new QRadioButton(parent);
    // The label goes back through the reference so that the caller can set its text in
    // retranslate() and attach LabelClicks to it; setBuddy ties the label to its radio button.
    label = toneLabel(CorvaneContext::theme(parent).text.bodyLarge, Tone::text, parent, Qt::AlignLeft | Qt::AlignVCenter);
    label->setBuddy(radio);
    // Aligned to the top so that the button stays beside the first line when the label wraps over
    // several.
    row->addWidget(radio, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    column->addLayout(row);
    return radio;
}

// Lets a click on an option's label act like a click on its radio button. It is parented to the
// label, so it is destroyed along with it.
class LabelClicks final : public QObject {
public:
    LabelClicks(QLabel *label, QRadioButton *radio) : QObject(label), m_radio(radio) { label->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Only a left-button release on an enabled button counts; the event is then consumed, and
        // the radio's click() checks it and emits toggled.
        if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton
            && m_radio->isEnabled()) {
            m_radio->click();
            return true;
        }
        return false;
    }

private:
    QRadioButton *m_radio;
};

} // namespace

// m_content is created without a parent; the scroll area's setWidget below takes it in.
DeleteAccountDialog::DeleteAccountDialog(QWidget *parent)
    : QWidget(parent), m_content(new QWidget), m_cancel(new QPushButton(this)), m_continue(new QPushButton(this)),
      m_confirm(new BusyButton(18, 2, this))
{
    setObjectName(QStringLiteral("deleteAccountDialog"));
    const CorvaneTheme &th = CorvaneContext::theme(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 20);
    outer->setSpacing(0);
    auto *scroll = m_scroll = new QScrollArea(this);
    setPlainScrolling(scroll);
    // Not a stop of its own between the controls: it draws no focus, and a control reached by
    // Tab is scrolled into view anyway.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false); // on the dialog's card, not the window's colour
    outer->addWidget(scroll, 1);
    auto *col = new QVBoxLayout(m_content);
    col->setContentsMargins(kPadding, kPadding, kPadding, 0);
    col->setSpacing(0);

    m_title = dialogTitleLabel(m_content);
    col->addWidget(m_title);
    col->addSpacing(16);
    m_body = dialogBodyLabel(m_content);
    m_body->setObjectName(QStringLiteral("deleteAccountBody"));
    col->addWidget(m_body);
    col->addSpacing(16);

    // The keep option is listed first and checked by default, so a fresh dialog keeps the local
    // vault, in line with m_wipeLocal's default of false.
    m_keep = optionRow(col, m_keepLabel, m_content);
    m_keep->setObjectName(QStringLiteral("deleteAccountKeep"));
    col->addSpacing(8);
    m_wipe = optionRow(col, m_wipeLabel, m_content);
    m_wipe->setObjectName(QStringLiteral("deleteAccountWipe"));
    new LabelClicks(m_keepLabel, m_keep);
    new LabelClicks(m_wipeLabel, m_wipe);
    // The group is exclusive, so exactly one of the two options is checked at any time.
    auto *group = new QButtonGroup(this);
    group->addButton(m_keep);
    group->addButton(m_wipe);
    // Checked before the toggled handlers are connected, so no handler runs here and m_wipeLocal
    // keeps its default.
    m_keep->setChecked(true);

    m_warning = toneLabel(bodyStyle(kWarningSize), Tone::danger, m_content, Qt::AlignLeft);
    m_warning->setObjectName(QStringLiteral("deleteAccountWarning"));
    col->addWidget(withGapBelow(m_warning, 0));
    // withGapBelow wraps the label in a container; refresh() shows and hides that container rather
    // than the label, so this top margin of 12 goes away along with it.
    m_warning->parentWidget()->layout()->setContentsMargins(0, 12, 0, 0);

    m_confirmBody = dialogBodyLabel(m_content);
    m_confirmBody->setObjectName(QStringLiteral("deleteAccountConfirmBody"));
    col->addWidget(withGapBelow(m_confirmBody, 8));
    m_confirmBody->parentWidget()->layout()->setContentsMargins(0, 16, 0, 8);
    m_password = secretField(15, m_content);
    m_password->setObjectName(QStringLiteral("deleteAccountPassword"));
    col->addWidget(withGapBelow(m_password, 8));
    m_code = sixDigitCodeField(22, m_content);
    m_code->setObjectName(QStringLiteral("deleteAccountCode"));
    // The code row is kept in a member because refresh() shows it only in the confirm step, and
    // only once the service has asked for a code.
    m_codeRow = withGapBelow(m_code, 8);
    col->addWidget(m_codeRow);

    m_errorLabel = toneLabel(th.text.bodyMedium, Tone::danger, m_content, Qt::AlignLeft);
    m_errorLabel->setObjectName(QStringLiteral("deleteAccountError"));
    col->addWidget(withGapBelow(m_errorLabel, 8));
    col->addSpacing(8);

    m_web = new QPushButton(m_content);
    m_web->setObjectName(QStringLiteral("deleteAccountWeb"));
    m_web->setProperty("variant", "text");
    col->addWidget(m_web, 0, Qt::AlignLeft);
    col->addSpacing(16);

    m_cancel->setObjectName(QStringLiteral("deleteAccountCancel"));
    m_cancel->setProperty("variant", "text");
    m_continue->setObjectName(QStringLiteral("deleteAccountContinue"));
    m_continue->setProperty("variant", "danger");
    m_confirm->setObjectName(QStringLiteral("deleteAccountConfirm"));
    m_confirm->setProperty("variant", "danger");
    // Continue and Confirm share one place in the row; refresh() shows exactly one of them,
    // depending on m_confirmStep.
    auto *buttons = dialogButtonRow({m_cancel, m_continue, m_confirm});
    buttons->setContentsMargins(kPadding, 0, kPadding, 0);
    outer->addLayout(buttons);

    // The chain includes controls that are hidden at first; Tab skips those until refresh() shows
    // them.
    setTabOrder(m_keep, m_wipe);
    setTabOrder(m_wipe, m_password);
    setTabOrder(m_password, m_code);
    setTabOrder(m_code, m_web);
    setTabOrder(m_web, m_cancel);
    setTabOrder(m_cancel, m_continue);
    setTabOrder(m_continue, m_confirm);
    // Focus given to the dialog lands on the keep option.
    setFocusProxy(m_keep);

    // Switching options emits toggled on both buttons; only the one turning on acts, so refresh()
    // runs once per switch.
    connect(m_keep, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            m_wipeLocal = false;
            refresh();
        }
    });
    connect(m_wipe, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            m_wipeLocal = true;
            refresh();
        }
    });
    connect(m_cancel, &QPushButton::clicked, this, &DeleteAccountDialog::cancel);
    connect(m_continue, &QPushButton::clicked, this, &DeleteAccountDialog::toConfirmStep);
    connect(m_confirm, &QPushButton::clicked, this, &DeleteAccountDialog::confirm);
    // Return in either field confirms, as the button does; confirm() ignores it outside the
    // confirm step.
    connect(m_password, &QLineEdit::returnPressed, this, &DeleteAccountDialog::confirm);
    connect(m_code, &QLineEdit::returnPressed, this, &DeleteAccountDialog::confirm);
    connect(m_web, &QPushButton::clicked, this, [] { auto opening = openExternalLink(CorvaneLinks::get().deleteAccount); });

    // retranslate() ends with refresh(), which sets the first state: warning and confirm controls
    // hidden, Continue shown.
    retranslate();
}

DeleteAccountDialog::~DeleteAccountDialog()
{
    wipe();
}

QString DeleteAccountDialog::errorText() const
{
    // The error is stored as a function of the localizations, so its text follows a language
    // change whenever refresh() calls this again.
    return m_error ? m_error(AppLocalizations::of(this)) : QString();
}

QSize DeleteAccountDialog::sizeHint() const
{
    // As tall as everything it shows, so that the overlay gives it that room (and the column
    // scrolls only when the window is lower).
    const int body = m_content->hasHeightForWidth() ? m_content->heightForWidth(kMaxWidth) : m_content->sizeHint().height();
    const int buttons = m_confirm->sizeHint().height();
    return {kMaxWidth, body + buttons + contentsMargins().bottom() + 20};
}

void DeleteAccountDialog::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // Given the room for all of it, the column shows no bar. Left to the area, a bar shown
    // while the card was still lower stays: the column, narrowed by the bar, wraps into more
    // lines than the room it was given at the full width.
    const int needed = m_content->hasHeightForWidth() ? m_content->heightForWidth(m_scroll->width()) : m_content->sizeHint().height();
    const bool fits = needed <= m_scroll->height();
    m_scroll->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

bool DeleteAccountDialog::event(QEvent *e)
{
    if (marksDisposal(this, e))
        wipe();
    // Presented into the window: the account's e-mail is now within reach.
    if (e->type() == QEvent::ParentChange)
        retranslate();
    // Both of the steps above run before the base handler sees the event.
    return QWidget::event(e);
}

void DeleteAccountDialog::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

void DeleteAccountDialog::keyPressEvent(QKeyEvent *e)
{
    // The overlay does not close this dialog by itself: Escape is its cancel button.
    if (e->key() == Qt::Key_Escape) {
        // cancel() does nothing while a deletion runs, but the key is still accepted, so Escape
        // never goes further up.
        cancel();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void DeleteAccountDialog::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    AppModel *model = AppScope::find(this);
    QString email;
    // With no model, document or stored e-mail, the body gets an empty e-mail; the pass on
    // ParentChange fills it in once the model is reachable.
    if (model && model->document() && model->document()->accountEmail)
        email = *model->document()->accountEmail;
    m_title->setText(t.accountDeleteTitle());
    m_body->setText(t.accountDeleteBody(email));
    m_keepLabel->setText(t.accountDeleteKeepLocal());
    m_keep->setAccessibleName(t.accountDeleteKeepLocal());
    m_wipeLabel->setText(t.accountDeleteWipeLocal());
    m_wipe->setAccessibleName(t.accountDeleteWipeLocal());
    m_warning->setText(t.accountDeleteWipeWarning());
    m_confirmBody->setText(t.accountDeleteConfirmBody());
    m_password->setLabel(t.accountPassword());
    m_code->setLabel(t.account2fa());
    m_web->setText(t.accountDeleteWeb());
    m_cancel->setText(t.cancel());
    m_continue->setText(t.accountDeleteContinue());
    m_confirm->setLabel(t.accountDeleteConfirm());
    refresh();
}

void DeleteAccountDialog::refresh()
{
    // Every visible and enabled state is derived here from the flags and the error; any change to
    // them must be followed by a call to refresh().
    m_warning->parentWidget()->setVisible(m_wipeLocal);
    m_confirmBody->parentWidget()->setVisible(m_confirmStep);
    m_password->parentWidget()->setVisible(m_confirmStep);
    m_codeRow->setVisible(m_confirmStep && m_totpNeeded);
    m_password->setEnabled(!m_busy);
    m_code->setEnabled(!m_busy);
    const QString error = errorText();
    m_errorLabel->setText(error);
    // The error row takes no room while there is no text.
    m_errorLabel->parentWidget()->setVisible(!error.isEmpty());
    m_cancel->setEnabled(!m_busy);
    m_continue->setVisible(!m_confirmStep);
    m_confirm->setVisible(m_confirmStep);
    m_confirm->setBusy(m_busy);
    m_confirm->setEnabled(!m_busy);
    // Rows appear and disappear, so the overlay has to ask for sizeHint() again.
    updateGeometry();
}

void DeleteAccountDialog::cancel()
{
    if (m_busy)
        return;
    // Closes with false, which startDeleteAccount reads as no deletion; it then gives the focus
    // back to the opener.
    if (OverlayHost *host = OverlayHost::of(this))
        host->close(this, false);
}

void DeleteAccountDialog::toConfirmStep()
{
    // Entering the step twice does nothing, so the password field does not take the focus again.
    if (m_confirmStep)
        return;
    m_confirmStep = true;
    refresh();
    m_password->setFocus(Qt::OtherFocusReason);
}

void DeleteAccountDialog::confirm()
{
    if (!m_confirmStep)
        return;
    // The task is only started here; runDelete checks the busy flag itself, so a second Return
    // during the wait is ignored.
    auto deleting = runDelete(QPointer<DeleteAccountDialog>(this));
}

void DeleteAccountDialog::wipe()
{
    eraseLine(m_password);
    eraseLine(m_code);
}

// Static, and given a QPointer, so that every use of the dialog after the wait can first check
// that it still exists.
QCoro::Task<void> DeleteAccountDialog::runDelete(QPointer<DeleteAccountDialog> self)
{
    // An empty password does nothing and sets no error; busy stops a second deletion from running
    // at the same time.
    if (!self || self->m_busy || self->m_password->text().isEmpty())
        co_return;
    AppModel &model = AppScope::read(self);
    self->m_busy = true;
    self->m_error = {};
    self->refresh();
    // Kept now: after the wait the dialog may be gone (an erased vault locks, and the lock
    // takes every dialog away), but a deletion is still reported.
    const std::function<void(DeletionOutcome)> onDeleted = self->m_onDeleted;
    // Read before the wait: it decides whether a code is sent and, afterwards, which message a
    // refusal gets.
    const bool codeShown = self->m_totpNeeded;
    QString password = self->m_password->text();
    std::optional<QString> totp;
    if (codeShown)
        totp = self->m_code->text().trimmed();

    std::optional<DeletionOutcome> deleted;
    bool signedOut = false;
    std::string code;
    QString failureType;
    try {
        QCoro::Task<DeletionOutcome> deleting = model.deleteAccount(password, totp, self->m_wipeLocal);
        deleted = co_await std::move(deleting);
    } catch (const ApiException &e) {
        // An ApiException supplies the service's code and whether the session was refused; other
        // exceptions supply only a type name; anything else is reported as "Exception".
        code = e.code();
        signedOut = e.sessionRefused();
    } catch (const std::exception &e) {
        failureType = QString::fromLatin1(errorTypeName(e));
    } catch (...) {
        failureType = QStringLiteral("Exception");
    }
    // The copies are erased whatever the outcome, before any early return.
    eraseString(password);
    if (totp)
        eraseString(*totp);

    // On success the overlay closes with true only if the dialog is still mounted, while the
    // copied callback runs in every case.
    if (deleted) {
        if (self && isMounted(self))
            if (OverlayHost *host = OverlayHost::of(self))
                host->close(self, true);
        if (onDeleted)
            onDeleted(*deleted);
        co_return;
    }
    // After a failure there is nothing left to show it on once the dialog is gone.
    if (!self || !isMounted(self))
        co_return;
    if (signedOut) {
        // The vault is signed out now (the window says so): there is no account left to reach.
        if (OverlayHost *host = OverlayHost::of(self))
            host->close(self, false);
        co_return;
    }
    // Cleared before refresh() so that the fields and Cancel are enabled again.
    self->m_busy = false;
    bool focusCode = false;
    // If the field was hidden and the service answers kTotpInvalid, then asked is true and the
    // user is asked for a code; if the field was shown, the same answer reads as a wrong code;
    // kTotpRequired always asks.
    if (code == errc::kTotpRequired || code == errc::kTotpInvalid || code == errc::kInvalidTotp) {
        const bool asked = !codeShown || code == errc::kTotpRequired;
        self->m_error = [asked](const AppLocalizations &t) { return asked ? t.totpRequired() : t.authInvalidCode(); };
        // The code field stays from now on.
        self->m_totpNeeded = true;
        focusCode = true;
    } else if (code == errc::kInvalidCredentials) {
        // Once a code was sent, the refusal may concern either secret, so the combined credentials
        // text is used; without a code, only the password can be wrong.
        self->m_error = [codeShown](const AppLocalizations &t) {
            return codeShown ? t.authInvalidCredentials() : t.unlockWrongPassword();
        };
    } else if (code == errc::kOffline) {
        self->m_error = [](const AppLocalizations &t) { return t.errorOffline(); };
    } else if (!code.empty()) {
        self->m_error = genericWith(QString::fromStdString(code));
    } else {
        self->m_error = genericWith(failureType);
    }
    self->refresh();
    // The focus goes to the field the user has to correct.
    if (focusCode)
        self->m_code->setFocus(Qt::OtherFocusReason);
    else
        self->m_password->setFocus(Qt::OtherFocusReason);
}

QString deletionText(const AppLocalizations &t, DeletionOutcome outcome)
{
    switch (outcome) {
    case DeletionOutcome::notSaved: return t.accountDeleteNotSaved();
    case DeletionOutcome::notErased: return t.accountDeleteNotErased();
    case DeletionOutcome::done: break;
    }
    // Reached for done, and for any value outside the cases listed.
    return t.accountDeleteDone();
}

std::chrono::milliseconds deletionTextDuration(DeletionOutcome outcome)
{
    // The two local failures stay for 8000 ms; a full success stays for the message host's default
    // time.
    return outcome == DeletionOutcome::done ? MessageHost::kDefaultDuration : std::chrono::milliseconds(8000);
}

QCoro::Task<void> startDeleteAccount(QWidget *from)
{
    QPointer<OverlayHost> host = from ? OverlayHost::of(from) : nullptr;
    // Without an overlay host, no dialog is shown and the task completes at once.
    if (!host)
        co_return;
    // Taken now: the page that opened the dialog may be gone when the deletion succeeds.
    QPointer<PageStack> pages = PageStack::of(from);
    QPointer<MessageHost> messages = MessageHost::of(from);
    QPointer<QWidget> opener = from;

    auto *dialog = new DeleteAccountDialog;
    // The callback captures only guarded pointers and checks each one, because it may run after
    // the settings pages are gone.
    dialog->setOnDeleted([pages, messages](DeletionOutcome outcome) {
        if (pages)
            pages->popUntilFirst();
        if (messages)
            messages->showMessage(deletionText(AppLocalizations::of(messages), outcome), deletionTextDuration(outcome));
    });
    PresentOptions options;
    // Not dismissible, so a click beside the dialog does nothing; only Cancel, Escape or an
    // outcome closes it.
    options.dismissible = false;
    options.maxWidth = DeleteAccountDialog::kMaxWidth;
    QCoro::Task<QVariant> shown = host->present(dialog, options);
    const QVariant result = co_await std::move(shown);
    // True means the account was deleted; the opener's page may have been popped, so the focus is
    // not given back to it.
    if (result.toBool())
        co_return;
    if (opener && isMounted(opener))
        opener->setFocus(Qt::OtherFocusReason);
}

} // namespace corvane
