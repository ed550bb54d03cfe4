// Colour sets, text styles, the theme's control shapes and the theme switch.
#include "ui_test_support.h"

#include "support/fake_color_scheme.h"

#include "ui/framework/text_field.h"
#include "ui/theme/fonts.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::render;
using testing::ui;

// Pairs a trace name with a pointer to a member of CorvaneTokens, applied with .*, and the
// expected ARGB values in the light and dark sets.
struct RoleCase {
    const char *name;
    ColorRole role;
    QRgb light;
    QRgb dark;
};

// Each role is read from both sets through its member pointer and compared with QColor::fromRgba
// of the literal, alpha included.
TEST(Tokens, BothSetsHoldTheirRolesInOrder)
{
    const RoleCase cases[] = {
        {"background", &CorvaneTokens::background, 0xFFEDF0F3, 0xFF0A1018},
        {"surface", &CorvaneTokens::surface, 0xFFFFFFFF, 0xFF111925},
        {"surfaceMuted", &CorvaneTokens::surfaceMuted, 0xFFE3E8EE, 0xFF182231},
        {"border", &CorvaneTokens::border, 0xFFCCD4DE, 0xFF243044},
        {"text", &CorvaneTokens::text, 0xFF0D1624, 0xFFE4EAF2},
        {"textMuted", &CorvaneTokens::textMuted, 0xFF556174, 0xFF8E9BB0},
        {"primary", &CorvaneTokens::primary, 0xFF1D3A60, 0xFF93B7E6},
        {"onPrimary", &CorvaneTokens::onPrimary, 0xFFFFFFFF, 0xFF0A1627},
        {"primarySoft", &CorvaneTokens::primarySoft, 0xFFDCE6F3, 0xFF1A2B44},
        {"goldDeep", &CorvaneTokens::goldDeep, 0xFF8F6112, 0xFFE2B458},
        {"gold", &CorvaneTokens::gold, 0xFFC8932F, 0xFFE2B458},
        {"success", &CorvaneTokens::success, 0xFF17794F, 0xFF4CC38A},
        {"warning", &CorvaneTokens::warning, 0xFFA8540A, 0xFFF0A146},
        {"danger", &CorvaneTokens::danger, 0xFFB8322A, 0xFFF2786D},
        {"successSoft", &CorvaneTokens::successSoft, 0xFFDDF0E6, 0xFF12301F},
        {"warningSoft", &CorvaneTokens::warningSoft, 0xFFF8EADB, 0xFF372712},
        {"dangerSoft", &CorvaneTokens::dangerSoft, 0xFFF8E3E1, 0xFF3A1C1C},
        {"categoryTeal", &CorvaneTokens::categoryTeal, 0xFF0B7066, 0xFF3CCFBC},
        {"categoryIndigo", &CorvaneTokens::categoryIndigo, 0xFF4B45D6, 0xFFA9B2FF},
        {"categoryBlue", &CorvaneTokens::categoryBlue, 0xFF1F63D6, 0xFF82B2FF},
        {"categoryViolet", &CorvaneTokens::categoryViolet, 0xFF7340D8, 0xFFC3AEFF},
        {"categoryMagenta", &CorvaneTokens::categoryMagenta, 0xFFB41E5E, 0xFFF58BB8},
        {"categoryGreen", &CorvaneTokens::categoryGreen, 0xFF4A7A10, 0xFFA7DB55},
        {"categorySlate", &CorvaneTokens::categorySlate, 0xFF4A5668, 0xFFC2CCDA},
    };
    // 24 roles and nothing else in the record: a role added or lost changes its size.
    static_assert(sizeof(CorvaneTokens) == 24 * sizeof(QColor));
    for (const RoleCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CorvaneTokens::light().*c.role, QColor::fromRgba(c.light));
        EXPECT_EQ(CorvaneTokens::dark().*c.role, QColor::fromRgba(c.dark));
    }
}

TEST(Theme, BrightnessPicksTheSetAndThePageBackground)
{
    // Builds a theme for each brightness, to compare which token set and palette each one takes.
    const CorvaneTheme light = buildCorvaneTheme(Brightness::light);
    const CorvaneTheme dark = buildCorvaneTheme(Brightness::dark);
    // Compares addresses: each theme points at the shared token set, not a copy of it.
    EXPECT_EQ(light.tokens, &CorvaneTokens::light());
    EXPECT_EQ(dark.tokens, &CorvaneTokens::dark());
    // The Window colour equals the background role listed for each set in the table above.
    EXPECT_EQ(light.palette.color(QPalette::Window), QColor(0xED, 0xF0, 0xF3));
    EXPECT_EQ(dark.palette.color(QPalette::Window), QColor(0x0A, 0x10, 0x18));
    // In light, onDanger is plain white; in dark it is a fixed colour of its own.
    EXPECT_EQ(light.components.onDanger, QColor(Qt::white));
    EXPECT_EQ(dark.components.onDanger, QColor::fromRgba(0xFF1A0505));
    // Message backgrounds come from different roles: text in light, surfaceMuted in dark.
    EXPECT_EQ(light.components.messageBackground, CorvaneTokens::light().text);
    EXPECT_EQ(dark.components.messageBackground, CorvaneTokens::dark().surfaceMuted);
}

TEST(Theme, ModeResolvesToABrightness)
{
    // A forced mode ignores the system flag; system mode turns the flag into dark or light.
    EXPECT_EQ(resolveBrightness(AppThemeMode::light, true), Brightness::light);
    EXPECT_EQ(resolveBrightness(AppThemeMode::dark, false), Brightness::dark);
    EXPECT_EQ(resolveBrightness(AppThemeMode::system, true), Brightness::dark);
    EXPECT_EQ(resolveBrightness(AppThemeMode::system, false), Brightness::light);
}

TEST(TextStyles, SecretOtpAndCaptionMetrics)
{
    // ui() sets up the application environment in which the fonts below resolve.
    ui();
    const CorvaneTokens &t = CorvaneTokens::light();
    // Spacing is 0.02 times the size: 20 gives 0.4, 30 gives 0.6 and 16 gives 0.32. Line height is
    // the size times 24/17, so 17 would give 24.
    for (const auto &[size, spacing] : {std::pair{20.0, 0.4}, {30.0, 0.6}, {16.0, 0.32}}) {
        const TextStyle s = secretStyle(t, size);
        EXPECT_DOUBLE_EQ(s.letterSpacing, spacing);
        EXPECT_DOUBLE_EQ(s.lineHeightPx(), size * 24.0 / 17.0);
        const QFont f = s.font();
        EXPECT_EQ(f.letterSpacingType(), QFont::AbsoluteSpacing);
        EXPECT_NEAR(f.letterSpacing(), spacing, 1.0 / 128); // Qt's 1/64 px resolution
        EXPECT_EQ(f.weight(), 500);
        // The style name shows that the real Medium face was found, not a weight faked from
        // another face.
        EXPECT_EQ(QFontInfo(f).styleName(), QStringLiteral("Medium"));
    }
    const TextStyle otp = otpStyle(t);
    EXPECT_EQ(otp.size, 32);
    EXPECT_EQ(otp.weight, 600);
    // At size 32, a 36-pixel line is 1.125 times the size.
    EXPECT_DOUBLE_EQ(otp.lineHeightPx(), 36.0);
    EXPECT_EQ(QFontInfo(otp.font()).styleName(), QStringLiteral("SemiBold"));
    // Tabular: every digit has the same advance.
    const QFontMetricsF fm(otp.font());
    // 1 is narrow and 8 wide in proportional figures, so equal advances for six of each mean
    // tabular digits.
    EXPECT_DOUBLE_EQ(fm.horizontalAdvance(QStringLiteral("111111")), fm.horizontalAdvance(QStringLiteral("888888")));

    const TextStyle caps = labelSmallCaps(t);
    EXPECT_EQ(caps.family, kFamilyBody);
    EXPECT_EQ(caps.size, 11);
    EXPECT_EQ(caps.weight, 700);
    // 0.88 is 0.08 times the size of 11.
    EXPECT_DOUBLE_EQ(caps.letterSpacing, 0.88);
    EXPECT_DOUBLE_EQ(caps.lineHeightPx(), 14.0);
    EXPECT_EQ(caps.color, t.textMuted);
    EXPECT_EQ(QFontInfo(caps.font()).styleName(), QStringLiteral("Bold"));
}

// Uses the dark theme. width is the Archivo width-axis value, set only on Archivo styles and empty
// for body styles.
TEST(TextStyles, ThemeTextScale)
{
    const CorvaneTheme th = buildCorvaneTheme(Brightness::dark);
    struct Case {
        const char *name;
        const TextStyle &style;
        QString family;
        qreal size;
        int weight;
        std::optional<int> width;
    };
    const Case cases[] = {
        {"displayLarge", th.text.displayLarge, kFamilyArchivo, 34, 800, 125},
        {"headlineMedium", th.text.headlineMedium, kFamilyArchivo, 26, 700, 112},
        {"titleLarge", th.text.titleLarge, kFamilyArchivo, 20, 600, 100},
        {"titleMedium", th.text.titleMedium, kFamilyBody, 16, 700, {}},
        {"bodyLarge", th.text.bodyLarge, kFamilyBody, 16, 400, {}},
        {"bodyMedium", th.text.bodyMedium, kFamilyBody, 14, 400, {}},
        {"bodySmall", th.text.bodySmall, kFamilyBody, 13, 400, {}},
        {"labelLarge", th.text.labelLarge, kFamilyBody, 14, 600, {}},
        {"labelSmall", th.text.labelSmall, kFamilyBody, 11, 700, {}},
        {"topBarTitle", th.components.topBarTitle, kFamilyArchivo, 20, 700, 112},
        {"dialogTitle", th.components.dialogTitle, kFamilyArchivo, 20, 650, 104},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.style.family, c.family);
        EXPECT_EQ(c.style.size, c.size);
        EXPECT_EQ(c.style.weight, c.weight);
        EXPECT_EQ(c.style.width, c.width);
    }
    // displayLarge sets 34-pixel text on a 40-pixel line with slightly negative spacing.
    EXPECT_DOUBLE_EQ(th.text.displayLarge.letterSpacing, -0.4);
    EXPECT_DOUBLE_EQ(th.text.displayLarge.lineHeightPx(), 40.0);
    // th is dark, so bodySmall takes the dark set's muted text colour.
    EXPECT_EQ(th.text.bodySmall.color, CorvaneTokens::dark().textMuted);
    // A 15-pixel body at 1.45 gives a 21.75-pixel line.
    EXPECT_DOUBLE_EQ(th.components.dialogBody.lineHeightPx(), 15 * 1.45);
}

TEST(Fonts, EveryInstanceTheThemeUsesIsShippedAndReallyDiffers)
{
    ui();
    // registerShippedFonts returns how many fonts it registered; fewer than 10 means the font
    // assets are missing from the build.
    ASSERT_GE(registerShippedFonts(), 10) << "run scripts/fetch-assets and rebuild";
    // Measures a fixed word, so wider or heavier faces give larger advances.
    const auto advance = [](const TextStyle &s) { return QFontMetricsF(s.font()).horizontalAdvance(QStringLiteral("Hamburgefonstiv")); };
    // Archivo by its own instance family; a missing instance would fall back to another face.
    for (const auto &[width, weight] : {std::pair{125, 800}, {112, 700}, {104, 650}, {100, 600}}) {
        const QFont f = archivo(20, weight, width).font();
        EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("Archivo wdth%1 wght%2").arg(width).arg(weight));
    }
    // Wider instances set wider text; heavier ones too: no synthetic scaling stands in.
    EXPECT_GT(advance(archivo(20, 800, 125)), advance(archivo(20, 700, 112)) * 1.1);
    EXPECT_GT(advance(archivo(20, 700, 112)), advance(archivo(20, 600, 100)) * 1.1);
    TextStyle body;
    body.family = kFamilyBody;
    body.size = 20;
    // Within the body family, a heavier weight sets the same text wider.
    EXPECT_LT(advance(body), advance(body.withWeight(600)));
    EXPECT_LT(advance(body.withWeight(600)), advance(body.withWeight(700)));
    // All three weights stay in the body family rather than falling back to another family.
    for (int w : {400, 600, 700})
        EXPECT_EQ(QFontInfo(body.withWeight(w).font()).family(), kFamilyBody);
    // An axis point that no instance stands for takes the nearest one.
    EXPECT_EQ(archivoInstanceFamily(124, 790), QStringLiteral("Archivo wdth125 wght800"));
}

// Done in both brightnesses. An idle field has a one-pixel border: column 0 is border, column 1
// surface, and the right edge is border too. A focused field has a two-pixel gold outline: columns
// 0 and 1 are gold, and column 2 is surface.
TEST(Theme, FocusedFieldHasAGoldOutlineOfTwoIdleOneOfBorder)
{
    auto &env = ui();
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        env.use(b);
        const CorvaneTokens &t = CorvaneTokens::of(b);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *field = new QLineEdit(&window);
        auto *other = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        window.resize(300, 160);
        window.show();
        window.activateWindow();
        // Makes the window active so setFocus really gives focus; the ASSERT below depends on it.
        QApplication::setActiveWindow(&window);

        other->setFocus();
        QImage idle = render(*field);
        // Every pixel check samples the middle row of the rendered field.
        const int y = idle.height() / 2;
        EXPECT_EQ(QColor(idle.pixel(0, y)), t.border);
        EXPECT_EQ(QColor(idle.pixel(1, y)), t.surface);
        EXPECT_EQ(QColor(idle.pixel(idle.width() - 1, y)), t.border);

        field->setFocus();
        ASSERT_TRUE(field->hasFocus());
        QImage focused = render(*field);
        EXPECT_EQ(QColor(focused.pixel(0, y)), t.gold);
        EXPECT_EQ(QColor(focused.pixel(1, y)), t.gold);
        EXPECT_EQ(QColor(focused.pixel(2, y)), t.surface);
    }
    // Restores light for the tests that follow.
    env.use(Brightness::light);
}

// Fields type in the body font at 16 unless they set their own: the style sheet must not
// override a code field's 22 or a password field's 15 (it once did, through a font-size rule).
TEST(Theme, FieldsKeepTheirOwnFontUnderTheStyleSheet)
{
    auto &env = ui();
    // The tokens in force supply the otp and secret styles built below.
    const CorvaneTokens &t = env.theme.tokens();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *plain = new QLineEdit(&window);
    // A labelled TextField must still type at the default 16.
    auto *labelled = new TextField(QStringLiteral("Email address"), &window);
    auto *code = new TextField(&window);
    TextStyle otp = otpStyle(t);
    // The otp style is used at 22 so that the size differs from the default.
    otp.size = 22;
    code->setFont(otp.font());
    auto *password = new TextField(&window);
    password->setFont(secretStyle(t, 15).font());
    for (QWidget *w : {static_cast<QWidget *>(plain), static_cast<QWidget *>(labelled), static_cast<QWidget *>(code),
                       static_cast<QWidget *>(password)})
        layout->addWidget(w);
    window.show();
    window.ensurePolished();
    // Polishing every child applies the style sheet before any font is read.
    for (QWidget *w : window.findChildren<QWidget *>())
        w->ensurePolished();
    EXPECT_EQ(QFontInfo(plain->font()).pixelSize(), 16);
    EXPECT_EQ(QFontInfo(labelled->font()).pixelSize(), 16);
    EXPECT_EQ(QFontInfo(code->font()).pixelSize(), 22);
    EXPECT_EQ(QFontInfo(password->font()).pixelSize(), 15);
    // The family is kept as well as the size.
    EXPECT_EQ(code->font().family(), otp.font().family());
}

TEST(Theme, ButtonsShowTheFocusRingOnlyForKeyboardFocus)
{
    ui();
    const CorvaneTokens &t = CorvaneTokens::light();
    // The focus reaches the button by click in one pass and by Tab in the other.
    for (const bool byKeyboard : {false, true}) {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *field = new QLineEdit(&window);
        auto *button = new QPushButton(QStringLiteral("Unlock"), &window);
        layout->addWidget(field);
        layout->addWidget(button);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
        // Tab from the field gives the button keyboard focus.
        if (byKeyboard)
            QTest::keyClick(field, Qt::Key_Tab);
        else
            QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(button->hasFocus());
        const QImage img = render(*button);
        // The pixel at x 1 is gold when focus came by keyboard and primary when it came by click.
        const QColor edge(img.pixel(1, img.height() / 2));
        EXPECT_EQ(edge, byKeyboard ? t.gold : t.primary) << (byKeyboard ? "keyboard" : "click");
    }
}

TEST(Theme, SwitchSwapsTheWholeSetAtTheMidpoint)
{
    // Pure rule: no blended colours, old set below one half, new one from one half on.
    const auto &L = CorvaneTokens::light();
    const auto &D = CorvaneTokens::dark();
    // 0.49 still gives the light set and 0.5 switches to dark; nothing in between is blended.
    for (const auto &[progress, expectDark] : {std::pair{0.0, false}, {0.49, false}, {0.5, true}, {1.0, true}})
        EXPECT_EQ(&tokensDuringBlend(L, D, progress), expectDark ? &D : &L) << progress;

    auto &env = ui();
    env.use(Brightness::light);
    // Counts tokensChanged, to show that only one signal is sent, at the swap.
    QSignalSpy changed(&env.theme, &ThemeController::tokensChanged);
    env.theme.setBrightness(Brightness::dark);
    EXPECT_TRUE(env.theme.transitioning());
    // At 99 ms the light set and palette are still in force; the extra 1 ms makes the swap happen
    // at exactly 100 ms.
    env.scheduler.advance(std::chrono::milliseconds(99));
    EXPECT_EQ(&env.theme.tokens(), &L);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), L.background);
    EXPECT_EQ(changed.count(), 0);
    env.scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(&env.theme.tokens(), &D);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), D.background);
    // The application style sheet is regenerated with the dark set's gold.
    EXPECT_TRUE(qApp->styleSheet().contains(D.gold.name()));
    EXPECT_EQ(changed.count(), 1);

    // Switching back before the midpoint keeps the set in force and announces nothing.
    env.theme.setBrightness(Brightness::light);
    env.scheduler.advance(std::chrono::milliseconds(50));
    env.theme.setBrightness(Brightness::dark);
    env.scheduler.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(&env.theme.tokens(), &D);
    EXPECT_EQ(changed.count(), 1);
    // Restores light for the tests that follow.
    env.use(Brightness::light);
}

// The setting "system" follows the desktop while the application runs: a change of the
// desktop's preference switches the theme as a chosen change does (new colours from the
// midpoint of the transition); a forced light or dark ignores it; a desktop that does not
// know leaves the palette's guess.
TEST(Theme, SystemModeFollowsTheDesktopWhileRunning)
{
    auto &env = ui();
    const auto &L = CorvaneTokens::light();
    const auto &D = CorvaneTokens::dark();
    // A controller of its own on the shared scheduler, so the fake desktop cannot disturb the
    // shared controller.
    ThemeController theme(env.scheduler, Brightness::light);
    testing::FakeColorScheme desktop;
    theme.setSystemSource(&desktop);
    theme.setMode(AppThemeMode::system, false);
    // The fake desktop has reported nothing yet, so the brightness follows systemPrefersDark.
    EXPECT_EQ(theme.brightness(), systemPrefersDark() ? Brightness::dark : Brightness::light) << "unknown: the palette's guess";

    desktop.set(ColorScheme::light);
    // 200 ms lets any transition that was started finish.
    env.scheduler.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(&theme.tokens(), &L);
    desktop.set(ColorScheme::dark);
    EXPECT_TRUE(theme.transitioning());
    // A desktop change swaps at the same 100 ms as a chosen change.
    env.scheduler.advance(std::chrono::milliseconds(99));
    EXPECT_EQ(&theme.tokens(), &L);
    env.scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(&theme.tokens(), &D);

    // A forced choice ignores the desktop; going back to system picks its preference up.
    theme.setMode(AppThemeMode::light, false);
    desktop.set(ColorScheme::light);
    desktop.set(ColorScheme::dark);
    env.scheduler.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(&theme.tokens(), &L);
    // Returning to system adopts the desktop's dark; the tokens are dark right after the call,
    // with no time advanced.
    theme.setMode(AppThemeMode::system, false);
    EXPECT_EQ(&theme.tokens(), &D);
    desktop.set(ColorScheme::light);
    env.scheduler.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(&theme.tokens(), &L);
    // Detached before the fake desktop, declared after theme, is destroyed ahead of it.
    theme.setSystemSource(nullptr);
}

TEST(Theme, TokensComeFromTheNearestController)
{
    ui();
    QWidget orphan;
    // A widget with no controller of its own gets the application's tokens.
    EXPECT_EQ(&CorvaneContext::tokens(&orphan), &ui().theme.tokens());
    ThemeController local(ui().scheduler, Brightness::dark);
    // The child has no controller, but it finds the one attached to its parent and so gets dark
    // tokens.
    local.attach(&orphan);
    QWidget child(&orphan);
    EXPECT_EQ(&CorvaneContext::tokens(&child), &CorvaneTokens::dark());
}

// The label floats when the field has text or focus. After clear it still floats while focused,
// and the accessible name comes from the label.
TEST(TextField, LabelFloatsWithFocusOrContent)
{
    ui();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new TextField(QStringLiteral("Master password"), &window);
    auto *other = new QLineEdit(&window);
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    other->setFocus();
    EXPECT_FALSE(field->labelFloating());
    field->setText(QStringLiteral("x"));
    EXPECT_TRUE(field->labelFloating());
    field->clear();
    field->setFocus();
    EXPECT_TRUE(field->labelFloating());
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Master password"));
}

} // namespace
} // namespace corvane
