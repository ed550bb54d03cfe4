// The strength gauge, the category badge, the QR view and the brand mark.
#include "ui_test_support.h"

#include "ui/widgets/item_presentation.h"
#include "ui/theme/icons.h"
#include "ui/widgets/brand_mark.h"
#include "ui/widgets/category_badge.h"
#include "ui/widgets/qr_view.h"
#include "ui/widgets/strength_gauge.h"

#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::render;
using testing::ui;

// ---- QR view ----

// Decodes the QR code in `image` with zbarimg, as a phone camera would read the screen.
QByteArray decodeWithZbar(const QImage &image)
{
    // An empty result means zbarimg is not on the PATH; ADD_FAILURE does not stop the test, and
    // the empty return also makes the caller's comparison fail.
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty()) {
        ADD_FAILURE() << "zbarimg not found (Debian package zbar-tools; scripts/setup installs it)";
        return {};
    }
    // The temporary directory and the PNG inside it are removed when the function returns, which
    // is after zbarimg has finished reading the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    image.save(path);
    QProcess p;
    // --raw prints only the decoded payload without a symbology prefix, and -Sbinary asks for the
    // bytes without character-set conversion, so the output can be compared with the text's UTF-8
    // bytes.
    p.start(zbar, {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sbinary"), path});
    // Waits up to 20 seconds; on a timeout, whatever output was produced so far is returned and
    // compared.
    p.waitForFinished(20000);
    QByteArray out = p.readAllStandardOutput();
    // zbarimg ends its output with one newline; dropping it keeps the comparison byte-exact.
    if (out.endsWith('\n'))
        out.chop(1);
    return out;
}

TEST(QrView, RenderedCodeDecodesBackToItsText)
{
    auto &env = ui();
    // The cases cover a URI with a query string, a long URI with percent escapes, and non-ASCII
    // text that needs multi-byte UTF-8.
    const QString cases[] = {
        QStringLiteral("otpauth://totp/Corvane:ana@example.com?secret=JBFHX9CSUMMI2IFV&issuer=Corvane"),
        QStringLiteral("corvane://recover?email=zo%C3%AB%40example.com&kit=ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789-ABCD-EFGH-JKMN-PQRS-TVWX"),
        QStringLiteral("Zoë · 東京 · ș"),
    };
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        env.use(b);
        for (const QString &text : cases) {
            SCOPED_TRACE(text.toStdString());
            // On the page background of the theme, as the screens show it.
            QWidget page;
            page.setAutoFillBackground(true);
            // The page is 16 pixels wider than the 168-pixel code on each side, matching the move
            // below, so the code is surrounded by page background.
            page.resize(168 + 32, 168 + 32);
            // The page owns the view as its child, so each loop iteration deletes it together with
            // the page.
            auto *qr = new QrView(text, 168, &page);
            qr->move(16, 16);
            // Stops here if encoding failed, since decoding an empty square would only report a
            // confusing mismatch.
            ASSERT_TRUE(qr->valid());
            EXPECT_EQ(decodeWithZbar(render(page)), text.toUtf8());
        }
    }
    // ui() hands back a shared environment, so light is restored for the tests that follow.
    env.use(Brightness::light);
}

TEST(QrView, ModulesFillTheInnerSquareWithOverlappingCells)
{
    const QrMatrix m = encodeQr("HELLO");
    ASSERT_EQ(m.size, 21); // version 1
    // The module size: 144 is the inner square when kMargin is 12, so each module is 144/21, about
    // 6.857 pixels.
    const qreal c = 144.0 / 21;
    const std::vector<QRectF> rects = qrModuleRects(m, 168 - 2 * QrView::kMargin);
    std::size_t dark = 0;
    for (bool d : m.modules)
        dark += d;
    // One rectangle per dark module, with no merging of neighbours.
    ASSERT_EQ(rects.size(), dark);
    // The top-left finder pattern's corner module is dark and starts at the origin.
    EXPECT_EQ(rects.front(), QRectF(0, 0, c + 0.5, c + 0.5));
    for (const QRectF &r : rects) {
        // Each cell is half a pixel wider than the module, so neighbours overlap; the bound lets
        // the last column reach 144.5.
        EXPECT_DOUBLE_EQ(r.width(), c + 0.5);
        EXPECT_LE(r.right(), 144 + 0.5 + 1e-9);
    }

    // The drawn modules are 0xFF0D1624 on white, inside the 12-pixel margin, in both themes.
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        ui().use(b);
        QrView view(QStringLiteral("HELLO"), 168);
        const QImage img = render(view);
        // (14, 14) lies inside the first finder module, which spans about 12 to 18.9.
        EXPECT_EQ(img.pixel(12 + 2, 12 + 2), kQrModuleColor);
        // x = 6 falls in the 12-pixel margin, at mid-height 84.
        EXPECT_EQ(img.pixel(6, 84), kQrBackground);
        // Shifting right by 24 leaves only the alpha byte of the ARGB pixel.
        EXPECT_EQ(img.pixel(0, 0) >> 24, 0u) << "rounded corner is left transparent";
    }
    ui().use(Brightness::light);
}

TEST(QrView, TextBeyondCapacityShowsAnEmptySquare)
{
    ui();
    // 4000 bytes exceeds QR capacity, so encodeQr throws; the view must absorb this and report
    // itself invalid.
    const QByteArray huge(4000, 'x');
    EXPECT_THROW(encodeQr(huge), QrEncodeException);
    QrView view(QString::fromLatin1(huge), 168);
    EXPECT_FALSE(view.valid());
    EXPECT_EQ(render(view).pixel(84, 84), kQrBackground);
}

// ---- brand mark ----

TEST(BrandMark, GeometryScalesFromTheGrid)
{
    const BrandMarkPaths at64 = brandMarkPaths(64);
    // At size 64 the shield spans x 10 to 54 and y 6 to 60; the keyhole head is a circle of radius
    // 7.2 centred at (32, 30).
    EXPECT_EQ(at64.shield.boundingRect(), QRectF(10, 6, 44, 54));
    EXPECT_EQ(at64.keyholeHead.boundingRect(), QRectF(32 - 7.2, 30 - 7.2, 14.4, 14.4));
    const QRectF stem = at64.keyholeStem.boundingRect();
    EXPECT_NEAR(stem.left(), 25.6, 1e-9);
    EXPECT_NEAR(stem.right(), 38.4, 1e-9);
    EXPECT_NEAR(stem.top(), 34.5, 1e-9);
    EXPECT_NEAR(stem.bottom(), 49, 1e-9);
    // The notches between the merlons are open; the merlons are filled.
    EXPECT_FALSE(at64.shield.contains(QPointF(23, 10)));
    EXPECT_TRUE(at64.shield.contains(QPointF(14, 10)));
    // The rounded lower corners cut the stem's corner point.
    EXPECT_FALSE(at64.keyholeStem.contains(QPointF(38.3, 48.9)));

    const BrandMarkPaths at96 = brandMarkPaths(96);
    // Size 96 scales every coordinate by 1.5: 10, 6, 44, 54 become 15, 9, 66, 81, and the stem
    // bottom 49 becomes 73.5.
    EXPECT_EQ(at96.shield.boundingRect(), QRectF(15, 9, 66, 81));
    EXPECT_NEAR(at96.keyholeStem.boundingRect().bottom(), 49 * 1.5, 1e-9);
}

TEST(BrandMark, DefaultColoursFollowTheTheme)
{
    auto &env = ui();
    BrandMark mark(64);
    // Explicit colours override the theme, so this mark must render the same in both brightnesses.
    BrandMark cover(64, QColor::fromRgba(0xFFF2EFE8), QColor::fromRgba(0xFFC8932F));
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        env.use(b);
        const CorvaneTokens &t = CorvaneTokens::of(b);
        const QImage img = render(mark);
        // The sample points reuse the geometry above: (14, 10) is a merlon and (23, 9) lies in a
        // notch.
        EXPECT_EQ(QColor(img.pixel(14, 10)), t.primary);   // a merlon
        EXPECT_EQ(QColor(img.pixel(32, 30)), t.gold);      // the keyhole head
        EXPECT_EQ(QColor(img.pixel(32, 45)), t.gold);      // the stem
        EXPECT_EQ(qAlpha(img.pixel(23, 9)), 0);            // a notch
        const QImage fixed = render(cover);
        EXPECT_EQ(fixed.pixel(14, 10), 0xFFF2EFE8);
        EXPECT_EQ(fixed.pixel(32, 30), 0xFFC8932F);
    }
    env.use(Brightness::light);
}

// ---- category badge ----

TEST(CategoryBadge, TintAndIconInTheTypeColour)
{
    auto &env = ui();
    // These two types share a colour role but must still differ by icon.
    EXPECT_EQ(categoryColorRole(ItemType::sshKey), categoryColorRole(ItemType::apiToken));
    EXPECT_NE(categoryIcon(ItemType::sshKey), categoryIcon(ItemType::apiToken));
    for (ItemType type : kAllItemTypes) {
        EXPECT_NE(categoryColorRole(type), &CorvaneTokens::categoryGreen);
        EXPECT_TRUE(hasIcon(categoryIcon(type))) << categoryIcon(type).toStdString();
    }
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        env.use(b);
        const QColor color = categoryColor(CorvaneTokens::of(b), ItemType::website);
        CategoryBadge badge(ItemType::website, 34);
        const QImage img = render(badge);
        // The tinted ground near a corner (inside the radius), the icon in the full colour.
        const QColor ground = QColor::fromRgba(img.pixel(8, 3));
        // A low alpha magnifies rounding when the pixel is unpremultiplied, hence the tolerance of
        // 4.
        EXPECT_NEAR(ground.red(), color.red(), 4); // unpremultiplied from a low alpha
        EXPECT_NEAR(ground.alphaF(), CategoryBadge::kTintOpacity, 0.01);
        bool fullColour = false;
        // Scans the central 18×18 area and stops at the first pixel exactly in the type's colour.
        for (int y = 8; y < 26 && !fullColour; ++y)
            for (int x = 8; x < 26 && !fullColour; ++x)
                fullColour = img.pixel(x, y) == color.rgba();
        EXPECT_TRUE(fullColour) << "the icon is drawn in the type's colour";
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << "corners are rounded";
    }
    env.use(Brightness::light);
}

// ---- strength gauge ----

TEST(StrengthGauge, SegmentsToneAndTexts)
{
    ui();
    struct Case {
        Strength level;
        int segments;
        Tone tone;
    };
    // Segments rise one per level from 0 to 5; the two lowest levels are danger, medium is
    // warning, and the rest are success.
    const Case cases[] = {
        {Strength::veryWeak, 0, Tone::danger}, {Strength::weak, 1, Tone::danger},   {Strength::medium, 2, Tone::warning},
        {Strength::good, 3, Tone::success},    {Strength::strong, 4, Tone::success}, {Strength::excellent, 5, Tone::success},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(strengthSegments(c.level), c.segments);
        EXPECT_EQ(strengthTone(c.level), c.tone);
    }
    // Halves round up: 2.5 gives 3 and 127.5 gives 128, while 40.49 gives 40.
    for (const auto &[bits, rounded] : {std::pair{0.0, 0}, {2.5, 3}, {40.49, 40}, {127.5, 128}})
        EXPECT_EQ(roundedBits(bits), rounded) << bits;

    // The empty password: no segment, "Very weak" in the muted tone, 0 bits.
    StrengthGauge gauge;
    auto labels = gauge.findChildren<QLabel *>();
    // The test relies on the first label holding the level and the second the bits text.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Very weak"));
    // The empty password shows muted, although veryWeak maps to danger in the table above.
    EXPECT_EQ(labels[0]->property("tone").toString(), QStringLiteral("muted"));
    EXPECT_EQ(labels[1]->text(), QStringLiteral("≈ 0 bits of entropy"));

    const QString strongest = QStringLiteral("x7#Qm!2vL9$pZr&4Tw@8Kc%6Nb^3Hj*5Gf");
    gauge.setPassword(strongest);
    const EntropyEstimate e = estimateEntropy(strongest);
    ASSERT_EQ(e.strength, Strength::excellent);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Excellent"));
    EXPECT_EQ(labels[0]->property("tone").toString(), QStringLiteral("success"));
    // The bits text uses the same rounding as roundedBits.
    EXPECT_EQ(labels[1]->text(), QStringLiteral("≈ %1 bits of entropy").arg(roundedBits(e.bits)));
    // A change of language re-reads the texts.
    installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"nb")));
    const QString norwegian = AppLocalizations::of(&gauge).strengthExcellent();
    installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"en")));
    EXPECT_NE(norwegian, QStringLiteral("Excellent"));
    // Switching back and forth checks that the gauge relabels on every change, not only the first.
    installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"nb")));
    EXPECT_EQ(labels[0]->text(), norwegian);
    installAppLocalizations(lookupAppLocalizations(AppLocale::fromTag(u"en")));
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Excellent"));

    gauge.resize(300, 40);
    const QImage img = render(gauge);
    // (290, 2) is near the right end of the bar, inside the fifth segment; light tokens apply
    // because the earlier tests restore light.
    EXPECT_EQ(QColor(img.pixel(290, 2)), CorvaneTokens::light().success) << "the fifth segment is filled";
}

} // namespace
} // namespace corvane
