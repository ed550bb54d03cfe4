#pragma once
// The root of the user interface: the one window, with the screen of the vault state as its
// first route, the theme and language the model's settings ask for, the application's
// lifecycle passed on to the model, and "corvane://recover" links opened on the recovery
// screen.

#include "core/model_basics.h"
#include "l10n/app_locale.h"
#include "platform/links.h"

#include <QPointer>
#include <QString>
#include <QTranslator>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

class AppModel;
class LinkSource;
class ScreenHost;
class ThemeController;
class UpdateHost;
enum class VaultState;

// The lifecycle changes the model is told about.
enum class AppLifecycle { resumed, inactive, hidden, paused, detached };

// The change an application state stands for.
AppLifecycle lifecycleOf(Qt::ApplicationState state);

// What a recovery link fills in on the recovery screen.
struct RecoveryLinkFields {
    std::optional<QString> email; // none when absent or empty
    std::optional<QString> kit;   // as read, an empty text included
};

// The fields of a "corvane://recover?email=..&kit=.." link (scheme and host in any letter
// case; values decoded as URI query components: percent escapes as UTF-8, "+" as a space;
// the first of a repeated parameter counts). None for any other link.
std::optional<RecoveryLinkFields> readRecoveryLink(const QString &link);

// Whether `page`, above the first route, stays open when the vault locks: the recovery flow
// the user is in and the recovery kit, which shows a new key only once.
bool keptAcrossLock(const QWidget *page);

class CorvaneApp final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kTitle = "Corvane";

    // `links` may be null (no incoming links). The model, the theme and the link source must
    // outlive the root.
    CorvaneApp(AppModel &model, ThemeController &theme, LinkSource *links = nullptr, QWidget *parent = nullptr);
    ~CorvaneApp() override;

    // Follows the model: theme, language, the first route; runs on every notification.
    void refresh();

    ScreenHost &host() const { return *m_host; }
    UpdateHost &updates() const { return *m_updates; }
    QWidget *firstRoute() const;
    const AppLocale &locale() const { return m_locale; }

    void handleLifecycle(AppLifecycle change);
    // Opens the recovery screen for a recovery link, above whatever is shown, in place of a
    // recovery screen already open (unless that one's recovery is under way: the link is
    // dropped then); ignores any other link.
    void openLink(const QString &link);

    // How long the window tells that the account link ended by itself.
    static constexpr std::chrono::milliseconds kLinkEndedMessageDuration{8000};
    // Long enough to read a whole file path.
    static constexpr std::chrono::milliseconds kSetAsideMessageDuration{15000};

protected:
    void changeEvent(QEvent *) override;
    void closeEvent(QCloseEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    void applyTheme(bool animate);
    void applyLanguage();
    void showStateScreen();
    QWidget *makeStateScreen(VaultState state);
    void closeAboveFirstRoute();
    void bringToFront();
    void showLinkEnded(LinkEnded how);
    void showVaultFileSetAside(const QString &path);

    AppModel &m_model;
    ThemeController &m_theme;
    ScreenHost *m_host;
    UpdateHost *m_updates; // the start-up update check around the whole window
    QPointer<LinkSource> m_links;
    std::optional<VaultState> m_shownState;
    AppLocale m_locale;
    std::unique_ptr<QTranslator> m_qtTexts; // Qt's own texts in the language in force
    bool m_minimized = false;
    bool m_detached = false;
};

} // namespace corvane
