// After a lock, no copy of a secret is left in the process's memory with the real screens in
// play: a vault made through the creation form and its kit page, an item's secrets revealed
// and copied in the detail screen, then a lock; and a recovery to a new password, then a lock.
#include "test_onboarding_rig.h"

#include "core/base/secret_string.h"
#include "support/memory_scan.h"
#include "ui/framework/page_stack.h"
#include "ui/screens/create_vault_screen.h"
#include "ui/screens/recovery_kit_screen.h"
#include "ui/screens/vault/item_detail.h"
#include "ui/screens/vault/item_detail_screen.h"
#include "ui/screens/welcome_screen.h"
#include "ui/screens/onboarding_parts.h"
#include "ui/widgets/secret_row.h"
#include "ui/framework/text_field.h"

#include <QPushButton>
#include <QTest>

// g++ 12 at -O2 reports the empty std::optional<QString> arguments of recoverWithKit as maybe
// uninitialized once the coroutine's start is inlined here; they are plainly initialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::MemoryScan;
using testing::runTask;
using testing::spinUntil;

class ScreensScan : public testing::OnboardingTest {
protected:
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    MemoryScan scan;
};

TEST_F(ScreensScan, NoSecretOutlivesALockOfTheApplication)
{
    if (auto why = testing::memoryScanUnavailable())
        GTEST_SKIP() << *why;
    show();
    QTest::mouseClick(rootAs<WelcomeScreen>()->createButton(), Qt::LeftButton);
    auto *create = topAs<CreateVaultScreen>();
    ASSERT_TRUE(create);
    QString master = scan.make("master password");
    QTest::keyClicks(create->passwordField(), master);
    QTest::keyClicks(create->confirmField(), master);
    wipeString(master);
    create->createButton()->click();
    ASSERT_TRUE(spinUntil([&] { return topAs<RecoveryKitScreen>() != nullptr; }));
    {
        QString kit = topAs<RecoveryKitScreen>()->groups().join(QLatin1Char('-'));
        scan.add("recovery key", kit);
        wipeString(kit);
    }
    topAs<RecoveryKitScreen>()->confirmButton()->click();
    settle();
    ASSERT_EQ(rig.model->state(), VaultState::unlocked);

    const QString id = runTask(rig.model->saveItem(std::nullopt, testing::secretItem(scan)));
    auto shown = pages().push(new ItemDetailScreen(id));
    settle();
    auto *detail = topAs<ItemDetailScreen>();
    ASSERT_TRUE(detail);
    for (SecretRow *row : detail->view()->secretRows()) {
        if (row->secret())
            row->toggleReveal();
        runTask(row->copy());
        QTest::qWait(20); // drawn revealed
    }
    rig.scheduler.advance(61s); // the clipboard countdown and the reveal run out
    rig.model->lock();
    settle();
    testing::expectNoCopies(scan, "after lock");

    runTask(rig.model->recoverWithKit(std::nullopt, scan.make("new master password"), scan.reveal("recovery key"),
                                      std::nullopt));
    settle();
    rig.model->lock();
    settle();
    testing::expectNoCopies(scan, "after a recovery and a lock");
}

} // namespace
} // namespace corvane
