// The vault list of 10k and 50k items: one search keystroke (filter, favourites, grouping
// and the item model's update, then the view's layout of the rows), a model notification
// (the item lists taken again), one item saved, trashed or restored (the model's own work
// excluded: the item is put in place, then its one-id notification timed), and scrolling a
// page (the rows painted).
// Goal: at most 2 ms per keystroke for 50k items.
//   bench_vault_list            (offscreen platform unless QT_QPA_PLATFORM says otherwise)
//   bench_vault_list --keystrokes-only | --changes-only
//                               only the keystrokes, or only the item changes, at 50k items, many
//                               times over, for a profiler
#include "core/app_model.h"
#include "l10n/current_localizations.h"
#include "platform/clock.h"
#include "platform/keychain.h"
#include "platform/preferences.h"
#include "ui/framework/app_scope.h"
#include "ui/framework/screen_host.h"
#include "ui/screens/vault/vault_list_view.h"
#include "ui/screens/vault/vault_screen.h"
#include "samples/memory_vault.h"
#include "ui/theme/corvane_theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace corvane;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Names, hosts and addresses of every type; a fifth of the items in one of 40 groups (some
// differing only by case), one in twenty a favourite, one in fifty in the trash.
void fill(MemoryVault &vault, int n)
{
    static const char *kWords[] = {"alpha", "Bank", "cloud", "Delta", "mail", "Router", "shop", "Server", "wiki", "Vpn", "forum", "Git"};
    vault.reserve(n);
    for (int i = 0; i < n; ++i) {
        ItemData d;
        d.type = ItemType(i % 7);
        d.name = QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(kWords[i % 12])).arg(QString::fromLatin1(kWords[(i / 12) % 12])).arg(i);
        d.favorite = i % 20 == 0;
        switch (d.type) {
        case ItemType::sshServer:
            d.fields.set(QStringLiteral("host"), QStringLiteral("host%1.example.net").arg(i));
            d.fields.set(QStringLiteral("port"), QStringLiteral("22"));
            d.fields.set(QStringLiteral("username"), QStringLiteral("admin"));
            break;
        case ItemType::emailAccount: d.fields.set(QStringLiteral("email"), QStringLiteral("user%1@mail.example").arg(i)); break;
        case ItemType::website:
            d.fields.set(QStringLiteral("url"), QStringLiteral("https://site%1.example.org/login").arg(i));
            d.fields.set(QStringLiteral("username"), QStringLiteral("user%1").arg(i));
            break;
        case ItemType::sshKey: d.fields.set(QStringLiteral("public_key"), QStringLiteral("ssh-ed25519 AAAAC3Nza%1").arg(i)); break;
        case ItemType::apiToken: d.fields.set(QStringLiteral("service"), QStringLiteral("Service %1").arg(i % 90)); break;
        case ItemType::cryptoWallet:
            d.fields.set(QStringLiteral("network"), QStringLiteral("Bitcoin"));
            d.fields.set(QStringLiteral("address"), QStringLiteral("bc1q%1xyz").arg(i, 10, 16, QLatin1Char('0')));
            break;
        case ItemType::secureNote: d.fields.set(QStringLiteral("body"), QStringLiteral("note %1").arg(i)); break;
        }
        d.fields.set(QStringLiteral("password"), QStringLiteral("pw-%1").arg(i));
        if (i % 5 == 0)
            d.fields.set(QStringLiteral("group"), (i % 3 ? QStringLiteral("Team %1") : QStringLiteral("team %1")).arg((i / 5) % 20));
        const QString id = QStringLiteral("%1-4b2a-4c1d-9e8f-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i * 31, 12, 16, QLatin1Char('0'));
        vault.put(id, std::move(d), i % 50 == 7);
    }
}

template <typename F>
double medianMs(int runs, F f)
{
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
        const auto start = SteadyClock::now();
        f(r);
        t.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool keystrokesOnly = app.arguments().contains(QStringLiteral("--keystrokes-only"));
    const bool changesOnly = app.arguments().contains(QStringLiteral("--changes-only"));
    ThemeController theme(Scheduler::qt());
    theme.install(app);
    installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"en")));

    // Keystrokes as a user types and corrects a search: narrowing, widening, clearing.
    const QStringList typed = {QStringLiteral("r"), QStringLiteral("ro"), QStringLiteral("rou"), QStringLiteral("rout"),
                               QStringLiteral("route"), QStringLiteral("rout"), QStringLiteral("rou"), QStringLiteral("ro"),
                               QStringLiteral("r"), QString(), QStringLiteral("e"), QString()};

    std::printf("%-7s %13s %17s %9s %14s %16s %22s %9s %10s %11s %15s\n", "items", "keystroke ms", "+ view layout ms", "ns/item",
                "all rows ms", "notification ms", "of which model lists", "save ms", "trash ms", "restore ms", "page scroll ms");
    for (int n : keystrokesOnly || changesOnly ? std::vector<int>{50000} : std::vector<int>{10000, 50000}) {
        MemoryPreferences prefs;
        SecureStore secure(std::make_unique<NoSecrets>());
        auto *vault = new MemoryVault(prefs, secure, QStringLiteral("corvane-bench-list.json"));
        fill(*vault, n);
        ScreenHost host(Scheduler::qt());
        vault->setParent(&host);
        AppScope::install(&host, vault);
        host.resize(1280, 820);
        auto *screen = new VaultScreen(&host);
        host.pages().setRoot(screen);
        host.show();
        QCoreApplication::processEvents();
        VaultListView *list = screen->list();
        QLineEdit *search = screen->searchField();

        // The search alone: filter, split, group and the item model's update.
        const double keystroke = changesOnly ? 0 : medianMs(int(typed.size()) * 3, [&](int r) { search->setText(typed[r % typed.size()]); });
        if (keystrokesOnly) {
            const double again = medianMs(int(typed.size()) * 200, [&](int r) { search->setText(typed[r % typed.size()]); });
            std::printf("%-7d %13.2f\n", n, again);
            return 0;
        }
        // The same with the view's layout of every row, as the next frame does.
        const double withLayout = medianMs(int(typed.size()) * 3, [&](int r) {
            search->setText(typed[r % typed.size()]);
            list->doItemsLayout();
        });
        // The widest keystroke: from a text that matches nothing back to every row.
        const double widest = medianMs(11, [&](int r) {
            search->setText(r % 2 ? QString() : QStringLiteral("zzz"));
            list->doItemsLayout();
        });
        search->clear();
        list->doItemsLayout();
        const double lists = medianMs(5, [&](int) {
            const auto live = vault->visibleItems();
            const auto trash = vault->trashedItems();
        });
        const double notification = medianMs(5, [&](int) {
            vault->changedNow();
            list->doItemsLayout();
        });
        // One item changed, as the model tells after a save, a trash or a restore: the list
        // brought up to date and laid out as the next frame does. A save renames the item, so
        // that it moves in the order; the items are spread over the list.
        std::vector<QString> ids;
        for (int i = 1; ids.size() < 31; i += n / 31)
            if (i % 50 != 7)
                ids.push_back(QStringLiteral("%1-4b2a-4c1d-9e8f-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i * 31, 12, 16, QLatin1Char('0')));
        const auto change = [&](int r, bool trashed, bool rename) {
            const QString &id = ids[std::size_t(r) % ids.size()];
            ItemData item = vault->items().value(id);
            if (rename)
                item.name = QStringLiteral("%1 renamed %2").arg(QString::fromLatin1(r % 2 ? "alpha" : "Wiki")).arg(r);
            vault->put(id, std::move(item), trashed);
            return id;
        };
        const auto timedChange = [&](bool trashed, bool rename) {
            std::vector<double> t;
            for (int r = 0; r < int(ids.size()); ++r) {
                const QString id = change(r, trashed, rename);
                const auto start = SteadyClock::now();
                vault->itemChangedNow(id);
                list->doItemsLayout();
                t.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
            }
            std::sort(t.begin(), t.end());
            return t[t.size() / 2];
        };
        if (changesOnly) {
            for (int round = 0; round < 20; ++round) {
                const double a = timedChange(false, true);
                const double b = timedChange(true, false);
                const double c = timedChange(false, false);
                if (round == 19)
                    std::printf("%-7d %9.2f %10.2f %11.2f\n", n, a, b, c);
            }
            return 0;
        }
        const double saved = timedChange(false, true);
        const double trashed = timedChange(true, false);
        const double restored = timedChange(false, false);

        QScrollBar *bar = list->verticalScrollBar();
        // Every row is laid out: the scroll range covers them all.
        if (bar->maximum() < (n / 2) * VaultListModel::kItemHeight)
            std::fprintf(stderr, "bench_vault_list: the view did not lay out its rows (%d)\n", bar->maximum());
        bar->setValue(0);
        list->viewport()->repaint();
        const double scroll = medianMs(60, [&](int) {
            bar->setValue(bar->value() + bar->pageStep());
            list->viewport()->repaint();
        });
        std::printf("%-7d %13.2f %17.2f %9.0f %14.2f %16.2f %22.2f %9.2f %10.2f %11.2f %15.2f\n", n, keystroke, withLayout,
                    withLayout * 1e6 / n, widest, notification, lists, saved, trashed, restored, scroll);
        host.pages().setRoot(nullptr);
        QCoreApplication::processEvents();
    }
    return 0;
}
