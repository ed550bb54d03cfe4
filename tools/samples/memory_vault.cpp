#include "samples/memory_vault.h"

#include <QDir>

namespace corvane {

namespace {

AppModelDeps depsOf(Preferences &prefs, SecureStore &secure)
{
    AppModelDeps d;
    d.preferences = &prefs;
    d.secure = &secure;
    return d;
}

} // namespace

ItemData sampleItem(ItemType type, const char *name, SampleFields fields, bool favorite)
{
    ItemData d;
    d.type = type;
    d.name = QString::fromUtf8(name);
    d.favorite = favorite;
    for (const auto &[k, v] : fields)
        d.fields.set(QString::fromUtf8(k), QString::fromUtf8(v));
    return d;
}

MemoryVault::MemoryVault(Preferences &prefs, SecureStore &secure, const QString &storeName)
    : AppModel([](QString) -> QCoro::Task<bool> { co_return false; }, std::make_unique<LocalStore>(QDir::temp().filePath(storeName)),
               depsOf(prefs, secure))
{
    vaultFile().doc().emplace();
    lockState().setState(VaultState::unlocked);
}

void MemoryVault::put(const QString &id, ItemData item, bool trashed, std::optional<Timestamp> deletedAt)
{
    VaultEntry e;
    e.id = id;
    e.deleted = trashed;
    e.deletedAt = deletedAt;
    vaultFile().doc()->entries.put(std::move(e));
    vaultItems().insert(id, std::move(item));
}

void MemoryVault::linkTo(const QString &email, const QString &deviceId)
{
    vaultFile().doc()->accountEmail = email;
    vaultFile().doc()->deviceId = deviceId;
    notify();
}

QString MemoryVault::idOf(const QString &name) const
{
    for (auto it = items().cbegin(); it != items().cend(); ++it)
        if (it->name == name)
            return it.key();
    return {};
}

} // namespace corvane
