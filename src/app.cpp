#include "app.h"

#include "core/app_model.h"
#include "core/base/log.h"
#include "core/updates/update_controller.h"
#include "corvane_app.h"
#include "platform/biometric.h"
#include "platform/gui/link_opener.h"
#include "platform/gui/system_clipboard.h"
#include "platform/clock.h"
#include "platform/links.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/color_scheme.h"
#include "ui/theme/corvane_theme.h"

#include <QApplication>
#include "core/base/task.h"
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace corvane {

namespace {

// Leaves full-screen, maximised or minimised state, sizes the window to 1280 x 820 logical
// pixels, centres it on its screen and sets the 720 x 560 minimum, then shows and focuses it.
void placeWindow(QWidget &window)
{
    window.setWindowState(window.windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    window.setMinimumSize(720, 560);
    window.resize(1280, 820);
    if (QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        window.move(avail.center() - QPoint(window.width() / 2, window.height() / 2));
    }
    window.show();
    window.raise();
    window.activateWindow();
}

struct Runtime {
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<Clipboard> clipboard; // outlives the model, which empties it on exit
    std::unique_ptr<SingleInstance> links;
    std::unique_ptr<ColorSchemeSource> systemScheme; // outlives the theme that listens to it
    std::unique_ptr<ThemeController> theme;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<CorvaneApp> window;
};

QCoro::Task<void> start(Runtime &rt)
{
    // One process per vault folder: a later start hands its link over and ends.
    QCoro::Task<SingleInstance::Role> claiming = rt.links->claim();
    if (co_await std::move(claiming) == SingleInstance::Role::handedOff) {
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        co_return;
    }
    QCoro::Task<void> loading = rt.model->init();
    co_await std::move(loading);
    installLinkOpener();
    rt.window = std::make_unique<CorvaneApp>(*rt.model, *rt.theme, rt.links.get());
    placeWindow(*rt.window);
}

} // namespace

int runCorvane(int argc, char **argv)
{
    // A link argument may carry a recovery key: it is taken out of argv (and its bytes
    // wiped) before Qt keeps a reference to the arguments.
    std::optional<QString> link = takeLinkArgument(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setDesktopFileName(QStringLiteral("corvane"));

    Runtime rt;
    rt.links = std::make_unique<SingleInstance>(SingleInstance::defaultPlace(), std::move(link));
    link.reset();
    rt.theme = std::make_unique<ThemeController>(Scheduler::qt());
    rt.theme->install(app);
    rt.systemScheme = makeDesktopColorScheme();
    rt.theme->setSystemSource(rt.systemScheme.get());
    rt.preferences = makeIniPreferences(preferencesFilePath());
    // The update choices (a skipped or postponed release) live in the same store; the
    // controller is made on first use, after this.
    UpdateController::setSharedPreferences(rt.preferences.get());
    AppModelDeps deps;
    deps.preferences = rt.preferences.get();
    rt.clipboard = makeSystemClipboard();
    deps.clipboard = rt.clipboard.get();
    const std::shared_ptr<BiometricPrompt> prompt = makePlatformBiometricPrompt();
    deps.biometricSupport = [prompt] { return prompt->isSupported(); };
    rt.model = std::make_unique<AppModel>(makeBiometricPromptFn(prompt), std::make_unique<LocalStore>(vaultFilePath()),
                                          deps);
    auto task = start(rt);
    const int code = app.exec();
    rt.window.reset();
    return code;
}

} // namespace corvane
