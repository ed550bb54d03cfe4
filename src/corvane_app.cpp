#include "corvane_app.h"

#include "core/app_model.h"
#include "core/locale_prefs.h"
#include "core/base/log.h"
#include "l10n/current_localizations.h"
#include "l10n/generated/app_localizations.h"
#include "ui/framework/accessible_parts.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/focus_return.h"
#include "ui/framework/message_host.h"
#include "ui/framework/secret_text.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/screen_host.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/framework/page_stack.h"
#include "ui/screens/recover_screen.h"
#include "ui/screens/recovery_kit_screen.h"
#include "ui/screens/settings/delete_account.h"
#include "ui/screens/home/shell.h"
#include "ui/screens/unlock_screen.h"
#include "ui/screens/welcome_screen.h"
#include "ui/theme/corvane_theme.h"
#include "ui/updates/update_host.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane {

AppLifecycle lifecycleOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationSuspended: return AppLifecycle::paused;
    case Qt::ApplicationHidden: return AppLifecycle::hidden;
    case Qt::ApplicationInactive: return AppLifecycle::inactive;
    case Qt::ApplicationActive: return AppLifecycle::resumed;
    }
    return AppLifecycle::inactive;
}

namespace {

QString decodeQueryComponent(QString text)
{
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// The file of Qt's own texts (dialog buttons, text field menus) for one of our languages in
// Qt's translations folder, or nothing. Only a file of that very language counts: Norwegian
// Bokmål never takes the Nynorsk file, nor Romanian any other. Portuguese takes the Brazilian
// file while Qt has no current one for Portugal (its old qt_pt_PT catalogue lacks most Qt 6
// dialog texts): a Portuguese reader follows it, English buttons help nobody there. Chinese
// takes the Simplified file, the script our Chinese texts are written in.
QString qtTranslationFile(const QString &language, const QString &folder)
{
    QStringList names{language};
    if (language == QLatin1String("pt"))
        names = {QStringLiteral("pt"), QStringLiteral("pt_PT"), QStringLiteral("pt_BR")};
    else if (language == QLatin1String("zh"))
        names = {QStringLiteral("zh_CN")};
    for (const QString &name : names) {
        const QString path = folder + QStringLiteral("/qtbase_") + name + QStringLiteral(".qm");
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

// The first route while the model loads.
QWidget *loadingScreen()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new Spinner(36, 3, &CorvaneTokens::primary, page), 0, Qt::AlignCenter);
    page->setObjectName(QStringLiteral("loadingScreen"));
    return page;
}

} // namespace

std::optional<RecoveryLinkFields> readRecoveryLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("corvane") || url.host() != QLatin1String("recover"))
        return std::nullopt;
    std::optional<QString> email;
    std::optional<QString> kit;
    const QStringList pairs = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString &pair : pairs) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = decodeQueryComponent(eq < 0 ? pair : pair.left(eq));
        const QString value = eq < 0 ? QString() : decodeQueryComponent(pair.mid(eq + 1));
        if (key == QLatin1String("email") && !email)
            email = value;
        else if (key == QLatin1String("kit") && !kit)
            kit = value;
    }
    if (email && email->isEmpty())
        email.reset();
    return RecoveryLinkFields{email, kit};
}

bool keptAcrossLock(const QWidget *page)
{
    return page->property(kKeepAcrossLockProperty).toBool() || qobject_cast<const RecoveryKitScreen *>(page)
           || page->inherits("corvane::RecoverScreen");
}

CorvaneApp::CorvaneApp(AppModel &model, ThemeController &theme, LinkSource *links, QWidget *parent)
    : QWidget(parent), m_model(model), m_theme(theme), m_host(nullptr), m_updates(nullptr), m_links(links)
{
    setWindowTitle(QString::fromLatin1(kTitle));
    // A window (a frame on the desktop's accessibility bus), not a plain container.
    setAccessibleRole(this, QAccessible::Window);
    AppScope::install(this, &m_model);
    // Texts and colours first: the screens read both as they are made.
    applyLanguage();
    applyTheme(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_host = new ScreenHost(m_model.scheduler(), this);
    layout->addWidget(m_host);
    // Every page and dialog of the window is inside the update host's reach.
    m_updates = new UpdateHost(*m_host, m_model.localeOverride(), m_model.scheduler(), {}, this);

    connect(&m_model, &AppModel::changed, this, &CorvaneApp::refresh);
    connect(&m_model, &AppModel::linkEnded, this, &CorvaneApp::showLinkEnded);
    connect(&m_model, &AppModel::vaultFileSetAside, this, &CorvaneApp::showVaultFileSetAside);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { handleLifecycle(lifecycleOf(state)); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { handleLifecycle(AppLifecycle::detached); });
    refresh();

    if (m_links) {
        connect(m_links, &LinkSource::linkReceived, this, &CorvaneApp::openLink);
        connect(m_links, &LinkSource::activationRequested, this, &CorvaneApp::bringToFront);
        if (std::optional<QString> first = m_links->takeInitialLink())
            openLink(*first);
    }
}

CorvaneApp::~CorvaneApp()
{
    if (m_qtTexts)
        QCoreApplication::removeTranslator(m_qtTexts.get());
}

QWidget *CorvaneApp::firstRoute() const
{
    return m_host->pages().root();
}

void CorvaneApp::refresh()
{
    applyTheme(true);
    applyLanguage();
    showStateScreen();
    if (m_updates)
        m_updates->setLocaleCode(m_model.localeOverride());
}

void CorvaneApp::applyTheme(bool animate)
{
    m_theme.setMode(m_model.themeMode(), animate);
}

void CorvaneApp::applyLanguage()
{
    const AppLocale locale = resolveAppLocale(m_model.localeOverride(), systemPreferredLocales());
    setIntlLocale(locale);
    if (locale == m_locale && currentAppLocalizations())
        return;
    try {
        // Qt's own texts (context menus, standard dialogs) follow the same language.
        QLocale::setDefault(QLocale(locale.name()));
        if (m_qtTexts) {
            QCoreApplication::removeTranslator(m_qtTexts.get());
            m_qtTexts.reset();
        }
        const QString language = canonicalLanguageCode(locale);
        if (language != QLatin1String("en")) { // Qt's own texts are English already
            const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
            const QString file = qtTranslationFile(language, folder);
            auto qtTexts = std::make_unique<QTranslator>();
            if (!file.isEmpty() && qtTexts->load(file)) {
                m_qtTexts = std::move(qtTexts);
                QCoreApplication::installTranslator(m_qtTexts.get());
            } else {
                logLine(QStringLiteral("no translation of Qt's own texts for \"%1\" in %2; they stay in English")
                            .arg(language, folder));
            }
        }
        loadAppLocalizations(locale);
        m_locale = locale;
    } catch (const std::exception &e) {
        logLine("language not applied: " + describeError(e));
    }
}

QWidget *CorvaneApp::makeStateScreen(VaultState state)
{
    switch (state) {
    case VaultState::loading: return loadingScreen();
    case VaultState::noVault: return new WelcomeScreen;
    case VaultState::locked: return new UnlockScreen;
    case VaultState::unlocked: return new HomeShell;
    }
    return loadingScreen();
}

void CorvaneApp::showStateScreen()
{
    const VaultState state = m_model.state();
    if (m_shownState == state)
        return; // the same screen keeps its own state (typed text, selected section)
    const bool wasUnlocked = m_shownState == VaultState::unlocked;
    m_shownState = state;
    PageStack &pages = m_host->pages();
    QWidget *screen = makeStateScreen(state);
    pages.setRoot(screen);
    if (wasUnlocked)
        closeAboveFirstRoute();
    if (pages.depth() == 0)
        focusFirstControl(screen);
}

void CorvaneApp::closeAboveFirstRoute()
{
    // Nothing opened over the vault may stay on screen once it is locked: every page above
    // the first route goes, except the recovery flow and a recovery kit not yet confirmed.
    // Dialogs belong to the page on top; they stay only when that page stays.
    PageStack &pages = m_host->pages();
    QWidget *top = pages.top();
    const bool keepDialogs = top && top != pages.root() && keptAcrossLock(top);
    const QList<QWidget *> children = pages.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *page : children)
        if (page != pages.root() && isMounted(page) && !keptAcrossLock(page))
            pages.remove(page);
    if (keepDialogs)
        return;
    // One by one from the top, keeping those marked to stay (the update dialog: it holds no
    // secret, and an installation under way or its failure must stay in view).
    OverlayHost &overlays = m_host->overlays();
    const QList<QWidget *> shown = overlays.contents();
    for (QWidget *content : shown)
        if (content && !content->property(kKeepAcrossLockProperty).toBool())
            overlays.close(content);
    const QList<QDialog *> dialogs = findChildren<QDialog *>();
    for (QDialog *dialog : dialogs)
        if (dialog->isVisible())
            dialog->reject();
}

void CorvaneApp::handleLifecycle(AppLifecycle change)
{
    switch (change) {
    case AppLifecycle::hidden:
    case AppLifecycle::paused:
        m_model.onLifecyclePaused();
        break;
    case AppLifecycle::resumed:
        m_model.onLifecycleResumed();
        break;
    case AppLifecycle::detached:
        if (!m_detached) {
            m_detached = true;
            m_model.onLifecycleDetached();
        }
        break;
    case AppLifecycle::inactive:
        break;
    }
}

void CorvaneApp::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::WindowStateChange) {
        const bool minimized = windowState() & Qt::WindowMinimized;
        if (minimized != m_minimized) {
            m_minimized = minimized;
            handleLifecycle(minimized ? AppLifecycle::hidden : AppLifecycle::resumed);
        }
    }
    QWidget::changeEvent(e);
}

void CorvaneApp::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    m_updates->firstShown();
}

void CorvaneApp::closeEvent(QCloseEvent *e)
{
    handleLifecycle(AppLifecycle::detached);
    QWidget::closeEvent(e);
}

void CorvaneApp::openLink(const QString &link)
{
    std::optional<RecoveryLinkFields> fields = readRecoveryLink(link);
    if (!fields)
        return;
    // One recovery page at a time: a new link takes the place of the one shown. A page whose
    // recovery is under way stays, so that its outcome is seen; the link is dropped then.
    PageStack &pages = m_host->pages();
    const QList<RecoverScreen *> shown = pages.findChildren<RecoverScreen *>(Qt::FindDirectChildrenOnly);
    for (RecoverScreen *page : shown) {
        if (isMounted(page) && page->busy()) {
            if (fields->kit)
                eraseString(*fields->kit);
            bringToFront();
            return;
        }
    }
    for (RecoverScreen *page : shown)
        if (isMounted(page))
            pages.remove(page);
    auto page = pages.push(new RecoverScreen(std::move(fields->email), std::move(fields->kit)));
    bringToFront();
}

void CorvaneApp::showLinkEnded(LinkEnded how)
{
    const AppLocalizations &t = AppLocalizations::of(this);
    if (how.deleted) {
        // A deletion whose answer was lost turned out to be carried out: its dialog, still
        // showing that failure, has nothing left to do. The pages stay (the user may be
        // elsewhere, in the middle of something); an erased vault closes them anyway.
        OverlayHost &overlays = m_host->overlays();
        const QList<QWidget *> open = overlays.contents();
        for (QWidget *content : open)
            if (qobject_cast<DeleteAccountDialog *>(content))
                overlays.close(content, false);
    }
    m_host->messages().showMessage(how.deleted ? deletionText(t, how.outcome) : t.accountSessionEnded(),
                                   kLinkEndedMessageDuration);
}

void CorvaneApp::showVaultFileSetAside(const QString &path)
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_host->messages().showMessage(t.vaultFileChangedAside(QDir::toNativeSeparators(path)), kSetAsideMessageDuration);
}

void CorvaneApp::bringToFront()
{
    if (!isVisible())
        return;
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

} // namespace corvane
