#pragma once
// The application model: the one holder of the vault state, the keys in memory, the items in
// clear, the settings, the timers and the account link. Screens read it and call its
// operations; only the model writes the vault file. It notifies its listeners with the
// changed() signal after every change of state, settings, items, keys, link or sync status.

#include "core/api/api_client.h"
#include "core/crypto/bytes.h"
#include "core/secure_store.h"
#include "core/vault/local_store.h"
#include "core/vault/models.h"
#include "platform/biometric.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <memory>
#include <optional>

namespace corvane {

enum class VaultState { loading, noVault, locked, unlocked };
enum class SyncStatus { localOnly, synced, pending, error };
enum class AppThemeMode { system, light, dark };

const char *vaultStateName(VaultState state); // "loading", "noVault", ...

// Secure-store entries.
inline const QString kTokensKey = QStringLiteral("corvant.api.tokens");
inline const QString kBioVaultKey = QStringLiteral("corvant.bio.vault_key");

// The model's collaborators. Production passes the real platform layer; tests pass fakes.
struct AppModelDeps {
    Preferences *preferences = nullptr;   // required
    SecureStore *secure = nullptr;        // defaults to SecureStore::instance()
    Clock *clock = nullptr;               // defaults to the system clock
    Scheduler *scheduler = nullptr;       // defaults to QTimer
    QString apiBase = QStringLiteral(CORVANE_API_BASE);
};

class AppModel : public QObject {
    Q_OBJECT
public:
    AppModel(BiometricPromptFn biometricPrompt, std::unique_ptr<LocalStore> store, AppModelDeps deps);
    ~AppModel() override;

    // Reads the settings, the vault file and the stored token pair; ends in noVault or locked.
    QCoro::Task<void> init();

    // ---- state ----
    VaultState state() const { return m_state; }
    const std::optional<VaultDocument> &document() const { return m_doc; }
    bool linked() const { return m_doc && m_doc->accountEmail.has_value(); }
    const QHash<QString, ItemData> &items() const { return m_items; }
    SyncStatus syncStatus() const { return m_syncStatus; }
    const std::optional<QString> &lastSyncError() const { return m_lastSyncError; }
    std::int64_t failedUnlocks() const { return m_failedUnlocks; }
    const std::optional<Timestamp> &unlockBlockedUntil() const { return m_unlockBlockedUntil; }

    // ---- settings ----
    std::int64_t autoLockMinutes() const { return m_autoLockMinutes; }
    std::int64_t clipboardSeconds() const { return m_clipboardSeconds; }
    std::int64_t revealSeconds() const { return m_revealSeconds; }
    bool biometricsEnabled() const { return m_biometricsEnabled; }
    AppThemeMode themeMode() const { return m_themeMode; }
    const std::optional<QString> &localeOverride() const { return m_localeOverride; }

    void setAutoLockMinutes(std::int64_t minutes);
    void setClipboardSeconds(std::int64_t seconds);
    void setRevealSeconds(std::int64_t seconds);
    void setThemeMode(AppThemeMode mode);
    void setLocaleOverride(std::optional<QString> code);

    // ---- collaborators ----
    ApiClient &api() { return *m_api; }
    LocalStore &store() { return *m_store; }
    SecureStore &secure() { return *m_secure; }
    Preferences &preferences() { return *m_prefs; }
    Clock &clock() { return *m_clock; }
    Scheduler &scheduler() { return *m_scheduler; }
    static KdfParams defaultKdf() { return KdfParams::defaults(); }

Q_SIGNALS:
    void changed();

protected:
    void notify() { Q_EMIT changed(); }
    void readSettings();

    BiometricPromptFn m_biometricPrompt;
    std::unique_ptr<LocalStore> m_store;
    Preferences *m_prefs;
    SecureStore *m_secure;
    Clock *m_clock;
    Scheduler *m_scheduler;
    std::unique_ptr<ApiClient> m_api;

    VaultState m_state = VaultState::loading;
    std::optional<VaultDocument> m_doc;
    std::optional<SecretBytes> m_vaultKey;
    QHash<QString, ItemData> m_items;
    std::int64_t m_failedUnlocks = 0;
    std::optional<Timestamp> m_unlockBlockedUntil;

    std::int64_t m_autoLockMinutes = 5;
    std::int64_t m_clipboardSeconds = 30;
    std::int64_t m_revealSeconds = 30;
    bool m_biometricsEnabled = false;
    AppThemeMode m_themeMode = AppThemeMode::system;
    std::optional<QString> m_localeOverride;

    SyncStatus m_syncStatus = SyncStatus::localOnly;
    std::optional<QString> m_lastSyncError;
    Timestamp m_lastActivity{};
    std::optional<Timestamp> m_pausedAt;
    std::unique_ptr<TimerHandle> m_idleTimer;
    std::unique_ptr<TimerHandle> m_syncTimer;
    std::unique_ptr<TimerHandle> m_pushTimer;
    std::unique_ptr<TimerHandle> m_clipboardTimer;
    bool m_syncing = false;
};

} // namespace corvane
