#pragma once
// An unlocked model over sample items held in memory, for the screenshot samples and the
// vault list benchmark: no vault file is read, no key exists and secrets are kept nowhere.
// It needs the model only, no widgets.

#include "core/app_model.h"
#include "platform/keychain.h"

#include <initializer_list>
#include <optional>
#include <utility>

namespace corvane {

// A secret backend that keeps nothing: reads find nothing, writes are accepted and dropped.
class NoSecrets final : public SecretBackend {
public:
    QCoro::Task<BackendRead> read(QString) override { co_return BackendRead{BackendStatus::notFound, {}}; }
    QCoro::Task<BackendStatus> write(QString, QString) override { co_return BackendStatus::ok; }
    QCoro::Task<BackendStatus> remove(QString) override { co_return BackendStatus::notFound; }
};

// Fields as (key, value) literals in UTF-8.
using SampleFields = std::initializer_list<std::pair<const char *, const char *>>;

ItemData sampleItem(ItemType type, const char *name, SampleFields fields, bool favorite = false);

class MemoryVault final : public AppModel {
public:
    // `storeName`: the vault file name in the temporary folder, which the samples never save.
    MemoryVault(Preferences &prefs, SecureStore &secure, const QString &storeName);

    // Adds `item` under `id`; a trashed one is in the trash, since `deletedAt` when given.
    void put(const QString &id, ItemData item, bool trashed = false, std::optional<Timestamp> deletedAt = std::nullopt);
    void reserve(qsizetype count) { vaultItems().reserve(count); }
    // The id of an item named `name`, empty when there is none.
    QString idOf(const QString &name) const;
    // Tells the listeners that the items changed, as a save would.
    void changedNow() { notify(); }
    // Tells the listeners that the item under `id` changed, as a save, trash or restore would.
    void itemChangedNow(const QString &id) { notifyItems({id}); }
    // Links the vault to an account as a sign-in would leave it; no service is asked.
    void linkTo(const QString &email, const QString &deviceId);
};

} // namespace corvane
