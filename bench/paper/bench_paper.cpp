// Paper vaults of 100, 1000 and 5000 items (every type, a few long notes), laid out and
// written as the export does it, on the worker. Goal: at most 3 s for 1000 items, so the
// document is ready while the user still looks at the "with a kit?" answer; growth about
// linear. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise: it needs no
// display.
#include "core/export/paper_vault.h"
#include "l10n/generated/app_localizations.h"

#include "core/base/task.h"
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <optional>

using namespace corvane;
using SteadyClock = std::chrono::steady_clock;

namespace {

std::vector<ItemData> makeItems(int n)
{
    std::vector<ItemData> items;
    items.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        ItemData d;
        d.type = ItemType(i % 7);
        d.name = QStringLiteral("Item %1").arg(i);
        d.fields.set(QStringLiteral("username"), QStringLiteral("user%1@example.com").arg(i));
        d.fields.set(QStringLiteral("url"), QStringLiteral("https://site%1.example.org/login").arg(i));
        d.fields.set(QStringLiteral("password"), QStringLiteral("Secret-%1-xQ9!long-enough-to-wrap-%1").arg(i));
        if (i % 50 == 6) {
            QStringList lines;
            for (int k = 0; k < 40; ++k)
                lines << QStringLiteral("line %1 of a long note").arg(k);
            d.fields.set(QStringLiteral("body"), lines.join(QLatin1Char('\n')));
        }
        items.push_back(std::move(d));
    }
    return items;
}

struct Outcome {
    bool done = false;
    std::size_t bytes = 0;
};

QCoro::Task<void> build(std::vector<ItemData> items, PaperTexts texts, Outcome *out)
{
    SecretBytes pdf = co_await buildPaperVaultPdf(QStringLiteral("ann@example.org"), std::move(items),
                                                  QStringLiteral("ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789-ABCD-EFGH-JKMN-PQRS-TVW0"),
                                                  std::move(texts));
    out->bytes = pdf.size();
    out->done = true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const auto en = lookupAppLocalizations(AppLocale::fromTag(u"en"));
    const PaperTexts texts = paperTexts(*en);
    std::printf("%-8s %10s %12s %10s\n", "items", "ms", "us per item", "KiB");
    bool met = true;
    for (int n : {100, 1000, 5000}) {
        Outcome out;
        const auto start = SteadyClock::now();
        auto task = build(makeItems(n), texts, &out);
        while (!out.done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        std::printf("%-8d %10.0f %12.0f %10zu\n", n, ms, ms * 1000 / n, out.bytes / 1024);
        if (n == 1000 && ms > 3000)
            met = false;
    }
    std::printf("goal (1000 items within 3 s): %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
