#pragma once
// The cloud account of the vault: registration, the e-mail check, sign-in (which links the
// vault), the restore onto a device without a vault, sign-out and account deletion.
//
// The account's master password is the vault's: the authentication key sent to the service
// and the wrap key of the sealed vault key both come from it, with the account's salt and
// parameters. Derived keys live in locals that zero themselves on every path.

#include "core/app_settings.h"
#include "core/biometric_copy.h"
#include "core/crypto/bytes.h"
#include "core/crypto/kdf.h"
#include "core/lock_state.h"
#include "core/model_basics.h"
#include "core/service_connection.h"
#include "core/vault_file.h"
#include "core/vault_items.h"
#include "core/vault_opener.h"
#include "core/vault_sync.h"

#include "core/base/task.h"
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// The cheapest derivation parameters a pre-login answer may name. The service names the
// parameters the authentication key is derived with; below these a hostile or broken service
// would have the device derive that key cheaply enough to make guessing the password from it
// worthwhile, so they are refused before any derivation.
struct PreloginKdfFloor {
    std::int64_t memoryKiB = 19 * 1024;
    std::int64_t passes = 2;
};

class AccountLink {
public:
    AccountLink(const AppSettings &settings, VaultFile &file, LockState &lock, VaultItems &items, VaultSync &sync,
                BiometricCopy &biometric, VaultOpener &opener, ServiceConnection &service, ModelEvents &events,
                PreloginKdfFloor kdfFloor = {});
    AccountLink(const AccountLink &) = delete;
    AccountLink &operator=(const AccountLink &) = delete;
    ~AccountLink();

    // Links the unlocked vault to the account and completes after the first synchronisation.
    // When the account already holds a vault, its key replaces the local one and every entry
    // is sealed again under it. Fails with StateError "no vault" or "locked", ApiException
    // ("vault_mismatch" or the service's code) or the SealException of a password that does
    // not open the account's vault key.
    QCoro::Task<void> loginAccount(QString email, QString password, std::optional<QString> emailCode,
                                   std::optional<QString> totp);
    // Brings the account's vault onto a device without one and leaves it unlocked. Fails
    // with StateError "vault exists", ApiException "vault_missing" or the service's code, or
    // the SealException of the account's vault key.
    QCoro::Task<void> adoptAccount(QString email, QString password, std::optional<QString> emailCode,
                                   std::optional<QString> totp);
    // Creates an account from the local vault (its salt, parameters and master password);
    // the vault is not linked until loginAccount().
    QCoro::Task<void> registerAccount(QString email, QString password);
    QCoro::Task<void> verifyEmail(QString email, QString code);
    // Ends the session and unlinks the vault; the items and the dirty set stay.
    QCoro::Task<void> logoutAccount();
    // Deletes the account, then either wipes the local vault or keeps it unlinked. Fails with
    // ApiException "unauthenticated" when the vault is not linked, or with the service's
    // refusal (nothing changed then). Once the service has deleted the account it completes,
    // with what became of the local vault (a failed save or erasure included).
    //
    // A deletion whose answer never came ("offline", or a server failure) may have been
    // carried out. When a later attempt, or any call of that account, then finds the session
    // refused for good, the account is taken as deleted: the attempt completes as a deletion
    // (a call elsewhere finishes it with the choice made then, and the model says so through
    // linkEnded). A session refused for good without such a deletion signs the vault out (the
    // deletion then fails with that refusal).
    QCoro::Task<DeletionOutcome> deleteAccount(QString password, std::optional<QString> totp, bool wipeLocal);

private:
    // The account's salt and parameters, and the master keys of `password` under them.
    struct AccountKeys {
        PreloginResult prelogin;
        ByteVector salt;
        MasterKeys keys;
    };
    QCoro::Task<AccountKeys> deriveAccountKeys(QString email, QString password);
    // Installs the account's vault key in place of the current one: every entry is sealed
    // again under it (those that do not open stay as they are and are returned), and the
    // recovery copy of the previous key is dropped.
    std::vector<QString> replaceVaultKey(SecretBytes accountKey);
    // Clears the account link in memory: revision 0, local-only status, no push pending, and
    // a new epoch so that a synchronisation under way drops its results.
    void unlinkInMemory();
    // Forgets the session and ends the link on this device: the vault is kept unlinked and
    // saved, or erased with its biometric copy. Never fails: a local failure is logged and
    // shows in the outcome.
    QCoro::Task<DeletionOutcome> dropLink(bool wipeLocal);
    // The client's word that a call's session was refused for good.
    void sessionRefused();
    QCoro::Task<void> endRefusedSession();

    // A deletion sent without an answer: the account it was for and the choice made then.
    struct SentDeletion {
        QString email;
        bool wipeLocal = false;
    };

    const AppSettings &m_settings;
    VaultFile &m_file;
    LockState &m_lock;
    VaultItems &m_items;
    VaultSync &m_sync;
    BiometricCopy &m_biometric;
    VaultOpener &m_opener;
    ServiceConnection &m_service;
    ModelEvents &m_events;
    PreloginKdfFloor m_kdfFloor;
    std::optional<SentDeletion> m_sentDeletion;
    bool m_deleting = false;      // a deleteAccount() runs: it reads a refused session itself
    bool m_endingSession = false; // a refused session is being handled
};

} // namespace corvane
