// After a lock, no copy of a secret is left anywhere in the process's memory: the master
// password, the item fields and the recovery key, as UTF-8 or UTF-16, live or freed. The
// model alone here; the screens in tests/ui/test_memory_scan_screens.cpp.
#include "test_app_model_rig.h"

#include "core/base/secret_string.h"
#include "support/memory_scan.h"

// g++ 12 at -O2 reports the empty std::optional<QString> arguments of recoverWithKit as maybe
// uninitialized once the coroutine's start is inlined here; they are plainly initialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

TEST(MemoryScan, NoSecretOutlivesALockOfTheModel)
{
    if (auto why = memoryScanUnavailable())
        GTEST_SKIP() << *why;
    MemoryScan scan;
    ModelRig rig;
    rig.start();
    rig.model->setClipboardSeconds(10);

    QString kit = runTask(rig.model->createVault(scan.make("master password")));
    scan.add("recovery key", kit);
    wipeString(kit);

    ItemData item = secretItem(scan);
    item.fields.set(QStringLiteral("totp"), scan.make("code secret", 32));
    const QString id = runTask(rig.model->saveItem(std::nullopt, std::move(item)));
    // The scan sees what is there: the unlocked vault holds the item's fields in clear.
    EXPECT_GT(scan.scan().at("item password").utf16, 0);

    // Copied, the countdown runs out, locked, unlocked and edited, locked again.
    runTask(rig.model->copySecret(rig.model->items().value(id).field(QStringLiteral("password"))));
    rig.scheduler.advance(11s);
    rig.model->lock();
    runTask(rig.model->unlock(scan.reveal("master password")));
    ItemData edited = rig.model->items().value(id).copy();
    edited.fields.set(QStringLiteral("password"), scan.make("changed password", 64));
    runTask(rig.model->saveItem(id, std::move(edited)));
    rig.model->lock();
    expectNoCopies(scan, "after lock");

    // A recovery to a new password, then a lock.
    runTask(rig.model->recoverWithKit(std::nullopt, scan.make("new master password"), scan.reveal("recovery key"),
                                      std::nullopt));
    ASSERT_EQ(rig.model->state(), VaultState::unlocked);
    rig.model->lock();
    expectNoCopies(scan, "after a recovery and a lock");
}

} // namespace
