#pragma once
// A model over a real vault file in a temporary folder, with a fake clock, scheduler,
// secure store, clipboard and biometric prompt, and cheap key derivation.

#include "core/app_model.h"
#include "core/crypto/kdf.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

namespace corvane::testing {

// Records when the model would start a synchronisation; with runSyncs it also starts it.
class ObservedModel final : public AppModel {
public:
    using AppModel::AppModel;
    int syncStarts = 0;
    bool runSyncs = false;

protected:
    void startSync() override
    {
        ++syncStarts;
        if (runSyncs)
            AppModel::startSync();
    }
};

// Cheap key derivation for the many vaults these tests make. Their accounts are registered with
// it, so the rig's models accept it from the pre-login answer (fastKdfFloor); the production
// floor is tested on its own.
inline KdfParams fastKdf()
{
    KdfParams k;
    k.m = 8192;
    k.t = 1;
    k.p = 1;
    return k;
}

inline PreloginKdfFloor fastKdfFloor()
{
    return PreloginKdfFloor{fastKdf().m, fastKdf().t};
}

inline const QString kPassword = QStringLiteral("correct horse battery");
inline const QString kOtherPassword = QStringLiteral("a new master password");

struct PromptState {
    bool answer = true;
    int asked = 0;
    bool supported = true; // the platform has a prompt
};

inline QCoro::Task<bool> answerPrompt(PromptState *state)
{
    ++state->asked;
    co_return state->answer;
}

inline QCoro::Task<bool> promptSupported(PromptState *state)
{
    co_return state->supported;
}

// The text of a StateError from the task, or "" when it completes or fails otherwise.
template <typename T>
std::string stateErrorOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const StateError &e) {
        return e.what();
    } catch (...) {
        return "other failure";
    }
    return "";
}

class ModelRig {
public:
    QTemporaryDir dir;
    MemoryPreferences prefs;
    FakeSecretBackend *backend = nullptr;
    std::unique_ptr<SecureStore> secure;
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeClipboard clipboard;
    PromptState prompt;
    QString apiBase;
    KdfParams kdf = fastKdf();
    PreloginKdfFloor kdfFloor = fastKdfFloor();
    std::unique_ptr<ObservedModel> model;
    int notified = 0;
    // Runs on every new model before its init (a test service's certificate, ...).
    std::function<void(ObservedModel &)> onStart;

    ModelRig()
    {
        auto b = std::make_unique<FakeSecretBackend>();
        backend = b.get();
        secure = std::make_unique<SecureStore>(std::move(b));
    }
    ~ModelRig() { model.reset(); }

    QString vaultPath() const { return dir.filePath(QStringLiteral("vault.json")); }

    // A new model over the same folder and stores, initialised.
    ObservedModel &start()
    {
        model.reset();
        AppModelDeps deps;
        deps.preferences = &prefs;
        deps.secure = secure.get();
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        deps.clipboard = &clipboard;
        deps.defaultKdf = kdf;
        deps.preloginKdfFloor = kdfFloor;
        if (!apiBase.isEmpty())
            deps.apiBase = apiBase;
        PromptState *p = &prompt;
        deps.biometricSupport = [p] { return promptSupported(p); };
        auto fn = [p](QString) { return answerPrompt(p); };
        model = std::make_unique<ObservedModel>(fn, std::make_unique<LocalStore>(vaultPath()), deps);
        QObject::connect(model.get(), &AppModel::changed, [this] { ++notified; });
        if (savesBroken)
            model->store().failWriteStepForTests(LocalStore::WriteStep::write, ENOSPC);
        if (onStart)
            onStart(*model);
        runTask(model->init());
        notified = 0;
        return *model;
    }

    // A fresh vault under kPassword, left unlocked; returns the recovery key text.
    QString createVault()
    {
        if (!model)
            start();
        const QString kit = runTask(model->createVault(kPassword));
        notified = 0;
        return kit;
    }

    // A vault on disk, a fresh model, state locked.
    QString lockedVault()
    {
        const QString kit = createVault();
        start();
        return kit;
    }

    void unlock(const QString &password = kPassword)
    {
        runTask(model->unlock(password));
    }

    QString saveNew(const QString &name, ItemType type = ItemType::website)
    {
        ItemData item;
        item.type = type;
        item.name = name;
        item.fields.set(QStringLiteral("password"), QStringLiteral("pw of ") + name);
        return runTask(model->saveItem(std::nullopt, item));
    }

    QByteArray fileBytes() const
    {
        QFile f(vaultPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }

    VaultDocument fileDocument() const
    {
        auto doc = LocalStore::parse(fileBytes().toStdString(), nowUtc());
        EXPECT_TRUE(doc.has_value());
        return doc ? std::move(*doc) : VaultDocument{};
    }

    void writeDocument(const VaultDocument &doc) const
    {
        LocalStore::writeFileDurably(vaultPath(), doc.toJsonText());
    }

    // Edits the vault file and starts a fresh model over it.
    ObservedModel &editFileAndRestart(const std::function<void(VaultDocument &)> &edit)
    {
        model.reset();
        VaultDocument doc = fileDocument();
        edit(doc);
        writeDocument(doc);
        return start();
    }

    // Every save fails (as on a full disk: the temporary file cannot be written), also those of
    // models started later, until repaired.
    void breakSaves()
    {
        savesBroken = true;
        if (model)
            model->store().failWriteStepForTests(LocalStore::WriteStep::write, ENOSPC);
    }
    void repairSaves()
    {
        savesBroken = false;
        if (model)
            model->store().failWriteStepForTests(std::nullopt);
    }
    bool savesBroken = false;
};

} // namespace corvane::testing
