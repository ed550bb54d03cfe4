/*
 * Shows the settings as a top bar over a scrolling column of groups, centred and capped at
 * kMaxColumnWidth. build() creates every row once and records it in m_entries with a function that
 * derives its texts; refresh() re-reads the model and the localizations through those functions,
 * sets checked and enabled states, and shows or hides rows and groups. retranslate() sets the bar
 * and group headings and then refreshes, and model signals, coroutine results and the setters also
 * end in refresh(). Key operations (master password, recovery kit, paper vault) run as coroutines
 * bracketed by flowStarted()/flowEnded(), whose counter disables those rows while any flow runs.
 */
#include "ui/screens/settings/settings_screen.h"

#include "core/app_model.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "l10n/generated/app_localizations.h"
#include "platform/links.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/page_stack.h"
#include "ui/framework/plain_scroll.h"
#include "ui/framework/top_bar.h"
#include "ui/screens/import_screen.h"
#include "ui/screens/settings/account_screen.h"
#include "ui/screens/settings/change_master.h"
#include "ui/screens/settings/language_tile.h"
#include "ui/screens/settings/option_chooser.h"
#include "ui/updates/update_host.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

using settings::SettingsGroup;
using settings::SettingsRow;
using End = settings::SettingsRow::End;

namespace {

// Left, right and bottom margin of the body around the column, in logical pixels; the top has none
// so the first group's own spacing follows the bar.
constexpr int kMargin = 16;
// Space below the last group before the stretch that keeps the groups at the top when they are
// shorter than the viewport.
constexpr int kClosingGap = 24;

// The value stays empty, so a row built from this gets its subtitle as its accessible description.
SettingsScreen::RowTexts titled(QString title, QString subtitle = {})
{
    return {std::move(title), std::move(subtitle), {}};
}

// Opens one of the maker's pages; a page that cannot be opened shows nothing.
void openPage(const QUrl &page)
{
    auto opening = openExternalLink(page);
}

// The account row: the address signed in, and for a linked vault how its copy on the
// service stands.
SettingsScreen::RowTexts accountTexts(const AppLocalizations &t, const AppModel &m)
{
    // Without a document, or with no or an empty account address, the row shows only its title and
    // its subtitle is hidden.
    const std::optional<VaultDocument> &doc = m.document();
    if (!doc || !doc->accountEmail || doc->accountEmail->isEmpty())
        return titled(t.accountTitle());
    QString status;
    switch (m.syncStatus()) {
    case SyncStatus::synced: status = t.syncStatusSynced(); break;
    case SyncStatus::pending: status = t.syncStatusPending(); break;
    case SyncStatus::error: status = t.syncError(); break;
    case SyncStatus::localOnly: status = t.syncStatusLocal(); break;
    }
    // The sync status becomes the subtitle and, since the value is empty, the row's accessible
    // description too.
    return titled(t.accountConnectedAs(*doc->accountEmail), status);
}

} // namespace

// Minutes, as the setter below takes them; the order here is the order in the chooser, and
// runChoice maps a picked index back into this list, so picking index 2 sets 15 minutes.
const std::vector<std::int64_t> &SettingsScreen::autoLockOptions()
{
    static const std::vector<std::int64_t> options{1, 5, 15, 60};
    return options;
}

// Seconds; the function-local static is built on the first call and returned by reference
// afterwards.
const std::vector<std::int64_t> &SettingsScreen::clipboardOptions()
{
    static const std::vector<std::int64_t> options{10, 30, 60, 120};
    return options;
}

// Seconds, shown with the same value text as the clipboard options.
const std::vector<std::int64_t> &SettingsScreen::revealOptions()
{
    static const std::vector<std::int64_t> options{10, 30, 60};
    return options;
}

SettingsScreen::SettingsScreen(QWidget *parent) : QWidget(parent), m_bar(new TopBar(this)), m_scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("settingsScreen"));
    // The bar keeps its own height; the scroll area, with stretch 1, takes the rest.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    setPlainScrolling(m_scroll);
    layout->addWidget(m_scroll, 1);

    auto *body = new QWidget(m_scroll);
    // The stretches 1, 1000, 1 give the column nearly all the width until kMaxColumnWidth caps it;
    // after that the two side stretches share the leftover equally, which centres the column.
    auto *centre = new QHBoxLayout(body);
    centre->setContentsMargins(kMargin, 0, kMargin, kMargin);
    centre->setSpacing(0);
    auto *column = new QWidget(body);
    column->setObjectName(QStringLiteral("settingsColumn"));
    column->setMaximumWidth(kMaxColumnWidth);
    auto *groups = new QVBoxLayout(column);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(0);
    // One group per slot of m_groups, in slot order; build() reaches them through group() by name.
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        m_groups[g] = new SettingsGroup(column);
        groups->addWidget(m_groups[g]);
    }
    groups->addSpacing(kClosingGap);
    groups->addStretch(1);
    centre->addStretch(1);
    centre->addWidget(column, 1000);
    centre->addStretch(1);
    m_scroll->setWidget(body);

    // Defaults for the running application; setDataActions and setBuildFacts can replace them
    // later, each followed by a refresh.
    m_dataActions = appDataActions();
    m_build = appBuildFacts(this);
    // build() must come first: refresh() walks m_entries and dereferences m_biometrics and the
    // theme rows.
    build();
    retranslate();
    // Without an AppScope there is no model, so refresh() is skipped (retranslate guards it too)
    // and the rows keep empty texts.
    if (AppScope::find(this)) {
        AppModel &model = AppScope::read(this);
        connect(&model, &AppModel::keyOperationsChanged, this, &SettingsScreen::refresh);
        refresh();
        // Until this answer arrives m_biometricsSupported is empty and counts as false, so
        // meanwhile the switch can only be turned off.
        auto asking = askBiometricSupport(QPointer<SettingsScreen>(this));
    }
}

SettingsScreen::~SettingsScreen() = default;

// The order of the calls below is the order of the rows in each card and of m_entries.
void SettingsScreen::build()
{
    // ---- security ----
    addChoiceRow(security, {QStringLiteral("settingsAutoLock"), QStringLiteral("lock"),
                            [](const AppLocalizations &t) { return t.settingsAutoLock(); }, autoLockOptions(),
                            [](const AppLocalizations &t, std::int64_t n) { return t.settingsAutoLockValue(n); },
                            [](const AppModel &m) { return m.autoLockMinutes(); },
                            [](AppModel &m, std::int64_t n) { m.setAutoLockMinutes(n); }});
    addChoiceRow(security, {QStringLiteral("settingsClipboard"), QStringLiteral("content_paste"),
                            [](const AppLocalizations &t) { return t.settingsClipboard(); }, clipboardOptions(),
                            [](const AppLocalizations &t, std::int64_t n) { return t.settingsClipboardValue(n); },
                            [](const AppModel &m) { return m.clipboardSeconds(); },
                            [](AppModel &m, std::int64_t n) { m.setClipboardSeconds(n); }});
    addChoiceRow(security, {QStringLiteral("settingsRevealDuration"), QStringLiteral("visibility"),
                            [](const AppLocalizations &t) { return t.settingsRevealDuration(); }, revealOptions(),
                            [](const AppLocalizations &t, std::int64_t n) { return t.settingsClipboardValue(n); },
                            [](const AppModel &m) { return m.revealSeconds(); },
                            [](AppModel &m, std::int64_t n) { m.setRevealSeconds(n); }});
    // A checkable row has already flipped its state when clicked fires, so isChecked() is the
    // state asked for; the refresh after the attempt puts the model's value back, so a failed
    // switch springs back.
    m_biometrics = addRow(
        security, QStringLiteral("settingsBiometrics"), QStringLiteral("fingerprint"), End::toggle,
        [](const AppLocalizations &t, const AppModel &) { return titled(t.settingsBiometrics()); },
        [this] { auto switching = runBiometrics(QPointer<SettingsScreen>(this), m_biometrics->isChecked()); });
    // The last argument marks a key operation: refresh() disables the row while
    // keyOperationBlocked() holds.
    addRow(
        security, QStringLiteral("settingsChangeMaster"), QStringLiteral("password"), End::chevron,
        [](const AppLocalizations &t, const AppModel &) { return titled(t.settingsChangeMaster()); },
        [this] { changeMaster(); }, true);

    // ---- account ----
    addRow(account, QStringLiteral("settingsAccountRow"), QStringLiteral("cloud"),
           End::chevron, accountTexts, [this] { openAccount(); });

    // ---- theme ----
    const std::array<std::pair<const char *, AppThemeMode>, 3> modes = {{
        {"themeSystem", AppThemeMode::system},
        {"themeLight", AppThemeMode::light},
        {"themeDark", AppThemeMode::dark},
    }};
    // Radio rows are auto-exclusive within their card, so checking one unchecks the others;
    // refresh() checks the row whose index equals the numeric theme mode, which assumes this array
    // follows the enum's values.
    for (std::size_t i = 0; i < modes.size(); ++i) {
        SettingsRow *row = SettingsRow::radio();
        row->setObjectName(QString::fromLatin1(modes[i].first));
        m_themeRows[i] = row;
        group(theme)->addRow(row);
        const AppThemeMode mode = modes[i].second;
        m_entries.push_back({row,
                             [mode](const AppLocalizations &t, const AppModel &) {
                                 switch (mode) {
                                 case AppThemeMode::system: return titled(t.themeSystem());
                                 case AppThemeMode::light: return titled(t.themeLight());
                                 case AppThemeMode::dark: return titled(t.themeDark());
                                 }
                                 // Reached only for a mode outside the three cases above.
                                 return titled(t.themeSystem());
                             },
                             false});
        connect(row, &QAbstractButton::clicked, this, [this, mode] {
            if (AppModel *model = AppScope::find(this))
                model->setThemeMode(mode);
        });
    }

    // ---- language ----
    m_language = new LanguageTile;
    group(language)->addRow(m_language);

    // ---- data ----
    m_import = addRow(
        data, QStringLiteral("settingsImport"), QStringLiteral("download"), End::chevron,
        [](const AppLocalizations &t, const AppModel &) { return titled(t.settingsImport(), t.settingsImportSub()); },
        [this] {
            // The row is hidden by refresh() when no import action is set, and this guard covers a
            // click meanwhile.
            if (m_dataActions.import)
                m_dataActions.import(this);
        });
    m_export = addRow(
        data, QStringLiteral("settingsExport"), QStringLiteral("lock"), End::chevron,
        [](const AppLocalizations &t, const AppModel &) { return titled(t.settingsExport(), t.settingsExportSub()); },
        [this] {
            if (m_dataActions.exportVault)
                m_dataActions.exportVault(this);
        });
    addRow(
        data, QStringLiteral("paperVault"), QStringLiteral("print"), End::chevron,
        [](const AppLocalizations &t, const AppModel &) { return titled(t.paperTitle(), t.paperSubtitleShort()); },
        [this] { printPaperVault(); }, true);
    addRow(
        data, QStringLiteral("recoveryKitRegenerate"), QStringLiteral("qr_code"), End::chevron,
        [](const AppLocalizations &t, const AppModel &) {
            return titled(t.recoveryKitRegenerate(), t.recoveryKitRegenerateSub());
        },
        [this] { renewKit(); }, true);

    // ---- about ----
    addRow(
        about, QStringLiteral("aboutApp"), QStringLiteral("info"), End::none,
        [this](const AppLocalizations &t, const AppModel &) {
            // The lambda reads m_build at every refresh, so facts set later show their label; an
            // empty label leaves the subtitle hidden.
            return titled(t.appName(), m_build.label.isEmpty() ? QString() : t.aboutVersion(m_build.label));
        },
        {});
    // Shown only while updates are enabled and a check function is set (see refresh()).
    m_update = addRow(
        about, QStringLiteral("updateMenuCheck"), QStringLiteral("system_update_alt"), End::chevron,
        [this](const AppLocalizations &t, const AppModel &) {
            return titled(t.updateMenuCheck(), t.updateSettingsCheckSub(m_build.label));
        },
        [this] { checkForUpdates(); });
    addRow(
        about, QStringLiteral("settingsPrivacy"), QStringLiteral("privacy_tip"), End::external,
        [](const AppLocalizations &t, const AppModel &) { return titled(t.settingsPrivacy()); },
        [] { openPage(CorvaneLinks::get().privacy); });
    addRow(
        about, QStringLiteral("settingsTerms"), QStringLiteral("gavel"), End::external,
        [](const AppLocalizations &t, const AppModel &) { return titled(t.settingsTerms()); },
        [] { openPage(CorvaneLinks::get().terms); });
    addRow(
        about, QStringLiteral("settingsSupport"), QStringLiteral("support"), End::external,
        [](const AppLocalizations &t, const AppModel &) { return titled(t.settingsSupport()); },
        [] { openPage(CorvaneLinks::get().support); });
}

// The row is created without a parent and reparented into the card by the group's addRow.
SettingsRow *SettingsScreen::addRow(Group g, const QString &objectName, const QString &icon, End end, TextsFn texts,
                                    std::function<void()> run, bool keyOperation)
{
    auto *row = new SettingsRow(icon, end);
    row->setObjectName(objectName);
    group(g)->addRow(row);
    if (run)
        connect(row, &QAbstractButton::clicked, this, [run = std::move(run)] { run(); });
    else
        row->setCursor(Qt::ArrowCursor);
    m_entries.push_back({row, std::move(texts), keyOperation});
    return row;
}

// The setting is moved into a shared pointer held by the texts function, the click handler and
// each runChoice, so it outlives the caller's argument.
SettingsRow *SettingsScreen::addChoiceRow(Group g, ChoiceSetting setting)
{
    auto shared = std::make_shared<const ChoiceSetting>(std::move(setting));
    SettingsRow *row = addRow(
        g, shared->objectName, shared->icon, End::value,
        [shared](const AppLocalizations &t, const AppModel &m) {
            // A stored value outside the options shows as it is (its chooser checks none).
            return RowTexts{shared->title(t), {}, shared->valueText(t, shared->current(m))};
        },
        {});
    // A maximum width of 0 leaves the value text uncapped.
    row->setValueStyle(monoStyle(15), 0);
    connect(row, &QAbstractButton::clicked, this, [this, row, shared] {
        auto choosing = runChoice(QPointer<SettingsScreen>(this), QPointer<SettingsRow>(row), shared);
    });
    // addRow gave the row an arrow cursor because no run function was passed; the click is
    // connected here instead, so the pointing hand is restored.
    row->setCursor(Qt::PointingHandCursor);
    return row;
}

// Linear search over the rows that have entries; the language tile and unknown names give null.
SettingsRow *SettingsScreen::row(const QString &objectName) const
{
    for (const Entry &e : m_entries)
        if (e.row->objectName() == objectName)
            return e.row;
    return nullptr;
}

bool SettingsScreen::keyOperationBlocked() const
{
    const AppModel *model = AppScope::find(this);
    // Blocked while any flow of this screen runs or the model reports a key operation; the model's
    // keyOperationsChanged signal triggers refresh().
    return m_flows > 0 || (model && model->keyOperationRunning());
}

void SettingsScreen::refresh()
{
    // Needs an AppScope; every caller either runs after one was found or is a coroutine that
    // already read it.
    AppModel &model = AppScope::of(this);
    const AppLocalizations &t = AppLocalizations::of(this);
    // Asked again each time: a controller may be installed above the screen after it was made.
    if (!m_buildGiven)
        m_build = appBuildFacts(this);
    // Evaluated once, so all key-operation rows agree.
    const bool blocked = keyOperationBlocked();
    for (const Entry &e : m_entries) {
        const RowTexts texts = e.texts(t, model);
        e.row->setTitle(texts.title);
        e.row->setSubtitle(texts.subtitle);
        e.row->setValue(texts.value);
        if (e.keyOperation)
            e.row->setEnabled(!blocked);
    }
    // The switch shows the model's value. Without a platform prompt it cannot be turned on
    // (a copy of the vault key would sit unguarded); turning it off stays possible.
    m_biometrics->setChecked(model.biometricsEnabled());
    // For example, with biometrics on the switch stays usable whatever the support; off and
    // support false or unknown, it is disabled.
    m_biometrics->setEnabled(model.biometricsEnabled() || m_biometricsSupported.value_or(false));
    const std::size_t mode = std::size_t(model.themeMode());
    for (std::size_t i = 0; i < m_themeRows.size(); ++i)
        if (i == mode)
            m_themeRows[i]->setChecked(true);
    // Rows of parts this build does not carry are left out.
    group(data)->setRowShown(m_import, bool(m_dataActions.import));
    group(data)->setRowShown(m_export, bool(m_dataActions.exportVault));
    group(about)->setRowShown(m_update, m_build.updatesEnabled && m_build.checkForUpdates);
    // rowCount() counts rows added, hidden ones included, so a group is hidden only when it never
    // got a row.
    for (SettingsGroup *g : m_groups)
        g->setVisible(g->rowCount() > 0);
}

void SettingsScreen::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_bar->setTitle(t.settingsTitle());
    group(security)->setTitle(t.settingsSecurity());
    group(account)->setTitle(t.settingsAccount());
    group(theme)->setTitle(t.settingsTheme());
    group(language)->setTitle(t.settingsLanguage());
    group(data)->setTitle(t.settingsData());
    group(about)->setTitle(t.settingsAbout());
    if (AppScope::find(this))
        refresh();
}

// The texts are redone before the base class handles the event.
void SettingsScreen::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

void SettingsScreen::flowStarted()
{
    // A counter, not a flag, so overlapping flows keep the rows blocked until the last one ends.
    ++m_flows;
    refresh();
}

void SettingsScreen::flowEnded(QPointer<QWidget> row)
{
    --m_flows;
    refresh();
    // Back on the row that began it, unless something else now holds the window.
    const OverlayHost *overlays = OverlayHost::of(this);
    // The row may have been hidden by the refresh above, and an open overlay keeps the focus it
    // holds.
    if (row && row->isVisible() && (!overlays || overlays->count() == 0))
        row->setFocus(Qt::PopupFocusReason);
}

QCoro::Task<void> SettingsScreen::runChoice(QPointer<SettingsScreen> self, QPointer<SettingsRow> row,
                                            std::shared_ptr<const ChoiceSetting> setting)
{
    if (!self || !row)
        co_return;
    AppModel &model = AppScope::read(self);
    const AppLocalizations &t = AppLocalizations::of(self);
    settings::OptionChoice choice;
    choice.title = setting->title(t);
    const std::int64_t current = setting->current(model);
    for (std::size_t i = 0; i < setting->options.size(); ++i) {
        choice.labels << setting->valueText(t, setting->options[i]);
        // Each option row is named after the setting and its number, e.g. "settingsAutoLock-15".
        choice.objectNames << setting->objectName + QLatin1Char('-') + QString::number(setting->options[i]);
        // A stored value matching no option leaves current empty, so the chooser checks nothing.
        if (setting->options[i] == current)
            choice.current = int(i);
    }
    QCoro::Task<std::optional<int>> choosing = settings::OptionChooser::choose(row, std::move(choice));
    const std::optional<int> picked = co_await std::move(choosing);
    // The screen may have been destroyed or taken off the stack while the chooser was open.
    if (!self || !isMounted(self))
        co_return;
    if (row)
        row->setFocus(Qt::PopupFocusReason);
    // The current value chosen again is set again all the same.
    if (picked)
        setting->set(model, setting->options[std::size_t(*picked)]);
}

QCoro::Task<void> SettingsScreen::runBiometrics(QPointer<SettingsScreen> self, bool on)
{
    if (!self)
        co_return;
    AppModel &model = AppScope::read(self);
    // A failure is only logged; the refresh below still runs and shows the model's unchanged
    // value.
    try {
        QCoro::Task<void> switching = model.setBiometricsEnabled(on);
        co_await std::move(switching);
    } catch (const std::exception &e) {
        logLine("biometric unlock not switched: " + describeError(e));
    }
    if (self)
        self->refresh();
}

QCoro::Task<void> SettingsScreen::askBiometricSupport(QPointer<SettingsScreen> self)
{
    if (!self)
        co_return;
    QCoro::Task<bool> asking = AppScope::read(self).biometricsSupported();
    const bool supported = co_await std::move(asking);
    // The screen may be gone by the time the platform answers.
    if (!self)
        co_return;
    self->m_biometricsSupported = supported;
    self->refresh();
}

SettingsScreen::DataActions SettingsScreen::appDataActions()
{
    DataActions actions;
    // The started tasks are held only in locals; each action gets the screen as its view.
    actions.import = [](QWidget *view) { auto importing = startImport(view); };
    actions.exportVault = [](QWidget *view) { auto exporting = exportCvx(view); };
    return actions;
}

SettingsScreen::BuildFacts SettingsScreen::appBuildFacts(const QWidget *view)
{
    BuildFacts facts;
    UpdateController &controller = UpdateHost::controllerFor(view);
    const AppBuildInfo &build = controller.build();
    facts.label = build.display();
    facts.updatesEnabled = build.updatesEnabled();
    // The check is stored, not run; checkForUpdates() runs it when the row is clicked.
    facts.checkForUpdates = [](QWidget *view) { return checkForUpdatesFromMenu(view); };
    return facts;
}

void SettingsScreen::setDataActions(DataActions actions)
{
    m_dataActions = std::move(actions);
    refresh();
}

void SettingsScreen::setBuildFacts(BuildFacts facts)
{
    m_build = std::move(facts);
    // Stops refresh() from asking the update controller again and overwriting these facts.
    m_buildGiven = true;
    refresh();
}

void SettingsScreen::openAccount()
{
    if (PageStack *pages = PageStack::of(this)) {
        auto pushed = pages->push(new AccountScreen);
    }
}

void SettingsScreen::checkForUpdates()
{
    if (m_build.checkForUpdates) {
        auto checking = runUpdateCheck(m_build.checkForUpdates, this);
    }
}

// Only the error's type name is logged, never its message.
QCoro::Task<void> SettingsScreen::runUpdateCheck(std::function<QCoro::Task<void>(QWidget *)> check, QWidget *view)
{
    // The check reports what the user needs to know itself; what escapes it is only logged.
    bool failed = false;
    std::string type;
    try {
        QCoro::Task<void> checking = check(view);
        co_await std::move(checking);
    } catch (const std::exception &e) {
        failed = true;
        type = errorTypeName(e);
    }
    if (failed)
        logLine("update check from the settings failed: " + type);
}

void SettingsScreen::changeMaster()
{
    // A second click while a key operation runs does nothing; the row is passed so focus can
    // return to it when the flow ends.
    if (keyOperationBlocked())
        return;
    auto running = runChangeMaster(QPointer<SettingsScreen>(this), QPointer<QWidget>(row(QStringLiteral("settingsChangeMaster"))));
}

void SettingsScreen::renewKit()
{
    if (keyOperationBlocked())
        return;
    auto running = runRenewKit(QPointer<SettingsScreen>(this), QPointer<QWidget>(row(QStringLiteral("recoveryKitRegenerate"))));
}

void SettingsScreen::printPaperVault()
{
    if (keyOperationBlocked())
        return;
    auto running = runPaperVault(QPointer<SettingsScreen>(this), QPointer<QWidget>(row(QStringLiteral("paperVault"))));
}

QCoro::Task<void> SettingsScreen::runChangeMaster(QPointer<SettingsScreen> self, QPointer<QWidget> row)
{
    // Called before the first await so the key-operation rows are disabled for the whole flow.
    self->flowStarted();
    QCoro::Task<void> changing = settings::changeMasterPassword(self);
    co_await std::move(changing);
    if (self)
        self->flowEnded(row);
}

QCoro::Task<void> SettingsScreen::runRenewKit(QPointer<SettingsScreen> self, QPointer<QWidget> row)
{
    // Taken now: the kit must reach a page even when this screen is no longer shown.
    AppModel &model = AppScope::read(self);
    const QPointer<PageStack> pages = PageStack::of(self);
    const PdfOfferDialogs *dialogs = self->m_dialogs;
    self->flowStarted();
    QCoro::Task<std::optional<QString>> renewing = regenerateKit(self);
    std::optional<QString> kit = co_await std::move(renewing);
    if (self)
        self->flowEnded(row);
    // Runs whether or not the screen survived; the page stack is held by a QPointer checked by the
    // callee.
    if (kit)
        keepNewKitInSight(model, pages, std::move(*kit), dialogs);
}

QCoro::Task<void> SettingsScreen::runPaperVault(QPointer<SettingsScreen> self, QPointer<QWidget> row)
{
    PaperExportOptions options;
    // The options come from the screen's fields before the flow starts.
    options.dialogs = self->m_dialogs;
    options.build = self->m_buildPaper;
    self->flowStarted();
    QCoro::Task<void> printing = exportPaperVault(self, std::move(options));
    co_await std::move(printing);
    if (self)
        self->flowEnded(row);
}

} // namespace corvane
