// Draws the Windows program's icon: the brand mark on a transparent 256 x 256 image at 32 bits
// per pixel, written with Qt's ICO writer. The host build runs it; the icon is never committed.
//   corvane_host_icon <output.ico>

#include "ui/theme/corvane_theme.h"
#include "ui/widgets/brand_mark.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: corvane_host_icon <output.ico>\n", stderr);
        return 2;
    }
    // Painting shapes into an image needs no display, so no GUI application: the ICO writer is
    // a plug-in, found through the core application.
    QCoreApplication app(argc, argv);

    constexpr int kSize = 256;
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The light theme's colours: the navy shield and its gold keyhole read on light and dark
        // taskbars alike.
        const corvane::CorvaneTokens &tokens = corvane::CorvaneTokens::light();
        corvane::paintBrandMark(painter, kSize, tokens.primary, tokens.gold);
    }

    QImageWriter writer(QString::fromLocal8Bit(argv[1]), "ico");
    if (!writer.write(image)) {
        std::fprintf(stderr, "corvane_host_icon: cannot write %s: %s\n", argv[1],
                     qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
