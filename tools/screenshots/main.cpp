// Renders every sample of the gallery in the light and the dark theme into PNG files:
//   corvane_screenshots <output folder>
// Runs on the offscreen platform; nothing is shown on a screen.
#include "l10n/current_localizations.h"
#include "platform/clock.h"
#include "screenshots/gallery.h"
#include "ui/theme/corvane_theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>
#include <memory>

using namespace corvane;

namespace {

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No sample asks the release feed: the root's start-up update check stays quiet.
    qputenv("CORVANE_TEST_HARNESS", "1");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    QDir().mkpath(out);

    ThemeController theme(Scheduler::qt());
    theme.install(app);
    installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"en")));

    int written = 0;
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        theme.setBrightness(b, false);
        const char *suffix = b == Brightness::dark ? "dark" : "light";
        for (const screenshots::Sample &s : screenshots::gallery()) {
            // English unless the sample names another language or asks for one while it is built.
            loadAppLocalizations(AppLocale::fromTag(u"en"));
            if (!s.language.isEmpty())
                loadAppLocalizations(AppLocale::fromTag(s.language));
            std::unique_ptr<QWidget> w(s.build());
            w->show();
            QApplication::setActiveWindow(w.get());
            if (s.prepare)
                s.prepare(w.get());
            settle(300); // animations (sheet slide) run to their end
            const QString path = QStringLiteral("%1/%2-%3.png").arg(out, s.name, QLatin1String(suffix));
            if (!w->grab().save(path)) {
                std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
                return 1;
            }
            ++written;
            w.reset();
            loadAppLocalizations(AppLocale::fromTag(u"en"));
        }
    }
    std::printf("screenshots: %d images in %s\n", written, qPrintable(QDir(out).absolutePath()));
    return 0;
}
