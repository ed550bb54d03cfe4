// The import review screen beside the vault screen, in one run (offscreen platform):
//  - opening the review on 10k proposals up to its first paint, beside the vault screen
//    opening on the same 10k items (goal: at most 1.5x);
//  - ticking a group of 5k proposals (and unticking it), beside one search keystroke on that
//    vault list (goal: at most 1x);
//  - the bulk import of 1k and 10k proposals, time per item, beside plain saveItem of the
//    same items on a vault of the same size (goal: at most 1.2x). The 60 ms pauses between
//    saves run on a fake scheduler and cost nothing here. Each save writes the whole vault
//    file, so the bytes written grow with the square of the count: printed, known.
//   bench_import_review
#include "common/bench_common.h"
#include "core/app_model.h"
#include "core/crypto/kdf.h"
#include "l10n/current_localizations.h"
#include "platform/keychain.h"
#include "platform/preferences.h"
#include "samples/memory_vault.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/screen_host.h"
#include "ui/screens/import_review_model.h"
#include "ui/screens/import_review_view.h"
#include "ui/screens/import_screen.h"
#include "ui/screens/vault/vault_list_view.h"
#include "ui/screens/vault/vault_screen.h"
#include "ui/theme/corvane_theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>

using namespace corvane;
using namespace corvane::bench;
using corvane::testing::runTask;

namespace {

// Proposals of every type, as a spreadsheet export gives them: `websites` of them websites in
// one group, the rest spread over the other six types.
ImportResult proposals(int n, int websites)
{
    ImportResult r;
    r.format = ImportFormat::generic;
    r.candidates.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        ImportCandidate c;
        c.id = QStringLiteral("row-%1").arg(i + 1);
        c.item = realisticItem(i);
        c.item.createdAt.reset();
        c.item.updatedAt.reset();
        if (i >= websites) {
            static const ItemType others[] = {ItemType::sshServer, ItemType::emailAccount, ItemType::sshKey,
                                              ItemType::apiToken, ItemType::cryptoWallet, ItemType::secureNote};
            c.item.type = others[i % 6];
        }
        c.type = c.item.type;
        r.candidates.push_back(std::move(c));
    }
    return r;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A model over a fresh vault file, unlocked, with its timers on a fake scheduler.
struct FileVault {
    QTemporaryDir dir;
    MemoryPreferences prefs;
    SecureStore secure{std::make_unique<testing::FakeSecretBackend>()};
    testing::FakeClock clock;
    testing::FakeScheduler scheduler{clock};
    testing::FakeClipboard clipboard;
    std::unique_ptr<AppModel> model;

    FileVault()
    {
        AppModelDeps deps;
        deps.preferences = &prefs;
        deps.secure = &secure;
        deps.clock = &clock;
        deps.scheduler = &scheduler;
        deps.clipboard = &clipboard;
        KdfParams cheap;
        cheap.m = 8192;
        cheap.t = 1;
        cheap.p = 1;
        deps.defaultKdf = cheap;
        auto prompt = [](QString) -> QCoro::Task<bool> { co_return false; };
        model = std::make_unique<AppModel>(prompt, std::make_unique<LocalStore>(path()), deps);
        runTask(model->init());
        runTask(model->createVault(QStringLiteral("bench master password")));
        model->setAutoLockMinutes(24 * 60);
    }
    QString path() const { return dir.filePath(QStringLiteral("vault.json")); }
    qint64 fileSize() const { return QFileInfo(path()).size(); }
};

// Opening and ticking: the review and the vault screen on the same 10k items.
void screens()
{
    const int n = 10000;
    MemoryPreferences prefs;
    SecureStore secure(std::make_unique<NoSecrets>());
    auto *vault = new MemoryVault(prefs, secure, QStringLiteral("corvane-bench-review.json"));
    vault->reserve(n);
    const ImportResult items = proposals(n, n / 2);
    for (int i = 0; i < n; ++i)
        vault->put(QStringLiteral("item-%1").arg(i), items.candidates[std::size_t(i)].item.copy());
    ScreenHost host(Scheduler::qt());
    vault->setParent(&host);
    AppScope::install(&host, vault);
    host.resize(1280, 820);
    host.show();
    settle();

    VaultScreen *vaultScreen = nullptr;
    const double openVault = medianMs(5, [&](int) {
        vaultScreen = new VaultScreen(&host);
        host.pages().setRoot(vaultScreen);
        host.repaint();
    });
    settle();
    ImportScreen *review = nullptr;
    const double openReview = medianMs(5, [&](int) {
        if (review)
            host.pages().pop();
        review = new ImportScreen(proposals(n, n / 2), QStringLiteral("export.csv"));
        auto pushed = host.pages().push(review);
        host.repaint();
    });
    settle();

    QCheckBox *group = review->cards().front()->checkBox();
    const double tick = medianMs(21, [&](int) {
        group->click();
        review->repaint();
    });
    host.pages().pop();
    settle();
    static const QStringList typed = {QStringLiteral("a"), QStringLiteral("ac"), QStringLiteral("acc"), QStringLiteral("ac"),
                                      QStringLiteral("a"), QString()};
    QLineEdit *search = vaultScreen->searchField();
    const double keystroke = medianMs(21, [&](int r) {
        search->setText(typed[r % typed.size()]);
        vaultScreen->list()->doItemsLayout();
        vaultScreen->repaint();
    });
    std::printf("open, 10k items:       review %8.2f ms   vault screen %8.2f ms   ratio %.2f (goal <= 1.5)\n", openReview, openVault,
                openReview / openVault);
    std::printf("tick a group of 5k:    review %8.2f ms   search key   %8.2f ms   ratio %.2f (goal <= 1.0)\n", tick, keystroke,
                tick / keystroke);
    host.pages().setRoot(nullptr);
    settle();
}

// The bulk import of `n` proposals against plain saves of the same items.
void bulk(int n)
{
    const ImportResult items = proposals(n, n / 2);

    double plainSeconds = 0;
    {
        FileVault v;
        const auto start = SteadyClock::now();
        for (const ImportCandidate &c : items.candidates)
            runTask(v.model->saveItem(std::nullopt, c.item.copy()));
        plainSeconds = secondsSince(start);
    }

    FileVault v;
    ScreenHost host(v.scheduler);
    AppScope::install(&host, v.model.get());
    host.resize(1280, 820);
    auto *review = new ImportScreen(proposals(n, n / 2), QStringLiteral("export.csv"));
    auto pushed = host.pages().push(review);
    host.show();
    settle();
    qint64 written = 0;
    QObject::connect(review->review(), &ImportReview::candidateChanged, [&](int i) {
        if (review->review()->done(i))
            written += v.fileSize();
    });
    const auto start = SteadyClock::now();
    review->actionButton()->click();
    // The pause runs on the fake scheduler: its time moves on only while no save is under
    // way, and a pointer press keeps the vault from locking for idleness meanwhile.
    int next = 0;
    while (review->review()->bulkBusy()) {
        QCoreApplication::processEvents();
        while (next < n && review->review()->done(next))
            ++next;
        if (next < n && review->review()->busy(next))
            continue;
        v.model->markActivity();
        v.scheduler.advance(std::chrono::milliseconds(ImportScreen::kBulkPauseMs));
    }
    const double bulkSeconds = secondsSince(start);
    if (review->review()->doneCount() != n)
        std::fprintf(stderr, "bench_import_review: %d of %d imported\n", review->review()->doneCount(), n);
    const double perBulk = bulkSeconds * 1e6 / n;
    const double perPlain = plainSeconds * 1e6 / n;
    std::printf("bulk import, %5d:     review %8.1f us/item   saveItem %8.1f us/item   ratio %.2f (goal <= 1.2)   written %.1f MiB\n",
                n, perBulk, perPlain, perBulk / perPlain, double(written) / (1024 * 1024));
    host.pages().popUntilFirst();
    settle();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ThemeController theme(Scheduler::qt());
    theme.install(app);
    installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"en")));
    screens();
    for (int n : {1000, 10000})
        bulk(n);
    return 0;
}
