/*
 * Builds and updates the account settings page. It shows either a signed-out layout (email,
 * password, create and sign-in buttons) or a signed-in one (account card with sync, authenticator
 * card, device list, sign-out and delete). refresh() picks the layout from whether the model is
 * linked, and sets the error texts, busy states, sync status and authenticator card from the
 * page's fields. rebuildDevices() remakes the device rows from m_devices, showing a spinner while
 * it is empty. The first show runs refresh and startRefresh. Buttons start their work as
 * coroutines: start(Action) for create, sign-in and sign-out, then setupTotp or disableTotp,
 * startDeleteAccount, and revoke for each device.
 */
#include "ui/screens/settings/account_screen.h"

#include "core/app_model.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/plain_scroll.h"
#include "ui/framework/secret_text.h"
#include "ui/framework/text_field.h"
#include "ui/framework/top_bar.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/recover_screen.h"
#include "ui/screens/settings/delete_account.h"
#include "ui/theme/icons.h"
#include "ui/widgets/elided_label.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kRowIconSize = 22;
constexpr int kCardIconSize = 28;
constexpr qreal kDeviceSubtitleSize = 12.5;
constexpr int kDeviceRowHeight = 64;
// This is the dynamic property on each revoke button that holds its device id; revokeButton(id)
// finds buttons by it.
constexpr const char *kDeviceIdProperty = "corvane.deviceId";

// Matches the platform string exactly and case-sensitively. "android" gives the mobile icon and
// "linux" the computer icon. None, or anything else including "Android", gives the generic devices
// icon.
QString deviceIcon(const std::optional<QString> &platform)
{
    const QString p = platform.value_or(QString());
    if (p == u"ios" || p == u"android")
        return QStringLiteral("mobile");
    if (p == u"macos" || p == u"linux" || p == u"windows")
        return QStringLiteral("computer");
    return QStringLiteral("devices");
}

QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("card", true);
    return frame;
}

// A one-pixel divider inset 16 px on both sides, placed between device rows.
QWidget *indentedDivider(QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(16, 0, 16, 0);
    auto *line = new QFrame(holder);
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    row->addWidget(line);
    return holder;
}

} // namespace

// The default loader is loadFromService; the other constructor lets a different loader be given.
AccountScreen::AccountScreen(QWidget *parent) : AccountScreen(DetailsLoader(&AccountScreen::loadFromService), parent) {}

AccountScreen::AccountScreen(DetailsLoader loader, QWidget *parent) : QWidget(parent), m_loader(std::move(loader))
{
    setObjectName(QStringLiteral("accountScreen"));
    // build makes every widget first, because retranslate sets their texts and runs rebuildDevices
    // and refresh on them.
    build();
    retranslate();
}

AccountScreen::~AccountScreen()
{
    // The password is erased here as well as at disposal in event().
    wipeLine(m_password);
}

void AccountScreen::build()
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_bar = new TopBar(this);
    m_bar->setBackVisible(true);
    page->addWidget(m_bar);

    auto *scroll = new QScrollArea(this);
    setPlainScrolling(scroll);
    page->addWidget(scroll, 1);
    auto *content = new QWidget;
    // The column is centred by equal stretches on both sides and capped at kMaxWidth. Its stretch
    // of 100 makes it take the free width up to that cap.
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(16, 8, 16, 24);
    outer->addStretch(1);
    auto *column = new QWidget(content);
    column->setMaximumWidth(kMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_signedOut = buildSignedOut();
    col->addWidget(m_signedOut);
    m_signedIn = buildSignedIn();
    col->addWidget(m_signedIn);
    // The signed-in layout starts hidden; refresh shows whichever layout the model's link state
    // calls for.
    m_signedIn->hide();
    col->addStretch(1);
    outer->addWidget(column, 100);
    outer->addStretch(1);
    scroll->setWidget(content);
}

QWidget *AccountScreen::buildSignedOut()
{
    const CorvaneTheme &th = CorvaneContext::theme(this);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("accountSignedOut"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(0);

    m_intro = toneLabel(th.text.bodyLarge, Tone::text, box, Qt::AlignLeft);
    col->addWidget(m_intro);
    col->addSpacing(24);

    m_email = new TextField(box);
    m_email->setObjectName(QStringLiteral("accountEmail"));
    // Input hints for an email address: no predictive text and no automatic capitals.
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    col->addWidget(m_email);
    col->addSpacing(12);

    m_password = secretField(15, box);
    m_password->setObjectName(QStringLiteral("accountPassword"));
    col->addWidget(m_password);
    col->addSpacing(6);
    m_passwordNote = toneLabel(th.text.bodySmall, Tone::muted, box, Qt::AlignLeft);
    col->addWidget(m_passwordNote);

    m_signedOutError = toneLabel(th.text.bodyMedium, Tone::danger, box, Qt::AlignLeft);
    m_signedOutError->setObjectName(QStringLiteral("accountSignedOutError"));
    col->addWidget(withGapBelow(m_signedOutError, 0));
    // The error sits in the holder that withGapBelow makes, and the holder's top margin gives the
    // 12 px gap. refresh hides the holder when there is no error.
    m_signedOutError->parentWidget()->layout()->setContentsMargins(0, 12, 0, 0);
    col->addSpacing(20);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_create = new BusyButton(18, 2, box);
    m_create->setObjectName(QStringLiteral("accountCreate"));
    m_signIn = new BusyButton(18, 2, box);
    m_signIn->setObjectName(QStringLiteral("accountSignIn"));
    m_signIn->setProperty("variant", "outlined");
    for (BusyButton *b : {m_create, m_signIn}) {
        // Equal halves whatever their texts: neither pushes the other.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        buttons->addWidget(b, 1);
    }
    col->addLayout(buttons);

    // Both buttons go through start. refresh draws their busy state from m_busy and m_running.
    connect(m_create, &QPushButton::clicked, this, [this] { start(Action::create); });
    connect(m_signIn, &QPushButton::clicked, this, [this] { start(Action::signIn); });
    return box;
}

QWidget *AccountScreen::buildSignedIn()
{
    const CorvaneTheme &th = CorvaneContext::theme(this);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("accountSignedIn"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(0);

    QFrame *account = card(box);
    account->setObjectName(QStringLiteral("accountCard"));
    auto *accountRow = new QHBoxLayout(account);
    accountRow->setContentsMargins(16, 14, 8, 14);
    accountRow->setSpacing(14);
    accountRow->addWidget(new IconView(QStringLiteral("account_circle"), &CorvaneTokens::primary, kCardIconSize, account), 0,
                          Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_accountEmail = new ElidedLabel(account);
    m_accountEmail->setObjectName(QStringLiteral("accountCardEmail"));
    m_accountEmail->setFont(th.text.titleMedium.font());
    setTone(m_accountEmail, Tone::text);
    titles->addWidget(m_accountEmail);
    m_status = toneLabel(th.text.bodySmall, Tone::muted, account, Qt::AlignLeft);
    m_status->setObjectName(QStringLiteral("accountStatus"));
    titles->addWidget(m_status);
    accountRow->addLayout(titles, 1);
    m_sync = new QToolButton(account);
    m_sync->setObjectName(QStringLiteral("accountSync"));
    setThemedIcon(m_sync, QStringLiteral("sync"), &CorvaneTokens::textMuted, kRowIconSize);
    accountRow->addWidget(m_sync, 0, Qt::AlignVCenter);
    col->addWidget(account);
    col->addSpacing(24);

    m_totpHeading = toneLabel(labelSmallCaps(*th.tokens), Tone::muted, box, Qt::AlignLeft);
    col->addWidget(m_totpHeading);
    col->addSpacing(8);
    QFrame *totp = card(box);
    totp->setObjectName(QStringLiteral("accountTotpCard"));
    auto *totpRow = new QHBoxLayout(totp);
    totpRow->setContentsMargins(16, 12, 12, 12);
    totpRow->setSpacing(14);
    m_totpIcon = new IconView(QStringLiteral("shield"), &CorvaneTokens::textMuted, kRowIconSize, totp);
    totpRow->addWidget(m_totpIcon, 0, Qt::AlignVCenter);
    m_totpTitle = toneLabel(th.text.bodyLarge, Tone::text, totp, Qt::AlignLeft | Qt::AlignVCenter);
    totpRow->addWidget(m_totpTitle, 1);
    m_totp = new QPushButton(totp);
    m_totp->setObjectName(QStringLiteral("accountTotp"));
    totpRow->addWidget(m_totp, 0, Qt::AlignVCenter);
    col->addWidget(totp);
    col->addSpacing(24);

    m_devicesHeading = toneLabel(labelSmallCaps(*th.tokens), Tone::muted, box, Qt::AlignLeft);
    col->addWidget(m_devicesHeading);
    col->addSpacing(8);
    QFrame *devices = card(box);
    // The card is kept so that rebuildDevices can empty and refill its layout, and check whether
    // it holds the focus.
    m_devicesCard = devices;
    m_devicesCard->setObjectName(QStringLiteral("accountDevicesCard"));
    m_devicesLayout = new QVBoxLayout(devices);
    m_devicesLayout->setContentsMargins(0, 4, 0, 4);
    m_devicesLayout->setSpacing(0);
    col->addWidget(devices);

    m_signedInError = toneLabel(th.text.bodyMedium, Tone::danger, box, Qt::AlignLeft);
    m_signedInError->setObjectName(QStringLiteral("accountSignedInError"));
    col->addWidget(withGapBelow(m_signedInError, 0));
    m_signedInError->parentWidget()->layout()->setContentsMargins(0, 16, 0, 0);
    col->addSpacing(24);

    m_logout = new QPushButton(box);
    m_logout->setObjectName(QStringLiteral("accountLogout"));
    m_logout->setProperty("variant", "outlined");
    setTone(m_logout, Tone::danger);
    setThemedIcon(m_logout, QStringLiteral("logout"), &CorvaneTokens::danger, 20);
    col->addWidget(m_logout, 0, Qt::AlignLeft);
    col->addSpacing(8);
    m_delete = new QPushButton(box);
    m_delete->setObjectName(QStringLiteral("accountDelete"));
    m_delete->setProperty("variant", "text");
    setTone(m_delete, Tone::danger);
    setThemedIcon(m_delete, QStringLiteral("delete"), &CorvaneTokens::danger, 20);
    col->addWidget(m_delete, 0, Qt::AlignLeft);

    connect(m_sync, &QToolButton::clicked, this, [this] {
        // Asks the model to sync now; the returned task is not awaited.
        auto syncing = AppScope::read(this).syncNow();
    });
    connect(m_totp, &QPushButton::clicked, this, [this] {
        // The action is picked by m_totpEnabled at click time: codes are turned off if they were
        // loaded as on, and set up otherwise.
        if (m_totpEnabled) {
            auto disabling = disableTotp(QPointer<AccountScreen>(this));
        } else {
            auto setting = setupTotp(QPointer<AccountScreen>(this));
        }
    });
    connect(m_logout, &QPushButton::clicked, this, [this] { start(Action::signOut); });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        // Deletion does not start while another action is running.
        if (!m_busy)
            auto deleting = startDeleteAccount(m_delete);
    });
    // With no device list yet, this puts the spinner in the card.
    rebuildDevices();
    return box;
}

bool AccountScreen::event(QEvent *e)
{
    // The page stack marks the page the moment it takes it away: the password goes then.
    if (marksDisposal(this, e))
        wipeLine(m_password);
    return QWidget::event(e);
}

void AccountScreen::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

void AccountScreen::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Only the first show refreshes and loads; later shows keep what is already there.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // From here on the page is under the model (a page is made before it is pushed).
    AppScope::of(this);
    refresh();
    // When signed out, the keyboard starts in the email field.
    if (!signedInLayout())
        m_email->setFocus(Qt::OtherFocusReason);
    // Loads the authenticator state and the devices; refreshAccount returns at once when the model
    // is not linked.
    startRefresh();
}

void AccountScreen::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_bar->setTitle(t.accountTitle());
    m_intro->setText(t.accountNotConnected());
    m_email->setLabel(t.accountEmail());
    m_password->setLabel(t.accountPassword());
    m_passwordNote->setText(t.accountPasswordNote());
    m_create->setLabel(t.accountCreate());
    m_signIn->setLabel(t.accountLogin());
    m_sync->setToolTip(t.retry());
    m_sync->setAccessibleName(t.retry());
    // Headings are the catalogue texts in upper case.
    m_totpHeading->setText(t.account2fa().toUpper());
    m_totpTitle->setText(t.account2fa());
    m_devicesHeading->setText(t.accountDevices().toUpper());
    m_logout->setText(t.accountLogout());
    m_delete->setText(t.accountDelete());
    // Rows carry translated texts too ("this device", revoke), so they are rebuilt.
    rebuildDevices();
    refresh();
}

QString AccountScreen::errorText() const
{
    // The error is kept as a function of the catalogue, so it follows a language change. No error
    // gives an empty text, which refresh uses to hide the labels.
    return m_error ? m_error(AppLocalizations::of(this)) : QString();
}

bool AccountScreen::signedInLayout() const
{
    return !m_signedIn->isHidden();
}

void AccountScreen::setError(TextOf error)
{
    // Stores the error, or clears it with an empty TextOf, and redraws the page.
    m_error = std::move(error);
    refresh();
}

void AccountScreen::refresh()
{
    AppModel *model = AppScope::find(this);
    // Linked means a model is found and reports linked; with no model, the page shows the
    // signed-out layout.
    const bool linked = model && model->linked();
    const AppLocalizations &t = AppLocalizations::of(this);
    if (!linked && (m_devices || m_totpEnabled)) {
        // What was loaded belongs to the account that is gone.
        m_devices.reset();
        m_totpEnabled = false;
        rebuildDevices();
    }
    m_signedOut->setVisible(!linked);
    m_signedIn->setVisible(linked);
    // The page stack focuses the page itself when it shows it: the keyboard goes on to the
    // layout's first control (the address to type, or the account card's sync button).
    setFocusProxy(linked ? static_cast<QWidget *>(m_sync) : static_cast<QWidget *>(m_email));

    const QString error = errorText();
    // Both layouts get the same error, but only the visible layout's label is seen. An empty error
    // hides both holders.
    for (QLabel *label : {m_signedOutError, m_signedInError}) {
        label->setText(error);
        label->parentWidget()->setVisible(!error.isEmpty());
    }
    // Only the running action's button spins. While any action runs, all four action buttons are
    // disabled.
    m_create->setBusy(m_busy && m_running == Action::create);
    m_signIn->setBusy(m_busy && m_running == Action::signIn);
    m_create->setEnabled(!m_busy);
    m_signIn->setEnabled(!m_busy);
    m_logout->setEnabled(!m_busy);
    m_delete->setEnabled(!m_busy);

    if (!linked)
        return;
    m_accountEmail->setFullText(model->document()->accountEmail.value_or(QString()));
    m_accountEmail->setAccessibleName(m_accountEmail->toolTip());
    switch (model->syncStatus()) {
    case SyncStatus::synced: m_status->setText(t.syncStatusSynced()); break;
    case SyncStatus::pending: m_status->setText(t.syncStatusPending()); break;
    case SyncStatus::error:
        // An error status appends the model's last sync error in parentheses.
        m_status->setText(t.syncError() + QStringLiteral(" (") + model->lastSyncError().value_or(QString()) + QStringLiteral(")"));
        break;
    case SyncStatus::localOnly: m_status->setText(t.syncStatusLocal()); break;
    }
    m_totpIcon->setIcon(m_totpEnabled ? QStringLiteral("verified_user") : QStringLiteral("shield"));
    m_totpIcon->setRole(m_totpEnabled ? &CorvaneTokens::success : &CorvaneTokens::textMuted);
    m_totp->setText(m_totpEnabled ? t.account2faDisable() : t.account2faEnable());
    // The enabled state gets the outlined button, for turning codes off; the default variant is
    // the empty string.
    const QString variant = m_totpEnabled ? QStringLiteral("outlined") : QString();
    // A style keyed on a dynamic property does not see a change until the widget is unpolished and
    // polished again. So this is done only when the variant really changes.
    if (m_totp->property("variant").toString() != variant) {
        m_totp->setProperty("variant", variant);
        m_totp->style()->unpolish(m_totp);
        m_totp->style()->polish(m_totp);
    }
}

void AccountScreen::rebuildDevices()
{
    // Focus is checked before the rows are removed, since removing them takes it away.
    const bool hadFocus = m_devicesCard->isAncestorOf(QApplication::focusWidget());
    while (QLayoutItem *item = m_devicesLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Later, not now: this may run inside an event the old rows are still being sent.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    // No list (not loaded yet, or cleared when signed out) shows a spinner instead of rows.
    if (!m_devices) {
        auto *holder = new QWidget(m_devicesCard);
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(16, 14, 16, 14);
        row->addWidget(new Spinner(20, 2, &CorvaneTokens::primary, holder), 0, Qt::AlignCenter);
        m_devicesLayout->addWidget(holder);
        return;
    }
    const CorvaneTheme &th = CorvaneContext::theme(this);
    const AppLocalizations &t = AppLocalizations::of(this);
    AppModel *model = AppScope::find(this);
    // This device is the row whose client_id equals the document's deviceId. With no model or
    // document, no row is current.
    const std::optional<QString> thisDevice =
        model && model->document() ? model->document()->deviceId : std::optional<QString>();
    QPushButton *firstRevoke = nullptr;
    bool first = true;
    for (const Device &device : *m_devices) {
        // Dividers go between rows, never before the first.
        if (!first)
            m_devicesLayout->addWidget(indentedDivider(m_devicesCard));
        first = false;
        auto *rowBox = new QWidget(m_devicesCard);
        rowBox->setObjectName(QStringLiteral("accountDevice"));
        rowBox->setMinimumHeight(kDeviceRowHeight); // with or without a revoke button
        auto *row = new QHBoxLayout(rowBox);
        row->setContentsMargins(16, 10, 8, 10);
        row->setSpacing(14);
        row->addWidget(new IconView(deviceIcon(device.platform), &CorvaneTokens::textMuted, kRowIconSize, rowBox), 0,
                       Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new ElidedLabel(rowBox);
        name->setObjectName(QStringLiteral("accountDeviceName"));
        name->setFont(th.text.bodyLarge.font());
        setTone(name, Tone::text);
        // A missing name shows as "?".
        name->setFullText(device.name.value_or(QStringLiteral("?")));
        name->setAccessibleName(name->toolTip()); // the whole name, also when the row cuts it
        texts->addWidget(name);
        const bool current = thisDevice && device.clientId && *device.clientId == *thisDevice;
        auto *subtitle = new ElidedLabel(rowBox);
        subtitle->setObjectName(QStringLiteral("accountDeviceSubtitle"));
        subtitle->setFont(bodyStyle(kDeviceSubtitleSize).font());
        setTone(subtitle, current ? Tone::success : Tone::muted);
        // The current device says so in the success tone; other devices show their platform, or
        // nothing.
        subtitle->setFullText(current ? t.accountThisDevice() : device.platform.value_or(QString()));
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        // There is no revoke button for this device, nor for a row without an id to send.
        if (!current && device.id) {
            auto *revokeButton = new QPushButton(t.accountDeviceRevoke(), rowBox);
            revokeButton->setObjectName(QStringLiteral("accountDeviceRevoke"));
            revokeButton->setProperty("variant", "text");
            revokeButton->setProperty(kDeviceIdProperty, *device.id);
            revokeButton->setAccessibleName(t.accountDeviceRevoke() + QStringLiteral(" ") + device.name.value_or(QStringLiteral("?")));
            setTone(revokeButton, Tone::danger);
            const QString id = *device.id;
            // The id is copied into the lambda, so the click revokes this row's device even after
            // m_devices changes.
            connect(revokeButton, &QPushButton::clicked, this, [this, id] { auto revoking = revoke(QPointer<AccountScreen>(this), id); });
            row->addWidget(revokeButton, 0, Qt::AlignVCenter);
            if (!firstRevoke)
                firstRevoke = revokeButton;
        }
        m_devicesLayout->addWidget(rowBox);
    }
    // The focused row may have gone with the list: the keyboard stays in the card's place.
    if (hadFocus)
        (firstRevoke ? static_cast<QWidget *>(firstRevoke) : m_logout)->setFocus(Qt::OtherFocusReason);
}

QPushButton *AccountScreen::revokeButton(const QString &id) const
{
    // Finds the revoke button carrying this id; returns nullptr when no row has one, as for the
    // current device.
    for (QPushButton *b : m_devicesCard->findChildren<QPushButton *>(QStringLiteral("accountDeviceRevoke")))
        if (b->property(kDeviceIdProperty).toString() == id)
            return b;
    return nullptr;
}

void AccountScreen::start(Action action)
{
    // Starts the run coroutine for the action; the task object is not kept.
    auto running = run(QPointer<AccountScreen>(this), action);
}

} // namespace corvane
