#pragma once
// The application model: the one holder of the vault state, the keys in memory, the items in
// clear, the settings, the timers and the account link. Screens read it and call its
// operations; only the model writes the vault file. It notifies its listeners with the
// changed() signal after every change of state, settings, items, keys, link or sync status.

#include "core/api/api_client.h"
#include "core/crypto/bytes.h"
#include "core/crypto/kdf.h"
#include "core/secure_store.h"
#include "core/vault/local_store.h"
#include "core/vault/models.h"
#include "platform/biometric.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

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
    Clipboard *clipboard = nullptr;       // required for copySecret(); must outlive the model
    QString apiBase = QStringLiteral(CORVANE_API_BASE);
    // Parameters of every newly derived master key. Only tests pass cheaper ones; the service
    // is always told the product's defaults.
    std::optional<KdfParams> defaultKdf;
};

// One element of the item lists: the item id and the item in clear.
struct ItemListEntry {
    QString id;
    ItemData item;
};

// Waiting time after the n-th consecutive failed master-password unlock (zero: none).
std::chrono::seconds unlockWaitAfterFailures(std::int64_t failures);

namespace detail {
// Purpose labels of the two sealed copies of the vault key.
inline constexpr std::string_view kVaultKeyLabel = "corvant/vaultkey/v1";
inline constexpr std::string_view kVaultKeyRecoveryLabel = "corvant/vaultkey-recovery/v1";
// The text of a failure for the debug log: "SealException(wrong_key)", "TypeError(...)".
std::string failureText(const std::exception &e);
// A random (version 4) UUID without braces.
QString newUuid();
} // namespace detail

class AppModel : public QObject {
    Q_OBJECT
public:
    AppModel(BiometricPromptFn biometricPrompt, std::unique_ptr<LocalStore> store, AppModelDeps deps);
    ~AppModel() override;

    // Reads the settings, the vault file and the stored token pair; ends in noVault or locked.
    QCoro::Task<void> init();

    // ---- unlocking and locking ----
    // Fails with StateError "no vault" or "throttled", with the SealException of a wrong
    // password (counted first, then notified), or with any failure of the derivation. A lock
    // that arrives while the keys are derived wins: the unlock then installs nothing.
    QCoro::Task<void> unlock(QString password);
    // Time left before unlock() accepts an attempt; none when it accepts one now.
    std::optional<std::chrono::microseconds> unlockDelayRemaining() const;
    // The vault has a recovery copy of its key or is linked to an account.
    bool canRecover() const;
    // True when the vault was opened from the biometric copy of its key.
    QCoro::Task<bool> unlockWithBiometrics(QString reason);
    // Biometric unlock is on and its copy of the vault key is stored.
    QCoro::Task<bool> biometricsAvailable();
    QCoro::Task<void> setBiometricsEnabled(bool on);
    void lock();
    // A pointer press in the home shell (key presses do not count).
    void markActivity();
    void onLifecyclePaused();
    void onLifecycleResumed();
    void onLifecycleDetached();

    // ---- items ----
    // Seals and stores the item under `id` (a new UUID when none) and completes with the id.
    // Fails with StateError "no vault" or "locked" when the vault is not unlocked.
    QCoro::Task<QString> saveItem(std::optional<QString> id, ItemData item);
    QCoro::Task<void> deleteItem(QString id);  // to the trash; an unknown id does nothing
    QCoro::Task<void> restoreItem(QString id); // out of the trash; an unknown id does nothing
    QCoro::Task<void> purgeItem(QString id);   // for good; the id is pushed as a deletion
    std::vector<ItemListEntry> visibleItems() const; // live items by lower-cased name
    std::vector<ItemListEntry> trashedItems() const; // trashed items, the same order
    // Puts the text on the clipboard and (re)starts the countdown that empties it after
    // clipboardSeconds. Locking does not stop the countdown.
    QCoro::Task<void> copySecret(QString text);
    // Empties the clipboard at once when a countdown runs (the process is about to end).
    // Runs by itself when the application quits and when the model is destroyed.
    void flushClipboardCountdown();
    bool clipboardCountdownRunning() const { return m_clipboardTimer && m_clipboardTimer->active(); }

    // ---- vault keys ----
    // A new vault under `password`; completes with the formatted recovery key. Fails with
    // StateError "vault exists" when a vault is loaded (it is never overwritten).
    QCoro::Task<QString> createVault(QString password);
    // True when the password opens the sealed vault key; nothing is counted or notified.
    QCoro::Task<bool> verifyMasterPassword(QString password);
    // Re-seals the vault key under a new password (and updates a linked account first).
    QCoro::Task<void> changeMasterPassword(QString current, QString newPassword);
    // A new recovery key; completes with its formatted text.
    QCoro::Task<QString> regenerateRecoveryKit(QString password);
    // Reopens the vault with the recovery key under a new master password, through the
    // account when an e-mail is given or the vault is linked, else from the local recovery
    // copy. Fails with RecoveryKeyFormatException, StateError "recovery_key_wrong" or
    // "no_recovery", or the service's ApiException.
    QCoro::Task<void> recoverWithKit(std::optional<QString> email, QString newPassword, QString recoveryKey,
                                     std::optional<QString> code);

    // ---- account ----
    // Links the unlocked vault to the account and completes after the first synchronisation.
    // When the account already holds a vault, its key replaces the local one and every entry
    // is sealed again under it. Fails with StateError "no vault" or "locked", ApiException
    // ("vault_mismatch", or the service's code: "invalid_credentials", "totp_required",
    // "email_code_required", "offline", ...) or the SealException of a password that does
    // not open the account's vault key.
    QCoro::Task<void> loginAccount(QString email, QString password, std::optional<QString> emailCode = std::nullopt,
                                   std::optional<QString> totp = std::nullopt);
    // Brings the account's vault onto a device without one and leaves it unlocked. Fails
    // with StateError "vault exists", ApiException "vault_missing" or the service's code, or
    // the SealException of the account's vault key.
    QCoro::Task<void> adoptAccount(QString email, QString password, std::optional<QString> emailCode = std::nullopt,
                                   std::optional<QString> totp = std::nullopt);
    // Creates an account from the local vault (its salt, parameters and master password);
    // the vault is not linked until loginAccount.
    QCoro::Task<void> registerAccount(QString email, QString password);
    QCoro::Task<void> verifyEmail(QString email, QString code);
    // Ends the session and unlinks the vault; the items and the dirty set stay.
    QCoro::Task<void> logoutAccount();
    // Deletes the account, then either wipes the local vault or keeps it unlinked. Fails with
    // ApiException "unauthenticated" when the vault is not linked.
    QCoro::Task<void> deleteAccount(QString password, std::optional<QString> totp, bool wipeLocal);

    // ---- synchronisation ----
    // One pull, the merge, up to three push passes. Never fails: the outcome is in
    // syncStatus() and lastSyncError(). Returns at once unless the vault is linked and
    // unlocked and no other synchronisation runs. A lock or unlink while it waits drops its
    // results.
    QCoro::Task<void> syncNow();
    bool syncing() const { return m_syncing; }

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
    const KdfParams &defaultKdf() const { return m_defaultKdf; }
    // Incremented by every lock (and by unlinking the vault): work that started before it
    // installs nothing after it.
    std::uint64_t epoch() const { return m_epoch; }

    // The device description sent at sign-in, registration and recovery.
    Json deviceInfo(const std::optional<QString> &clientId) const;
    // E-mail addresses compare trimmed and case-insensitively.
    static bool sameEmail(const QString &a, const QString &b);

Q_SIGNALS:
    void changed();

protected:
    void notify() { Q_EMIT changed(); }
    void readSettings();

    // Starts a synchronisation without waiting for it (tests override it to observe when one
    // would start).
    virtual void startSync();
    // Restarts the 2 s push debounce of a linked vault.
    void schedulePush();
    // Writes the client's current token pair to the secure store, or deletes the entry.
    QCoro::Task<void> persistTokens();

private:
    enum class UnlockOutcome { installed, superseded, staleKey };
    // The completion of every unlock. `epoch` is the model's epoch when the operation began;
    // when a lock came since, nothing is installed. With `rejectStale`, a key that opens none
    // of the non-empty entries is refused.
    QCoro::Task<UnlockOutcome> finishUnlock(SecretBytes vaultKey, std::uint64_t epoch, bool rejectStale = false);
    void startUnlockedTimers();
    void stopUnlockedTimers();
    void idleTick();
    void syncTick();
    bool idleLongerThanAutoLock(Timestamp since) const;
    void countFailedUnlock();
    QCoro::Task<void> writeBiometricCopy(const SecretBytes &vaultKey);
    QCoro::Task<void> deleteBiometricCopy();

    void requireUnlocked(bool needKey) const;
    // Removes trash older than 30 days from `doc` and `items` and saves; false when nothing
    // was due.
    QCoro::Task<bool> purgeExpiredTrash(QHash<QString, ItemData> &items);
    QCoro::Task<void> saveDocument();
    // saveDocument() that completes with its failure instead of throwing it (null when the
    // file was written). Callers undo or keep their changes and then rethrow; C++ allows no
    // co_await inside a catch handler, so the failure has to outlive the handler. Wrapped,
    // because a task already keeps its own failure as a std::exception_ptr.
    struct SaveOutcome {
        std::exception_ptr failure;
    };
    QCoro::Task<SaveOutcome> trySaveDocument();
    // The tail of every item change: saves, restarts the push debounce unless a lock came
    // during the write, and notifies.
    QCoro::Task<void> saveItemChange();
    void clipboardTick();

    QCoro::Task<void> recoverThroughAccount(QString email, QString newPassword, SecretBytes recoveryKey,
                                            std::optional<QString> code, std::uint64_t epoch);
    QCoro::Task<void> recoverLocally(QString newPassword, SecretBytes recoveryKey, std::uint64_t epoch);
    // Puts the account's key material back as the document holds it (after a failed change).
    QCoro::Task<void> restoreServiceKey(std::string vaultKeySealed, std::optional<std::string> vaultKeyRecovery,
                                        std::optional<std::string> recoveryAuth);

    // The account's salt and parameters, and the master keys of `password` under them.
    struct AccountKeys {
        PreloginResult prelogin;
        ByteVector salt;
        MasterKeys keys;
    };
    QCoro::Task<AccountKeys> deriveAccountKeys(QString email, QString password);
    // Installs the account's vault key in place of the current one: every entry is sealed
    // again under it (those that do not open stay as they are and are returned), the
    // recovery copy of the previous key is dropped, and the biometric copy follows.
    std::vector<QString> replaceVaultKey(SecretBytes accountKey);
    // Clears the account link in memory: revision 0, local-only status, no push pending, and
    // a new epoch so that a synchronisation under way drops its results.
    void unlinkInMemory();
    bool syncStillCurrent(std::uint64_t epoch, const QString &account) const;
    // The body of syncNow(); false when a lock or unlink made it drop its results.
    QCoro::Task<bool> runSync(std::uint64_t epoch, QString account);
    // Merges items from the service into the document and the items in clear.
    void applyRemote(const std::vector<RemoteItem> &remote);

protected:

    BiometricPromptFn m_biometricPrompt;
    std::unique_ptr<LocalStore> m_store;
    Preferences *m_prefs;
    SecureStore *m_secure;
    Clock *m_clock;
    Scheduler *m_scheduler;
    Clipboard *m_clipboard;
    KdfParams m_defaultKdf;
    std::unique_ptr<ApiClient> m_api;
    std::uint64_t m_epoch = 0;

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
    std::int64_t m_clipboardRemaining = 0;
    bool m_syncing = false;
};

} // namespace corvane
