#include "core/app_model.h"

#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/store_channel.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QUuid>

namespace corvane {

const char *vaultStateName(VaultState state)
{
    switch (state) {
    case VaultState::loading: return "loading";
    case VaultState::noVault: return "noVault";
    case VaultState::locked: return "locked";
    case VaultState::unlocked: return "unlocked";
    }
    return "loading";
}

namespace {

QCoro::Task<void> storeTokens(SecureStore *secure, TokenPair pair)
{
    Json j = Json::object();
    j["a"] = utf8(pair.access);
    j["r"] = utf8(pair.refresh);
    std::string text = dumpCompact(j);
    co_await secure->write(kTokensKey, qstr(text));
    zeroString(text);
}

// Bounds of the stored settings. A value outside them (or of another type) is treated as
// absent, so a damaged settings file never stops the start.
struct IntSetting {
    const char *key;
    std::int64_t min;
    std::int64_t max;
};
constexpr IntSetting kAutoLock{"autoLockMinutes", 1, 24 * 60};
constexpr IntSetting kClipboard{"clipboardSeconds", 1, 3600};
constexpr IntSetting kReveal{"revealSeconds", 1, 3600};
constexpr IntSetting kTheme{"themeMode", 0, 2};

std::optional<std::int64_t> readInt(const Preferences &prefs, const IntSetting &s)
{
    const QString key = QLatin1String(s.key);
    if (!prefs.value(key))
        return std::nullopt;
    auto v = prefs.intValue(key);
    if (!v || *v < s.min || *v > s.max) {
        logLine(std::string("setting ") + s.key + " has an invalid value; using the default");
        return std::nullopt;
    }
    return v;
}

} // namespace

AppModel::AppModel(BiometricPromptFn biometricPrompt, std::unique_ptr<LocalStore> store, AppModelDeps deps)
    : m_biometricPrompt(std::move(biometricPrompt))
    , m_store(std::move(store))
    , m_prefs(deps.preferences)
    , m_secure(deps.secure ? deps.secure : &SecureStore::instance())
    , m_clock(deps.clock ? deps.clock : &Clock::system())
    , m_scheduler(deps.scheduler ? deps.scheduler : &Scheduler::qt())
    , m_clipboard(deps.clipboard)
    , m_defaultKdf(deps.defaultKdf.value_or(KdfParams::defaults()))
{
    Q_ASSERT(m_prefs);
    SecureStore *secure = m_secure;
    m_api = std::make_unique<ApiClient>(deps.apiBase, [secure](TokenPair pair) { return storeTokens(secure, std::move(pair)); });
    m_lastActivity = m_clock->now();
    // A copied secret must not outlive the program: the countdown's wipe runs at once when
    // the application quits (also when it ends after an update hand-off).
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppModel::flushClipboardCountdown);
}

AppModel::~AppModel()
{
    flushClipboardCountdown();
    stopUnlockedTimers();
}

Json AppModel::deviceInfo(const std::optional<QString> &clientId) const
{
#if defined(Q_OS_WIN)
    const char *platform = "windows";
#elif defined(Q_OS_MACOS)
    const char *platform = "macos";
#else
    const char *platform = "linux";
#endif
    Json device = Json::object();
    device["name"] = utf8(QSysInfo::machineHostName());
    device["platform"] = platform;
    device["client_id"] = clientId ? utf8(*clientId) : std::string();
    device["store"] = StoreChannels::name(StoreChannels::current());
    return device;
}

namespace detail {

std::string failureText(const std::exception &e)
{
    // Most of our failures already carry their type in their text ("SealException(wrong_key)").
    const std::string type = errorTypeName(e);
    const std::string what = e.what();
    if (what.rfind(type + "(", 0) == 0)
        return what;
    return describeError(e);
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace detail

bool AppModel::sameEmail(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

QCoro::Task<void> AppModel::persistTokens()
{
    if (const auto &pair = m_api->tokens()) {
        QCoro::Task<void> write = storeTokens(m_secure, *pair);
        co_await std::move(write);
    } else {
        QCoro::Task<void> remove = m_secure->remove(kTokensKey);
        co_await std::move(remove);
    }
}

void AppModel::readSettings()
{
    const Preferences &prefs = *m_prefs;
    m_autoLockMinutes = readInt(prefs, kAutoLock).value_or(5);
    m_clipboardSeconds = readInt(prefs, kClipboard).value_or(30);
    m_revealSeconds = readInt(prefs, kReveal).value_or(30);
    m_themeMode = AppThemeMode(readInt(prefs, kTheme).value_or(0));
    const QString bio = QStringLiteral("biometricsEnabled");
    if (prefs.value(bio)) {
        auto b = prefs.boolValue(bio);
        if (!b)
            logLine(std::string("setting biometricsEnabled has an invalid value; using the default"));
        m_biometricsEnabled = b.value_or(false);
    }
    const QString locale = QStringLiteral("locale");
    m_localeOverride.reset();
    if (prefs.value(locale)) {
        auto s = prefs.stringValue(locale);
        if (!s || s->trimmed().isEmpty())
            logLine(std::string("setting locale has an invalid value; following the system language"));
        else
            m_localeOverride = s;
    }
}

QCoro::Task<void> AppModel::init()
{
    readSettings();

    try {
        m_doc = co_await m_store->load();
    } catch (const std::exception &e) {
        logLine(std::string("vault load failed: ") + describeError(e));
        m_doc.reset();
    }

    if (auto stored = co_await m_secure->read(kTokensKey)) {
        try {
            const Json j = Json::parse(stored->toStdString());
            if (j.is_object()) {
                auto a = j.find("a");
                auto r = j.find("r");
                if (a != j.end() && r != j.end() && a->is_string() && r->is_string())
                    m_api->setTokens(TokenPair{qstr(a->get<std::string>()), qstr(r->get<std::string>())});
            }
        } catch (...) {
            // A malformed entry is ignored: the client starts without tokens.
        }
    }

    m_state = m_doc ? VaultState::locked : VaultState::noVault;
    notify();
}

void AppModel::setAutoLockMinutes(std::int64_t minutes)
{
    m_autoLockMinutes = minutes;
    m_prefs->setValue(QStringLiteral("autoLockMinutes"), qint64(minutes));
    notify();
}

void AppModel::setClipboardSeconds(std::int64_t seconds)
{
    m_clipboardSeconds = seconds;
    m_prefs->setValue(QStringLiteral("clipboardSeconds"), qint64(seconds));
    notify();
}

void AppModel::setRevealSeconds(std::int64_t seconds)
{
    m_revealSeconds = seconds;
    m_prefs->setValue(QStringLiteral("revealSeconds"), qint64(seconds));
    notify();
}

void AppModel::setThemeMode(AppThemeMode mode)
{
    m_themeMode = mode;
    m_prefs->setValue(QStringLiteral("themeMode"), int(mode));
    notify();
}

void AppModel::setLocaleOverride(std::optional<QString> code)
{
    m_localeOverride = std::move(code);
    if (m_localeOverride)
        m_prefs->setValue(QStringLiteral("locale"), *m_localeOverride);
    else
        m_prefs->remove(QStringLiteral("locale"));
    notify();
}

} // namespace corvane
