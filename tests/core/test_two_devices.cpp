// Two devices on one account of the loopback test service: A makes the vault, registers and
// syncs; B restores it from the account. Then both change things offline and sync, and must
// end with the same items, losing no edit.
#include "test_cloud_rig.h"

using namespace corvane;
using namespace corvane::testing;

namespace {

class TwoDevices : public ::testing::Test {
protected:
    FakeCloud cloud;
    ModelRig a;
    ModelRig b;
    QString shared;
    QString other;

    void SetUp() override
    {
        attach(a, cloud);
        attach(b, cloud);
        a.createVault();
        shared = a.saveNew(QStringLiteral("shared"));
        other = a.saveNew(QStringLiteral("other"));
        link(a, cloud);
        b.start();
        adopt(b, cloud);
        runTask(b.model->syncNow());
        ASSERT_EQ(visibleNames(*b.model), (QStringList{"other", "shared"}));
    }

    // Changes made while a device is offline: saved locally, the push debounce never fires.
    void rename(ModelRig &device, const QString &id, const QString &name)
    {
        ItemData item = device.model->items().value(id);
        item.name = name;
        runTask(device.model->saveItem(id, item));
    }
    void sync(ModelRig &device) { runTask(device.model->syncNow()); }

    void expectInStep()
    {
        EXPECT_EQ(visibleNames(*a.model), visibleNames(*b.model));
        for (ModelRig *device : {&a, &b}) {
            EXPECT_EQ(device->model->syncStatus(), SyncStatus::synced);
            EXPECT_TRUE(device->fileDocument().dirty.empty());
        }
        EXPECT_EQ(a.fileDocument().revision, b.fileDocument().revision);
    }
};

TEST_F(TwoDevices, BothEditTheSameItemOfflineAndTheLosingEditIsKeptAsACopy)
{
    rename(a, shared, QStringLiteral("edited on A"));
    rename(b, shared, QStringLiteral("edited on B"));
    sync(a);
    sync(b); // meets A's edit: B's own version becomes the copy
    sync(a);
    EXPECT_EQ(visibleNames(*a.model), (QStringList{"edited on A", "edited on B (conflit)", "other"}));
    expectInStep();
    EXPECT_EQ(a.model->items().value(shared).name, QStringLiteral("edited on A"));
}

TEST_F(TwoDevices, BDeletesAnItemThatAEdits)
{
    struct Order {
        const char *label;
        bool aFirst;
        QStringList live;
        QStringList trashOfA;
    };
    const std::vector<Order> orders = {
        // The edit reaches the service first: it wins over the deletion, no copy is made.
        {"A syncs first", true, {"edited on A", "other"}, {}},
        // The deletion is there first: A's edit goes to A's trash with its content.
        {"B syncs first", false, {"other"}, {"edited on A"}},
    };
    for (const Order &o : orders) {
        SCOPED_TRACE(o.label);
        rename(a, shared, QStringLiteral("edited on A"));
        runTask(b.model->deleteItem(shared));
        ModelRig &first = o.aFirst ? a : b;
        ModelRig &second = o.aFirst ? b : a;
        sync(first);
        sync(second);
        sync(first);
        EXPECT_EQ(visibleNames(*a.model), o.live);
        EXPECT_EQ(trashedNames(*a.model), o.trashOfA);
        expectInStep();

        // Back to the common start for the next order: the item live again on both.
        ItemData item = website(QStringLiteral("shared"));
        runTask(a.model->saveItem(shared, item));
        sync(a);
        sync(b);
        ASSERT_EQ(visibleNames(*b.model), (QStringList{"other", "shared"}));
    }
}

TEST_F(TwoDevices, TheServiceAnswersStaleTwiceThenAccepts)
{
    auto postsOf = [&](const ModelRig &device) {
        const std::string bearer = "Bearer " + device.model->api().tokens()->access.toStdString();
        int n = 0;
        for (const auto &r : cloud.requests())
            if (r.method == "POST" && r.target == "/v1/vault/items" && r.authorization == bearer)
                ++n;
        return n;
    };
    FakeCloud::Scripted hold;
    hold.mode = FakeCloud::Mode::holdThenServe;

    rename(a, shared, QStringLiteral("edited on A"));
    cloud.clearRequests();
    cloud.scriptNext("POST", "/v1/vault/items", hold);
    auto run = a.model->syncNow();
    ASSERT_TRUE(spinUntil([&] { return postsOf(a) == 1; }));

    // While A's push waits, B pushes: A's push is stale when the service judges it.
    b.saveNew(QStringLiteral("from B, first"));
    sync(b);
    cloud.scriptNext("POST", "/v1/vault/items", hold);
    cloud.releaseStalls();
    ASSERT_TRUE(spinUntil([&] { return postsOf(a) == 2; }));
    b.saveNew(QStringLiteral("from B, second"));
    sync(b);
    cloud.releaseStalls();
    runTask(std::move(run));

    EXPECT_EQ(postsOf(a), 3) << "two stale answers, then accepted";
    EXPECT_EQ(visibleNames(*a.model), (QStringList{"edited on A", "from B, first", "from B, second", "other"}));
    sync(b);
    expectInStep();
}

} // namespace
