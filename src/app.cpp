#include "app.h"

#include "core/app_model.h"
#include "core/log.h"
#include "platform/biometric.h"
#include "platform/clipboard.h"
#include "platform/paths.h"
#include "platform/preferences.h"

#include <QApplication>
#include <QCoroTask>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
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

// Until the state screens exist the window names the state.
class StateWindow final : public QWidget {
public:
    explicit StateWindow(AppModel &model) : m_model(model), m_label(new QLabel(this))
    {
        setWindowTitle(QStringLiteral("Corvane"));
        auto *layout = new QVBoxLayout(this);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setTextFormat(Qt::PlainText);
        layout->addWidget(m_label);
        QObject::connect(&m_model, &AppModel::changed, this, [this] { refresh(); });
        refresh();
    }
    void refresh() { m_label->setText(QString::fromLatin1(vaultStateName(m_model.state()))); }

private:
    AppModel &m_model;
    QLabel *m_label;
};

struct Runtime {
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<Clipboard> clipboard; // outlives the model, which empties it on exit
    std::unique_ptr<AppModel> model;
    std::unique_ptr<StateWindow> window;
};

QCoro::Task<void> start(Runtime &rt)
{
    co_await rt.model->init();
    rt.window = std::make_unique<StateWindow>(*rt.model);
    placeWindow(*rt.window);
}

} // namespace

int runCorvane(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));

    Runtime rt;
    rt.preferences = makeIniPreferences(preferencesFilePath());
    AppModelDeps deps;
    deps.preferences = rt.preferences.get();
    rt.clipboard = makeSystemClipboard();
    deps.clipboard = rt.clipboard.get();
    rt.model = std::make_unique<AppModel>(makeBiometricPromptFn(makePlatformBiometricPrompt()),
                                          std::make_unique<LocalStore>(vaultFilePath()), deps);
    auto task = start(rt);
    const int code = app.exec();
    rt.window.reset();
    return code;
}

} // namespace corvane
