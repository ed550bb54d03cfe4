#pragma once
// A window for the item screens: an unlocked model over a real vault file (cheap key
// derivation), a fake clock and scheduler that drive every timer of the screens and the
// model, a clipboard that can be made to fail, and the window's page stack, overlays and
// transient message.

#include "ui_test_support.h"

#include "core/app_model.h"
#include "core/test_app_model_rig.h"
#include "support/fake_breaches.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/screen_host.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

namespace corvane::testing {

class FlakyClipboard final : public Clipboard {
public:
    QString text;
    bool secret = false;
    bool fail = false;
    int clears = 0;

    void setSecretText(const QString &t) override
    {
        if (fail)
            throw std::runtime_error("clipboard unavailable");
        text = t;
        secret = true;
    }
    void clear() override
    {
        text.clear();
        secret = false;
        ++clears;
    }
};

// The result of a pushed page, once it was removed.
struct PageResult {
    bool done = false;
    QVariant value;
};

inline QCoro::Task<void> trackPage(QCoro::Task<QVariant> push, std::shared_ptr<PageResult> out)
{
    out->value = co_await std::move(push);
    out->done = true;
}

class ScreenRig {
public:
    QTemporaryDir dir;
    MemoryPreferences prefs;
    std::unique_ptr<SecureStore> secure{std::make_unique<SecureStore>(std::make_unique<FakeSecretBackend>())};
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FlakyClipboard clipboard;
    std::unique_ptr<AppModel> model;
    FakeBreachChecker breaches;
    std::unique_ptr<ScreenHost> host;

    explicit ScreenRig(QSize size = QSize(1000, 800))
    {
        ui();
        AppModelDeps deps;
        deps.preferences = &prefs;
        deps.secure = secure.get();
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        deps.clipboard = &clipboard;
        deps.defaultKdf = fastKdf();
        model = std::make_unique<AppModel>([](QString) -> QCoro::Task<bool> { co_return false; },
                                           std::make_unique<LocalStore>(dir.filePath(QStringLiteral("vault.json"))), deps);
        runTask(model->init());
        runTask(model->createVault(kPassword));
        host = std::make_unique<ScreenHost>(scheduler);
        AppScope::install(host.get(), model.get());
        AppScope::installBreaches(host.get(), &breaches);
        host->resize(size);
        host->pages().setRoot(new QWidget);
        host->show();
        QApplication::setActiveWindow(host.get());
    }
    ~ScreenRig()
    {
        host.reset();
        model.reset();
    }

    void unlockAgain() { runTask(model->unlock(kPassword)); }

    QString add(ItemData item, bool trashed = false)
    {
        const QString id = runTask(model->saveItem(std::nullopt, std::move(item)));
        if (trashed)
            runTask(model->deleteItem(id));
        return id;
    }

    static ItemData item(ItemType type, const QString &name, std::initializer_list<std::pair<const char *, const char *>> fields)
    {
        ItemData d;
        d.type = type;
        d.name = name;
        for (const auto &[k, v] : fields)
            d.fields.set(QString::fromUtf8(k), QString::fromUtf8(v));
        return d;
    }

    // Pushes `page` and keeps track of its result.
    std::shared_ptr<PageResult> push(QWidget *page)
    {
        auto out = std::make_shared<PageResult>();
        trackPage(host->pages().push(page), out);
        settle();
        return out;
    }

    // Lets queued work (completions, deferred closes, deletions) run.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    void advance(std::chrono::milliseconds d)
    {
        scheduler.advance(d);
        settle();
    }

    QString message() const { return host->messages().text(); }
};

} // namespace corvane::testing
