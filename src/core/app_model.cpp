#include "core/app_model.h"

#include <QCoreApplication>

namespace corvane {

namespace {

Preferences &required(Preferences *prefs)
{
    Q_ASSERT(prefs);
    return *prefs;
}

} // namespace

AppModel::AppModel(BiometricPromptFn biometricPrompt, std::unique_ptr<LocalStore> store, AppModelDeps deps)
    : m_secure(deps.secure ? deps.secure : &SecureStore::instance())
    , m_clock(deps.clock ? deps.clock : &Clock::system())
    , m_scheduler(deps.scheduler ? deps.scheduler : &Scheduler::qt())
    , m_settings(required(deps.preferences))
    , m_clipboard(deps.clipboard, *m_clock, *m_scheduler, m_settings)
    , m_file(std::move(store))
    , m_lock(m_settings, *m_clock, *m_scheduler, *this)
    , m_service(deps.apiBase, *m_secure)
    , m_items(m_file, m_lock, *m_clock, *this, [this] { m_sync.schedulePush(); })
    , m_sync(m_file, m_lock, m_items, m_service.api(), *m_scheduler, *m_clock, *this)
    , m_biometric(*m_secure, m_settings, m_lock, *this, std::move(deps.biometricSupport))
    , m_opener(std::move(biometricPrompt), m_settings, m_file, m_lock, m_items, m_biometric, m_service, *this)
    , m_keys(deps.defaultKdf.value_or(KdfParams::defaults()), m_settings, m_file, m_lock, m_items, m_biometric,
             m_opener, m_service, *this, [this] { Q_EMIT keyOperationsChanged(); })
    , m_account(m_settings, m_file, m_lock, m_items, m_sync, m_biometric, m_opener, m_service, *this,
                deps.preloginKdfFloor)
{
    // What follows a lock: the items in clear are forgotten, the timers of a linked vault stop.
    m_lock.addListener(m_items);
    m_lock.addListener(m_sync);
    // A save that failed put the document back to the file's: the items in clear and every
    // screen follow, so that nothing shows what the file lacks.
    m_file.setRevertedHandler([this](const std::vector<QString> &ids) {
        m_items.entriesReverted(ids);
        notify();
    });
    m_file.setSetAsideHandler([this](const QString &path) { Q_EMIT vaultFileSetAside(path); });
    // A copied secret must not outlive the program: the countdown's wipe runs at once when
    // the application quits (also when it ends after an update hand-off).
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppModel::flushClipboardCountdown);
}

// A copied secret goes first; every timer then stops with the collaborator that owns it.
AppModel::~AppModel()
{
    m_clipboard.flush();
}

void AppModel::notify()
{
    deliver(ModelChange{});
}

void AppModel::notifyItems(std::vector<QString> ids)
{
    deliver(ModelChange{false, std::move(ids)});
}

void AppModel::deliver(ModelChange change)
{
    // A listener may change the model from its handler, which notifies again while this
    // notification still has listeners to reach: those then learn that everything changed,
    // which covers both.
    const bool nested = m_delivering;
    m_lastChange = std::move(change);
    m_delivering = true;
    Q_EMIT changed();
    m_delivering = nested;
    if (nested)
        m_lastChange = ModelChange{};
}

void AppModel::startSync()
{
    m_sync.startDetached();
}

void AppModel::setAutoLockMinutes(std::int64_t minutes)
{
    m_settings.setAutoLockMinutes(minutes);
    notify();
}

void AppModel::setClipboardSeconds(std::int64_t seconds)
{
    m_settings.setClipboardSeconds(seconds);
    notify();
}

void AppModel::setRevealSeconds(std::int64_t seconds)
{
    m_settings.setRevealSeconds(seconds);
    notify();
}

void AppModel::setThemeMode(AppThemeMode mode)
{
    m_settings.setThemeMode(mode);
    notify();
}

void AppModel::setLocaleOverride(std::optional<QString> code)
{
    m_settings.setLocaleOverride(std::move(code));
    notify();
}

} // namespace corvane
