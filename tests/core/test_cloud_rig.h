#pragma once
// Devices (model rigs) on one loopback test service: linking a vault to an account, reading
// the vault key back for sealing "another device's" items, and looking at the service.

#include "test_app_model_rig.h"

#include "core/crypto/seal.h"
#include "core/vault/codec.h"
#include "support/fake_cloud.h"

#include <string>
#include <vector>

namespace corvane::testing {

inline const QString kEmail = QStringLiteral("ana@example.test");

inline QString newId() { return corvane::detail::newUuid(); }

// The rig's models trust the service; with `runSyncs` their timers and unlocks really sync.
inline void attach(ModelRig &rig, FakeCloud &cloud, bool runSyncs = false)
{
    rig.apiBase = cloud.baseUrl();
    const QByteArray ca = cloud.caCertificatePem();
    rig.onStart = [ca, runSyncs](ObservedModel &m) {
        m.api().addCaCertificateForTesting(ca);
        m.runSyncs = runSyncs;
    };
}

// The service's record of an account over the vault `doc`, as registering it leaves it: the
// authentication key of `keys`, the key-derivation settings, and the vault key sealed under
// the master key and under the recovery key.
inline FakeCloud::AccountSeed accountSeedOf(const VaultDocument &doc, const MasterKeys &keys, const QString &email = kEmail)
{
    FakeCloud::AccountSeed seed;
    seed.email = email;
    seed.authKey = toBase64(keys.authKey);
    seed.kdf = doc.kdf.toJson();
    seed.kdfSalt = toBase64(doc.salt);
    seed.vaultKeySealed = doc.vaultKeySealed;
    seed.vaultKeyRecovery = doc.vaultKeyRecovery;
    seed.recoveryAuth = doc.recoveryAuth;
    return seed;
}

inline std::vector<std::string> targetsOf(const FakeCloud &cloud)
{
    std::vector<std::string> targets;
    for (const auto &r : cloud.requests())
        targets.push_back(r.method + " " + r.target);
    return targets;
}

inline int countRequests(const FakeCloud &cloud, const std::string &method, const std::string &pathPrefix)
{
    int n = 0;
    for (const auto &r : cloud.requests())
        if (r.method == method && r.target.rfind(pathPrefix, 0) == 0)
            ++n;
    return n;
}

// The code of the ApiException the task fails with; "" when it completes, "other: ..." else.
template <typename T>
std::string apiCodeOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const ApiException &e) {
        return e.code();
    } catch (const std::exception &e) {
        return std::string("other: ") + describeError(e);
    }
    return "";
}

// Signs in, answering a demand for an e-mail code (a new device) with the code the service
// mailed.
inline void signIn(ModelRig &rig, FakeCloud &cloud, const QString &email = kEmail, const QString &password = kPassword)
{
    const std::string code = apiCodeOf(rig.model->loginAccount(email, password));
    if (code == "email_code_required")
        runTask(rig.model->loginAccount(email, password, QString::fromStdString(*cloud.emailCode(email))));
    else
        ASSERT_EQ(code, "");
}

inline void adopt(ModelRig &rig, FakeCloud &cloud, const QString &email = kEmail, const QString &password = kPassword)
{
    const std::string code = apiCodeOf(rig.model->adoptAccount(email, password));
    if (code == "email_code_required")
        runTask(rig.model->adoptAccount(email, password, QString::fromStdString(*cloud.emailCode(email))));
    else
        ASSERT_EQ(code, "");
}

// Registers the rig's unlocked vault as a new account and confirms the address.
inline void registerVerified(ModelRig &rig, FakeCloud &cloud, const QString &email = kEmail,
                             const QString &password = kPassword)
{
    runTask(rig.model->registerAccount(email, password));
    runTask(rig.model->verifyEmail(email, QString::fromStdString(*cloud.emailCode(email))));
}

// Register, verify and sign in: the vault is linked and synchronised.
inline void link(ModelRig &rig, FakeCloud &cloud, const QString &email = kEmail)
{
    registerVerified(rig, cloud, email);
    signIn(rig, cloud, email);
}

// Gives the rig's unlocked vault an account on `cloud` and signs this device in, as a user
// who registered it would have left it (without the mails and requests of a registration);
// the vault is unlocked again afterwards.
inline void seedLinkedAccount(ModelRig &rig, FakeCloud &cloud)
{
    const VaultDocument doc = rig.fileDocument();
    MasterKeys keys = runTask(deriveMasterKeys(kPassword, doc.salt, doc.kdf));
    cloud.addAccount(accountSeedOf(doc, keys));
    const QString deviceId = QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b");
    rig.editFileAndRestart([&](VaultDocument &d) {
        d.accountEmail = kEmail;
        d.deviceId = deviceId;
    });
    runTask(rig.model->api().login(kEmail, keys.authKey, rig.model->deviceInfo(deviceId)));
    rig.unlock();
}

// The vault key of a document, opened with its master password.
inline SecretBytes vaultKeyOf(const VaultDocument &doc, const QString &password = kPassword)
{
    MasterKeys keys = runTask(deriveMasterKeys(password, doc.salt, doc.kdf));
    return open(keys.wrapKey, doc.vaultKeySealed, "corvant/vaultkey/v1");
}

inline ItemData website(const QString &name, const QString &password = QStringLiteral("s3cret"))
{
    ItemData item;
    item.type = ItemType::website;
    item.name = name;
    item.fields.set(QStringLiteral("password"), password);
    return item;
}

// The name inside the service's copy of an item: "" when it is deleted or missing, "?" when
// it does not open under the key.
inline QString serviceName(const FakeCloud &cloud, const SecretBytes &key, const QString &id,
                           const QString &email = kEmail)
{
    const Json items = cloud.snapshot(email)["items"];
    const auto it = items.find(id.toStdString());
    if (it == items.end() || (*it)["deleted"].get<bool>() || !(*it)["blob"].is_string())
        return {};
    try {
        return decryptItem(key, id, (*it)["blob"].get<std::string>()).name;
    } catch (const std::exception &) {
        return QStringLiteral("?");
    }
}

inline QStringList visibleNames(const AppModel &model)
{
    QStringList names;
    for (const auto &e : model.visibleItems())
        names << e.item.name;
    return names;
}

inline QStringList trashedNames(const AppModel &model)
{
    QStringList names;
    for (const auto &e : model.trashedItems())
        names << e.item.name;
    return names;
}

} // namespace corvane::testing
