#pragma once
// An unlocked model with items, shown in a window's screen host, for the vault screen and
// home shell tests.

#include "core/test_app_model_rig.h"
#include "ui_test_support.h"

#include "ui/framework/app_scope.h"
#include "ui/framework/screen_host.h"

#include <QCoreApplication>
#include <QTest>
#include <vector>
#include <utility>

namespace corvane::testing {

struct ItemSample {
    ItemType type = ItemType::website;
    const char *name = "";
    std::vector<std::pair<const char *, const char *>> fields = {};
    bool favorite = false;
    bool trashed = false;
};

class UnlockedUi {
public:
    ModelRig rig;
    ScreenHost host{rig.scheduler};

    UnlockedUi()
    {
        ui();
        rig.createVault();
        AppScope::install(&host, rig.model.get());
    }
    ~UnlockedUi()
    {
        // Dialogs and pages end before the model does.
        host.pages().popUntilFirst();
        while (host.overlays().count() > 0)
            host.overlays().dismissTop();
        QCoreApplication::processEvents();
    }

    AppModel &model() { return *rig.model; }

    // Shows the window and makes it the active one, so that focus moves as for a user.
    void showActive(int width, int height)
    {
        host.resize(width, height);
        host.show();
        host.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
    }

    QString add(const ItemSample &sample)
    {
        ItemData item;
        item.type = sample.type;
        item.name = QString::fromUtf8(sample.name);
        item.favorite = sample.favorite;
        for (const auto &[k, v] : sample.fields)
            item.fields.set(QString::fromUtf8(k), QString::fromUtf8(v));
        const QString id = runTask(model().saveItem(std::nullopt, item));
        if (sample.trashed)
            runTask(model().deleteItem(id));
        return id;
    }

    // Lets queued completions (dialog answers, page results) and their waiters run.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace corvane::testing
