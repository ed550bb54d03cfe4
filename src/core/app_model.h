#pragma once
// The application model: the one face the screens see. It holds the vault state, the keys in
// memory, the items in clear, the settings, the timers and the account link through the
// collaborators it owns, forwards every operation to one of them and notifies its listeners
// with the changed() signal after every change of state, settings, items, keys, link or sync
// status. Only the model writes the vault file.
//
//   AppSettings         the user's settings, read at the start and stored on every change
//   ClipboardCountdown  a copied secret and the countdown that empties the clipboard
//   VaultFile           the vault document in memory and its file
//   LockState           locked or not, the vault key in memory, throttle, idle rules, epoch
//   ServiceConnection   the cloud service's client and its stored sign-in tokens
//   VaultItems          the items in clear, their changes, the trash and the lists
//   VaultSync           the synchronisation of a linked vault and its timers
//   BiometricCopy       the biometric copy of the vault key and its setting
//   VaultOpener         the start, the unlocks, and the completion of every opening
//   KeyOperations       vault creation, master password, recovery kit, recovery
//   AccountLink         registration, sign-in, restore from the account, sign-out, deletion

#include "core/account_link.h"
#include "core/app_settings.h"
#include "core/biometric_copy.h"
#include "core/clipboard_countdown.h"
#include "core/crypto/kdf.h"
#include "core/key_operations.h"
#include "core/lock_state.h"
#include "core/model_basics.h"
#include "core/secure_store.h"
#include "core/service_connection.h"
#include "core/vault/local_store.h"
#include "core/vault/models.h"
#include "core/vault_file.h"
#include "core/vault_items.h"
#include "core/vault_opener.h"
#include "core/vault_sync.h"
#include "platform/biometric.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include "core/base/task.h"
#include <QHash>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// The model's platform seams. Production passes the real platform layer; tests pass fakes.
struct AppModelDeps {
    Preferences *preferences = nullptr;   // required
    SecureStore *secure = nullptr;        // defaults to SecureStore::instance()
    Clock *clock = nullptr;               // defaults to the system clock
    Scheduler *scheduler = nullptr;       // defaults to QTimer
    Clipboard *clipboard = nullptr;       // required for copySecret(); must outlive the model
    // Whether the platform has an authentication prompt; empty: it has none, and biometric
    // unlock cannot be switched on.
    BiometricSupportFn biometricSupport;
    QString apiBase = QStringLiteral(CORVANE_API_BASE);
    // Parameters of every newly derived master key. Only tests pass cheaper ones; the service
    // is always told the product's defaults.
    std::optional<KdfParams> defaultKdf;
    // The cheapest parameters accepted from the service's pre-login answer. Only tests lower
    // it, to sign in to accounts made with the cheap parameters above.
    PreloginKdfFloor preloginKdfFloor;
};

class AppModel : public QObject, protected ModelEvents {
    Q_OBJECT
public:
    AppModel(BiometricPromptFn biometricPrompt, std::unique_ptr<LocalStore> store, AppModelDeps deps);
    ~AppModel() override;

    // Reads the settings, the vault file and the stored token pair; ends in noVault or locked.
    QCoro::Task<void> init() { return m_opener.start(); }

    // ---- unlocking and locking ----
    // Fails with StateError "no vault" or "throttled", with the SealException of a wrong
    // password (counted first, then notified), or with any failure of the derivation. A lock
    // that arrives while the keys are derived wins: the unlock then installs nothing.
    QCoro::Task<void> unlock(QString password) { return m_opener.unlock(std::move(password)); }
    // Time left before unlock() accepts an attempt; none when it accepts one now.
    std::optional<std::chrono::microseconds> unlockDelayRemaining() const { return m_lock.unlockDelayRemaining(); }
    // The vault has a recovery copy of its key or is linked to an account.
    bool canRecover() const { return m_keys.canRecover(); }
    // True when the vault was opened from the biometric copy of its key.
    QCoro::Task<bool> unlockWithBiometrics(QString reason) { return m_opener.unlockWithBiometrics(std::move(reason)); }
    // Biometric unlock is on and its copy of the vault key is stored.
    QCoro::Task<bool> biometricsAvailable() { return m_biometric.available(); }
    // Fails with StateError "biometrics unsupported" when switching on where the platform has
    // no prompt; switching off always works and deletes the copy.
    QCoro::Task<void> setBiometricsEnabled(bool on) { return m_biometric.setEnabled(on); }
    // The platform has an authentication prompt that guards the biometric copy.
    QCoro::Task<bool> biometricsSupported() { return m_biometric.supported(); }
    void lock() { m_lock.lock(); }
    // A pointer press in the home shell (key presses do not count).
    void markActivity() { m_lock.markActivity(); }
    void onLifecyclePaused() { m_lock.paused(); }
    void onLifecycleResumed() { m_lock.resumed(); }
    void onLifecycleDetached() { m_lock.lock(); }

    // ---- items ----
    // Seals and stores the item under `id` (a new UUID when none) and completes with the id.
    // Fails with StateError "no vault" or "locked" when the vault is not unlocked.
    QCoro::Task<QString> saveItem(std::optional<QString> id, ItemData item)
    {
        return m_items.save(std::move(id), std::move(item));
    }
    // To the trash, out of it, for good (the id is pushed as a deletion); an unknown id does
    // nothing.
    QCoro::Task<void> deleteItem(QString id) { return m_items.trash(std::move(id)); }
    QCoro::Task<void> restoreItem(QString id) { return m_items.restore(std::move(id)); }
    QCoro::Task<void> purgeItem(QString id) { return m_items.purge(std::move(id)); }
    std::vector<ItemListEntry> visibleItems() const { return m_items.visible(); } // live items by lower-cased name
    std::vector<ItemListEntry> trashedItems() const { return m_items.trashed(); } // trashed items, the same order
    // Puts the text on the clipboard and (re)starts the countdown that empties it after
    // clipboardSeconds. Locking does not stop the countdown.
    QCoro::Task<void> copySecret(QString text) { return m_clipboard.copy(std::move(text)); }
    // Empties the clipboard at once when a countdown runs (the process is about to end).
    // Runs by itself when the application quits and when the model is destroyed.
    void flushClipboardCountdown() { m_clipboard.flush(); }
    bool clipboardCountdownRunning() const { return m_clipboard.running(); }

    // ---- vault keys ----
    // The master-password change, the renewal of the recovery kit and its undoing run one at a
    // time: a later call waits for the earlier one, then reads the vault afresh.
    // keyOperationsChanged() tells when one starts or the last one ends.
    bool keyOperationRunning() const { return m_keys.running(); }
    // A new vault under `password`; completes with the formatted recovery key. Fails with
    // StateError "vault exists" when a vault is loaded (it is never overwritten).
    QCoro::Task<QString> createVault(QString password) { return m_keys.createVault(std::move(password)); }
    // True when the password opens the sealed vault key; nothing is counted or notified.
    QCoro::Task<bool> verifyMasterPassword(QString password)
    {
        return m_keys.verifyMasterPassword(std::move(password));
    }
    // Re-seals the vault key under a new password (and updates a linked account first).
    QCoro::Task<void> changeMasterPassword(QString current, QString newPassword)
    {
        return m_keys.changeMasterPassword(std::move(current), std::move(newPassword));
    }
    // A new recovery key; completes with its formatted text. Fails with StateError "no vault",
    // the SealException of a wrong password, an ApiException of a linked vault's service, or
    // StateError "locked" when the vault locked while it ran (the previous kit then stays).
    QCoro::Task<QString> regenerateRecoveryKit(QString password)
    {
        return m_keys.regenerateRecoveryKit(std::move(password));
    }
    // Puts the recovery copy back that the renewal which made `kit` replaced (in the file and,
    // for a linked vault, on the service), for a kit that was never shown to the user. Nothing
    // happens when `kit` is no longer the vault's latest. Never fails: outcomes are logged.
    QCoro::Task<void> undoRecoveryKitRenewal(QString kit) { return m_keys.undoRenewal(std::move(kit)); }
    // Reopens the vault with the recovery key under a new master password, through the
    // account when an e-mail is given or the vault is linked, else from the local recovery
    // copy. Fails with RecoveryKeyFormatException, StateError "recovery_key_wrong" or
    // "no_recovery", or the service's ApiException.
    QCoro::Task<void> recoverWithKit(std::optional<QString> email, QString newPassword, QString recoveryKey,
                                     std::optional<QString> code)
    {
        return m_keys.recoverWithKit(std::move(email), std::move(newPassword), std::move(recoveryKey), std::move(code));
    }

    // ---- account ----
    // Links the unlocked vault to the account and completes after the first synchronisation.
    // When the account already holds a vault, its key replaces the local one and every entry
    // is sealed again under it. Fails with StateError "no vault" or "locked", ApiException
    // ("vault_mismatch", or the service's code: "invalid_credentials", "totp_required",
    // "email_code_required", "offline", ...) or the SealException of a password that does
    // not open the account's vault key.
    QCoro::Task<void> loginAccount(QString email, QString password, std::optional<QString> emailCode = std::nullopt,
                                   std::optional<QString> totp = std::nullopt)
    {
        return m_account.loginAccount(std::move(email), std::move(password), std::move(emailCode), std::move(totp));
    }
    // Brings the account's vault onto a device without one and leaves it unlocked. Fails
    // with StateError "vault exists", ApiException "vault_missing" or the service's code, or
    // the SealException of the account's vault key.
    QCoro::Task<void> adoptAccount(QString email, QString password, std::optional<QString> emailCode = std::nullopt,
                                   std::optional<QString> totp = std::nullopt)
    {
        return m_account.adoptAccount(std::move(email), std::move(password), std::move(emailCode), std::move(totp));
    }
    // Creates an account from the local vault (its salt, parameters and master password);
    // the vault is not linked until loginAccount.
    QCoro::Task<void> registerAccount(QString email, QString password)
    {
        return m_account.registerAccount(std::move(email), std::move(password));
    }
    QCoro::Task<void> verifyEmail(QString email, QString code)
    {
        return m_account.verifyEmail(std::move(email), std::move(code));
    }
    // Ends the session and unlinks the vault; the items and the dirty set stay.
    QCoro::Task<void> logoutAccount() { return m_account.logoutAccount(); }
    // Deletes the account, then either wipes the local vault or keeps it unlinked. Fails with
    // ApiException "unauthenticated" when the vault is not linked, or with the service's
    // refusal (nothing changed then). Once the service has deleted the account it completes
    // with what became of the local vault. A deletion whose answer was lost is recognised
    // later by its refused session (AccountLink::deleteAccount).
    QCoro::Task<DeletionOutcome> deleteAccount(QString password, std::optional<QString> totp, bool wipeLocal)
    {
        return m_account.deleteAccount(std::move(password), std::move(totp), wipeLocal);
    }

    // ---- synchronisation ----
    // One pull, the merge, up to three push passes. Never fails: the outcome is in
    // syncStatus() and lastSyncError(). Returns at once unless the vault is linked and
    // unlocked and no other synchronisation runs. A lock or unlink while it waits drops its
    // results.
    QCoro::Task<void> syncNow() { return m_sync.syncNow(); }
    bool syncing() const { return m_sync.running(); }

    // ---- state ----
    VaultState state() const { return m_lock.state(); }
    const std::optional<VaultDocument> &document() const { return m_file.document(); }
    // A vault file is there but could not be read: the welcome screen says it is kept.
    bool vaultFileUnreadable() const { return m_file.unreadable(); }
    bool linked() const { return m_file.linked(); }
    const QHash<QString, ItemData> &items() const { return m_items.all(); }
    SyncStatus syncStatus() const { return m_sync.status(); }
    const std::optional<QString> &lastSyncError() const { return m_sync.lastError(); }
    std::int64_t failedUnlocks() const { return m_lock.failedUnlocks(); }
    const std::optional<Timestamp> &unlockBlockedUntil() const { return m_lock.unlockBlockedUntil(); }

    // ---- settings ----
    std::int64_t autoLockMinutes() const { return m_settings.autoLockMinutes(); }
    std::int64_t clipboardSeconds() const { return m_settings.clipboardSeconds(); }
    std::int64_t revealSeconds() const { return m_settings.revealSeconds(); }
    bool biometricsEnabled() const { return m_settings.biometricsEnabled(); }
    AppThemeMode themeMode() const { return m_settings.themeMode(); }
    const std::optional<QString> &localeOverride() const { return m_settings.localeOverride(); }

    void setAutoLockMinutes(std::int64_t minutes);
    void setClipboardSeconds(std::int64_t seconds);
    void setRevealSeconds(std::int64_t seconds);
    void setThemeMode(AppThemeMode mode);
    void setLocaleOverride(std::optional<QString> code);

    // ---- platform and service ----
    ApiClient &api() { return m_service.api(); }
    LocalStore &store() { return m_file.store(); }
    SecureStore &secure() { return *m_secure; }
    Preferences &preferences() { return m_settings.preferences(); }
    Clock &clock() { return *m_clock; }
    Scheduler &scheduler() { return *m_scheduler; }
    const KdfParams &defaultKdf() const { return m_keys.defaultKdf(); }
    // Incremented by every lock (and by unlinking the vault): work that started before it
    // installs nothing after it.
    std::uint64_t epoch() const { return m_lock.epoch(); }

    // The device description sent at sign-in, registration and recovery.
    Json deviceInfo(const std::optional<QString> &clientId) const { return m_service.deviceInfo(clientId); }
    // E-mail addresses compare trimmed and case-insensitively.
    static bool sameEmail(const QString &a, const QString &b) { return ServiceConnection::sameEmail(a, b); }

    // What the notification being delivered changed (read it from a changed() handler).
    const ModelChange &lastChange() const { return m_lastChange; }

Q_SIGNALS:
    void changed();
    void keyOperationsChanged();
    // The account link ended without the user asking at that moment: the service refused the
    // session for good (signed out), or an earlier deletion turned out to be carried out.
    void linkEnded(corvane::LinkEnded how);
    // The vault file on disk was not the one this program last read or wrote (another program
    // replaced it): it was not written over but moved to `path`, and the vault saved beside it.
    void vaultFileSetAside(const QString &path);

protected:
    void notify() override;
    void notifyItems(std::vector<QString> ids) override;
    // Starts a synchronisation without waiting for it. Every start passes here; tests override
    // it to observe when one would start.
    void startSync() override;
    void reportLinkEnded(LinkEnded how) override { Q_EMIT linkEnded(how); }

    // The collaborators that hold the vault, for samples and tests that set one up directly.
    VaultFile &vaultFile() { return m_file; }
    LockState &lockState() { return m_lock; }
    VaultItems &vaultItems() { return m_items; }

private:
    void deliver(ModelChange change);

    ModelChange m_lastChange;
    bool m_delivering = false;
    SecureStore *m_secure;
    Clock *m_clock;
    Scheduler *m_scheduler;

    // In the order they are made: each is given the ones above it.
    AppSettings m_settings;
    ClipboardCountdown m_clipboard;
    VaultFile m_file;
    LockState m_lock;
    ServiceConnection m_service;
    VaultItems m_items;
    VaultSync m_sync;
    BiometricCopy m_biometric;
    VaultOpener m_opener;
    KeyOperations m_keys;
    AccountLink m_account;
};

} // namespace corvane
