#pragma once
// What the model's collaborators share: the purpose labels of the sealed copies of the vault
// key, the text of a failure for the debug log, new ids, and what a collaborator tells the
// model it works for.

#include <QString>

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

namespace detail {
// Purpose labels of the two sealed copies of the vault key.
inline constexpr std::string_view kVaultKeyLabel = "corvant/vaultkey/v1";
inline constexpr std::string_view kVaultKeyRecoveryLabel = "corvant/vaultkey-recovery/v1";
// The text of a failure for the debug log: "SealException(wrong_key)", "TypeError(...)".
std::string failureText(const std::exception &e);
// A random (version 4) UUID without braces.
QString newUuid();
} // namespace detail

// What the model's last notification changed, for listeners that update what they show in
// place instead of rebuilding it: the ids of the items that one save, trash, restore or purge
// touched, or everything (an unlock, a lock, a synchronisation, any other change).
struct ModelChange {
    bool everything = true;
    // When not everything: the ids whose item or entry changed. An id whose item is no longer
    // there (purged, or the vault locked meanwhile) was removed.
    std::vector<QString> items;
};

// What became of this device's vault once the service had deleted the account: unlinked and
// saved (or erased), or that save (or erasure) failed. Memory holds the outcome either way:
// the vault stays unlinked there (or gone), and the next save that succeeds writes it.
enum class DeletionOutcome { done, notSaved, notErased };

// The account link ended without an action of the user at that moment: the service refused
// the session for good, so the vault was signed out and kept; or that refusal showed that an
// account deletion whose answer had been lost was carried out, and the device finished its
// part as chosen then.
struct LinkEnded {
    bool deleted = false;
    DeletionOutcome outcome = DeletionOutcome::done;
};

// What a collaborator of the model tells the model (AppModel implements it).
class ModelEvents {
public:
    // Something the screens show changed: the model's listeners are notified.
    virtual void notify() = 0;
    // Only the items under these ids changed.
    virtual void notifyItems(std::vector<QString> ids) = 0;
    // A synchronisation should start without being waited for. Every start goes through here
    // (the unlock of a linked vault, the periodic run, the push after a change), so that one
    // seam shows when one would start.
    virtual void startSync() = 0;
    // The link ended by itself (see LinkEnded); the screens tell the user.
    virtual void reportLinkEnded(LinkEnded how) = 0;

protected:
    ~ModelEvents() = default;
};

} // namespace corvane
