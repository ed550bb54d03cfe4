#include "screenshots/onboarding_samples.h"

#include "core/app_model.h"
#include "corvane_app.h"
#include "platform/clock.h"
#include "platform/keychain.h"
#include "platform/preferences.h"
#include "ui/framework/screen_host.h"
#include "ui/framework/text_field.h"
#include "ui/screens/adopt_account_screen.h"
#include "ui/screens/create_vault_screen.h"
#include "ui/screens/recover_screen.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/screens/recovery_kit_screen.h"
#include "ui/screens/unlock_screen.h"
#include "ui/screens/welcome_screen.h"
#include "ui/theme/corvane_theme.h"

#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

namespace corvane::screenshots {

namespace {

// Secrets of a sample live and die with it.
class MemoryBackend final : public SecretBackend {
public:
    QCoro::Task<BackendRead> read(QString key) override
    {
        auto it = m_entries.constFind(key);
        co_return it == m_entries.constEnd() ? BackendRead{BackendStatus::notFound, {}} : BackendRead{BackendStatus::ok, *it};
    }
    QCoro::Task<BackendStatus> write(QString key, QString value) override
    {
        m_entries.insert(key, value);
        co_return BackendStatus::ok;
    }
    QCoro::Task<BackendStatus> remove(QString key) override
    {
        co_return m_entries.remove(key) ? BackendStatus::ok : BackendStatus::notFound;
    }

private:
    QHash<QString, QString> m_entries;
};

// The tool has no user waiting: a sample's model operations run to their end before the
// sample is shown.
template <typename T>
QCoro::Task<void> into(QCoro::Task<T> task, bool *done, std::optional<T> *out)
{
    try {
        out->emplace(co_await std::move(task));
    } catch (...) {
    }
    *done = true;
}

template <typename T>
std::optional<T> finish(QCoro::Task<T> task)
{
    bool done = false;
    std::optional<T> out;
    auto driver = into(std::move(task), &done, &out);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return out;
}

QCoro::Task<bool> asBool(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return true;
}

// Timers that never fire: a sample is a still picture, and the breach badge must not look
// anything up while it is taken.
class StillScheduler final : public Scheduler {
    class Handle final : public TimerHandle {
    public:
        void cancel() override { m_active = false; }
        bool active() const override { return m_active; }

    private:
        bool m_active = true;
    };

public:
    std::unique_ptr<TimerHandle> periodic(std::chrono::milliseconds, Callback) override { return std::make_unique<Handle>(); }
    std::unique_ptr<TimerHandle> oneShot(std::chrono::milliseconds, Callback) override { return std::make_unique<Handle>(); }
};

QCoro::Task<bool> noPrompt(QString)
{
    co_return false;
}

enum class Stage { welcome, vaultMade, locked, throttled };

const QString kSamplePassword = QStringLiteral("Tide-Lantern-Orbit-93!");
// A made-up key of the right form (no vault opens with it).
const QString kSampleKit = QStringLiteral("7K3M-Q9XD-2HVT-8RWC-4NBJ-6PZA-1GEY-5FSK-0TMQ-3VHX-9CRD-2WJN-8BPA");

// The root window over its own model and vault folder.
class SampleWindow final : public QWidget {
public:
    explicit SampleWindow(Stage stage)
    {
        resize(1000, 760);
        setAutoFillBackground(true);
        const ThemeController *theme = ThemeController::find(nullptr);
        m_prefs.setValue(QStringLiteral("themeMode"), theme && theme->brightness() == Brightness::dark ? 2 : 1);
        m_prefs.setValue(QStringLiteral("locale"), QStringLiteral("en"));
        m_secure = std::make_unique<SecureStore>(std::make_unique<MemoryBackend>());
        AppModelDeps deps;
        deps.preferences = &m_prefs;
        deps.secure = m_secure.get();
        deps.scheduler = &m_scheduler;
        KdfParams quick; // a sample vault protects nothing
        quick.m = 8192;
        quick.t = 1;
        quick.p = 1;
        deps.defaultKdf = quick;
        m_model = std::make_unique<AppModel>(noPrompt, std::make_unique<LocalStore>(m_dir.filePath(QStringLiteral("vault.json"))), deps);
        finish(asBool(m_model->init()));
        if (stage != Stage::welcome)
            kit = finish(m_model->createVault(kSamplePassword)).value_or(QString());
        if (stage == Stage::locked || stage == Stage::throttled)
            m_model->lock();
        if (stage == Stage::throttled)
            for (int i = 0; i < 3; ++i)
                finish(asBool(m_model->unlock(QStringLiteral("not the password"))));

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_app = new CorvaneApp(*m_model, *ThemeController::find(nullptr), nullptr, this);
        layout->addWidget(m_app);
    }
    // The screens go before the model they read.
    ~SampleWindow() override { delete m_app; }

    CorvaneApp &app() const { return *m_app; }
    QString kit;

private:
    QTemporaryDir m_dir;
    StillScheduler m_scheduler;
    MemoryPreferences m_prefs;
    std::unique_ptr<SecureStore> m_secure;
    std::unique_ptr<AppModel> m_model;
    CorvaneApp *m_app;
};

SampleWindow *window(QWidget *w)
{
    return static_cast<SampleWindow *>(w);
}

void type(QLineEdit *field, const QString &text, bool enter)
{
    field->setFocus();
    field->setText(text);
    if (enter) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &press);
    }
}

void fillCreateForm(QWidget *w, const QString &password, const QString &confirm, bool submit)
{
    PageStack &pages = window(w)->app().host().pages();
    auto *welcome = qobject_cast<WelcomeScreen *>(pages.root());
    if (!welcome)
        return;
    welcome->createButton()->click();
    auto *create = qobject_cast<CreateVaultScreen *>(pages.top());
    if (!create)
        return;
    type(create->passwordField(), password, false);
    type(create->confirmField(), confirm, submit);
}

} // namespace

std::vector<Sample> onboardingSamples()
{
    return {
        {QStringLiteral("welcome"), [] { return new SampleWindow(Stage::welcome); }, {}},
        {QStringLiteral("create-vault"), [] { return new SampleWindow(Stage::welcome); },
         [](QWidget *w) { fillCreateForm(w, kSamplePassword, QStringLiteral("Tide-Lantern"), false); }},
        {QStringLiteral("create-vault-too-weak"), [] { return new SampleWindow(Stage::welcome); },
         [](QWidget *w) { fillCreateForm(w, QStringLiteral("sunflower"), QStringLiteral("sunflower"), true); }},
        {QStringLiteral("recovery-kit"), [] { return new SampleWindow(Stage::vaultMade); },
         [](QWidget *w) { auto shown = window(w)->app().host().pages().push(new RecoveryKitScreen(window(w)->kit)); }},
        {QStringLiteral("unlock"), [] { return new SampleWindow(Stage::locked); }, {}},
        {QStringLiteral("unlock-wrong-password"), [] { return new SampleWindow(Stage::locked); },
         [](QWidget *w) {
             if (auto *unlock = qobject_cast<UnlockScreen *>(window(w)->app().firstRoute()))
                 type(unlock->passwordField(), QStringLiteral("not the password"), true);
         }},
        {QStringLiteral("unlock-waiting"), [] { return new SampleWindow(Stage::throttled); }, {}},
        {QStringLiteral("recover-mismatch"), [] { return new SampleWindow(Stage::locked); },
         [](QWidget *w) {
             auto *unlock = qobject_cast<UnlockScreen *>(window(w)->app().firstRoute());
             if (!unlock)
                 return;
             unlock->forgotButton()->click();
             if (auto *recover = qobject_cast<RecoverScreen *>(window(w)->app().host().pages().top())) {
                 recover->kitField()->setPlainText(kSampleKit);
                 type(recover->passwordField(), kSamplePassword, false);
                 type(recover->confirmField(), QStringLiteral("Tide-Lantern"), true);
             }
         }},
        {QStringLiteral("recover-link"), [] { return new SampleWindow(Stage::welcome); },
         [](QWidget *w) {
             window(w)->app().openLink(QStringLiteral("corvane://recover?email=ana%40example.org&kit=") + kSampleKit);
         }},
        {QStringLiteral("restore"), [] { return new SampleWindow(Stage::welcome); },
         [](QWidget *w) {
             PageStack &pages = window(w)->app().host().pages();
             if (auto *welcome = qobject_cast<WelcomeScreen *>(pages.root()))
                 welcome->restoreButton()->click();
             if (auto *restore = qobject_cast<AdoptAccountScreen *>(pages.top()))
                 type(restore->emailField(), QStringLiteral("ana@example.org"), false);
         }},
    };
}

} // namespace corvane::screenshots
