/*
 * Builds the application's look from two fixed token sets: buildCorvaneTheme turns a brightness
 * into text styles, a palette, fonts and one style sheet, and ThemeController::apply pushes these
 * into QApplication. The controller is stored as a property on the application (install) or on a
 * root widget (attach). find walks up through parents to reach it, and this is how CorvaneContext
 * and CorvaneStyle get the current tokens. setMode and setBrightness work out the wanted
 * brightness; an animated switch is applied halfway through kTransitionMs by a scheduler timer,
 * and tokensChanged fires only when the brightness really changes. install must run before themed
 * widgets ask for a theme, because the theme lookup throws when it finds no controller.
 */
#include "ui/theme/corvane_theme.h"

#include "platform/color_scheme.h"

#include "core/base/log.h"
#include "platform/clock.h"
#include "ui/theme/fonts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>
#include <QWidget>
#include <array>
#include <cmath>
#include <stdexcept>

namespace corvane {

namespace {

// Token tables give ARGB values with the alpha in the top byte; fromRgba keeps that alpha.
QColor c(QRgb v) { return QColor::fromRgba(v); }

// The property key under which the controller is stored on the application and on root widgets.
// find reads it, and the destructor clears it.
const char *const kThemeProperty = "corvane.themeController";

// No shipped face carries CJK glyphs; naming the Simplified Chinese face keeps Qt from
// picking the Japanese one under the C locale.
const QString kCjkFallback = QStringLiteral("Noto Sans CJK SC");

// The Archivo instances that scripts/font_instances.py makes, as (width, weight).
constexpr std::array<std::pair<int, int>, 4> kArchivoInstances = {{{125, 800}, {112, 700}, {104, 650}, {100, 600}}};

// An opaque colour becomes #rrggbb. A translucent one becomes rgba() with alpha as a fraction to
// three decimals, so alpha 128 gives "rgba(r, g, b, 0.502)".
QString css(const QColor &color)
{
    return color.alpha() == 255 ? color.name(QColor::HexRgb)
                                : QStringLiteral("rgba(%1, %2, %3, %4)")
                                      .arg(color.red()).arg(color.green()).arg(color.blue())
                                      .arg(QString::number(color.alphaF(), 'f', 3));
}

// The colour of `over` laid on `base` at `alpha`: hover and pressed states of filled
// controls, which style sheets cannot layer.
QColor blend(const QColor &base, const QColor &over, qreal alpha)
{
    // Mixes each channel linearly, and the result is always opaque. For example, a red channel of
    // 0.0 under 1.0 at alpha 0.08 gives 0.08.
    return QColor::fromRgbF(base.redF() + (over.redF() - base.redF()) * alpha,
                            base.greenF() + (over.greenF() - base.greenF()) * alpha,
                            base.blueF() + (over.blueF() - base.blueF()) * alpha);
}

QString fontCss(const TextStyle &s)
{
    const QFont f = s.font();
    // The family comes from font(), so an Archivo style names its resolved instance face. The size
    // is written in px even when it is fractional.
    return QStringLiteral("font-family: \"%1\", \"%2\"; font-size: %3px; font-weight: %4;")
        .arg(f.family(), kCjkFallback).arg(s.size).arg(s.weight);
}

TextStyle body(qreal size, int weight, std::optional<qreal> height, const QColor &color)
{
    TextStyle s;
    s.family = kFamilyBody;
    s.size = size;
    s.weight = weight;
    s.height = height;
    s.color = color;
    return s;
}

// Fills every colour group. Tooltips are inverted: the text colour is the background and the
// surface colour is the text.
QPalette makePalette(const CorvaneTokens &t)
{
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, const QColor &color) { p.setColor(QPalette::All, role, color); };
    set(QPalette::Window, t.background);
    set(QPalette::WindowText, t.text);
    set(QPalette::Base, t.surface);
    set(QPalette::AlternateBase, t.surfaceMuted);
    set(QPalette::Text, t.text);
    set(QPalette::PlaceholderText, t.textMuted);
    set(QPalette::Button, t.surface);
    set(QPalette::ButtonText, t.text);
    set(QPalette::BrightText, t.onPrimary);
    set(QPalette::Highlight, t.primary);
    set(QPalette::HighlightedText, t.onPrimary);
    set(QPalette::Link, t.primary);
    set(QPalette::LinkVisited, t.primary);
    set(QPalette::ToolTipBase, t.text);
    set(QPalette::ToolTipText, t.surface);
    set(QPalette::Light, t.surface);
    set(QPalette::Midlight, t.surfaceMuted);
    set(QPalette::Mid, t.border);
    set(QPalette::Dark, t.border);
    set(QPalette::Shadow, t.border);
    // Disabled content at 38 % of its colour, the usual convention for inactive controls.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, withAlpha(t.text, 0.38));
    // A disabled button is filled with the text colour at 12 %, the same value the style sheet
    // uses for disabled filled buttons.
    p.setColor(QPalette::Disabled, QPalette::Button, withAlpha(t.text, 0.12));
    return p;
}

// Rules are appended in order. For selectors of equal specificity the later rule wins, so the
// :disabled rules must follow the rules they override.
QString makeStyleSheet(const CorvaneTheme &th)
{
    const CorvaneTokens &t = *th.tokens;
    const ComponentStyles &cs = th.components;
    QString s;
    const auto rule = [&s](const QString &selector, const QString &body) { s += selector + QStringLiteral(" { ") + body + QStringLiteral(" }\n"); };

    // Filled buttons are the default push button; "outlined" and "text" are variants. Their
    // focus ring comes from CorvaneStyle: a sheet cannot tell keyboard focus from a click.
    rule(QStringLiteral("QPushButton"),
         QStringLiteral("background: %1; color: %2; border: none; border-radius: 10px; min-height: 44px; "
                        "min-width: 32px; padding: 0 16px; %3")
             .arg(css(t.primary), css(t.onPrimary), fontCss(cs.buttonLabel)));
    // Hover lays onPrimary over primary at 8 %, and pressed lays it at 12 %, so both stay opaque
    // shades of primary.
    rule(QStringLiteral("QPushButton:hover"), QStringLiteral("background: %1;").arg(css(blend(t.primary, t.onPrimary, 0.08))));
    rule(QStringLiteral("QPushButton:pressed"), QStringLiteral("background: %1;").arg(css(blend(t.primary, t.onPrimary, 0.12))));
    rule(QStringLiteral("QPushButton:disabled"),
         QStringLiteral("background: %1; color: %2;").arg(css(withAlpha(t.text, 0.12)), css(withAlpha(t.text, 0.38))));
    rule(QStringLiteral("QPushButton[variant=\"danger\"]"), QStringLiteral("background: %1; color: %2;").arg(css(t.danger), css(cs.onDanger)));
    // Written after the variant, which would otherwise keep its colours when disabled.
    rule(QStringLiteral("QPushButton[variant=\"danger\"]:disabled"),
         QStringLiteral("background: %1; color: %2;").arg(css(withAlpha(t.text, 0.12)), css(withAlpha(t.text, 0.38))));

    // The padding is 15 px instead of 16 px to make up for the 1 px border, so the label sits
    // where a filled button's label sits.
    rule(QStringLiteral("QPushButton[variant=\"outlined\"]"),
         QStringLiteral("background: transparent; color: %1; border: 1px solid %2; padding: 0 15px;").arg(css(t.text), css(t.border)));
    rule(QStringLiteral("QPushButton[variant=\"outlined\"]:hover"), QStringLiteral("background: %1;").arg(css(withAlpha(t.text, 0.06))));
    // An outlined action that destroys something: text and outline in the danger colour.
    rule(QStringLiteral("QPushButton[variant=\"outlined\"][tone=\"danger\"]"),
         QStringLiteral("color: %1; border-color: %2;").arg(css(t.danger), css(withAlpha(t.danger, 0.5))));
    // This comes after the danger-tone rule so a disabled danger outline also goes grey.
    rule(QStringLiteral("QPushButton[variant=\"outlined\"]:disabled"),
         QStringLiteral("background: transparent; color: %1; border-color: %2;").arg(css(withAlpha(t.text, 0.38)), css(withAlpha(t.text, 0.12))));

    // The text variant keeps the button label weight but drops it to 14 px.
    rule(QStringLiteral("QPushButton[variant=\"text\"]"),
         QStringLiteral("background: transparent; color: %1; border: none; min-width: 20px; padding: 0 12px; %2")
             .arg(css(t.primary), fontCss(cs.buttonLabel.withSize(14))));
    rule(QStringLiteral("QPushButton[variant=\"text\"]:hover"), QStringLiteral("background: %1;").arg(css(withAlpha(t.primary, 0.08))));
    rule(QStringLiteral("QPushButton[variant=\"text\"]:disabled"), QStringLiteral("background: transparent; color: %1;").arg(css(withAlpha(t.text, 0.38))));
    rule(QStringLiteral("QPushButton[variant=\"text\"][tone=\"danger\"]"), QStringLiteral("color: %1;").arg(css(t.danger)));
    rule(QStringLiteral("QPushButton[variant=\"text\"][tone=\"danger\"]:disabled"), QStringLiteral("color: %1;").arg(css(withAlpha(t.text, 0.38))));

    // Icon buttons: round, transparent, the icon carries the colour.
    rule(QStringLiteral("QToolButton"), QStringLiteral("background: transparent; border: none; border-radius: 20px; padding: 8px;"));
    rule(QStringLiteral("QToolButton:hover"), QStringLiteral("background: %1;").arg(css(withAlpha(t.text, 0.08))));
    rule(QStringLiteral("QToolButton:pressed"), QStringLiteral("background: %1;").arg(css(withAlpha(t.text, 0.12))));
    // The style sheet paints an icon button without asking the style for a focus frame, so
    // its ring is a border here (the padding gives way, so the icon does not move). Icon
    // buttons take focus only from Tab or when focus returns to them, never from a click.
    rule(QStringLiteral("QToolButton:focus"), QStringLiteral("border: 2px solid %1; padding: 6px;").arg(css(t.gold)));

    // Text fields: filled with surface, 1 px border outline, 2 px gold when focused. The
    // padding shrinks by the extra border width so that the text does not move on focus.
    const QString fields = QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox");
    rule(fields,
         QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 10px; padding: 12px 14px; "
                        "selection-background-color: %4; selection-color: %5;")
             .arg(css(t.surface), css(t.text), css(t.border), css(withAlpha(t.primary, 0.3)), css(t.text)));
    // The border grows by 1 px on each side, so the padding shrinks by 1 px on each side (12/14 to
    // 11/13).
    rule(QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QComboBox:focus"),
         QStringLiteral("border: 2px solid %1; padding: 11px 13px;").arg(css(t.gold)));
    rule(QStringLiteral("QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled"),
         QStringLiteral("color: %1; border-color: %2;").arg(css(withAlpha(t.text, 0.38)), css(withAlpha(t.text, 0.12))));
    // Read-only text views (a QTextBrowser showing a document) are not input fields.
    rule(QStringLiteral("QTextBrowser, QPlainTextEdit[readOnly=\"true\"], QTextEdit[readOnly=\"true\"]"),
         QStringLiteral("background: transparent; border: none; padding: 0;"));
    // The floating-label field leaves room above its outline for the raised label.
    rule(QStringLiteral("corvane--TextField"), QStringLiteral("margin-top: 8px; padding-top: 14px; padding-bottom: 10px;"));
    // Shrinks by 1 px to match the 1 px thicker focus border, just as the generic field rule does.
    rule(QStringLiteral("corvane--TextField:focus"), QStringLiteral("padding-top: 13px; padding-bottom: 9px;"));
    rule(QStringLiteral("QComboBox::drop-down"), QStringLiteral("border: none; width: 28px;"));
    rule(QStringLiteral("QComboBox QAbstractItemView"),
         QStringLiteral("background: %1; border: 1px solid %2; selection-background-color: %3; selection-color: %4; padding: 4px;")
             .arg(css(t.surface), css(t.border), css(t.primarySoft), css(t.text)));

    // Radio buttons: a ring in the muted colour, filled around a dot in the primary colour
    // when chosen, so that both states read in either theme.
    rule(QStringLiteral("QRadioButton"), QStringLiteral("spacing: 10px; color: %1;").arg(css(t.text)));
    rule(QStringLiteral("QRadioButton::indicator"),
         QStringLiteral("width: 16px; height: 16px; border-radius: 10px; border: 2px solid %1; background: transparent;")
             .arg(css(t.textMuted)));
    // The radial gradient is solid primary out to half the radius, then transparent from 55 %,
    // which leaves a dot inside the primary ring.
    rule(QStringLiteral("QRadioButton::indicator:checked"),
         QStringLiteral("border-color: %1; background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5, "
                        "stop: 0 %1, stop: 0.5 %1, stop: 0.55 transparent, stop: 1 transparent);")
             .arg(css(t.primary)));
    rule(QStringLiteral("QRadioButton::indicator:disabled"), QStringLiteral("border-color: %1;").arg(css(withAlpha(t.text, 0.38))));

    // Cards and dividers.
    rule(QStringLiteral("QFrame[card=\"true\"]"),
         QStringLiteral("background: %1; border: 1px solid %2; border-radius: 12px;").arg(css(t.surface), css(t.border)));
    rule(QStringLiteral("QFrame[divider=\"true\"]"), QStringLiteral("background: %1; border: none;").arg(css(t.border)));

    // Text tones, coloured from the roles in force.
    for (Tone tone : {Tone::muted, Tone::danger, Tone::success, Tone::warning, Tone::primary, Tone::gold, Tone::text})
        rule(QStringLiteral("QLabel[tone=\"%1\"]").arg(QLatin1String(toneName(tone))),
             QStringLiteral("color: %1;").arg(css(t.*toneRole(tone))));

    // Lists and menus.
    rule(QStringLiteral("QAbstractItemView"),
         QStringLiteral("background: transparent; border: none; outline: none; selection-background-color: %1; selection-color: %2;")
             .arg(css(t.primarySoft), css(t.text)));
    // Column headers (the file dialogs' lists) are item views too: without a section rule
    // the transparent view leaves them black.
    rule(QStringLiteral("QHeaderView::section"),
         QStringLiteral("background: %1; color: %2; border: none; border-bottom: 1px solid %3; padding: 6px 8px;")
             .arg(css(t.surface), css(t.textMuted), css(t.border)));
    rule(QStringLiteral("QMenu"),
         QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 10px; padding: 6px 0;")
             .arg(css(t.surface), css(t.text), css(t.border)));
    rule(QStringLiteral("QMenu::item"), QStringLiteral("padding: 0 20px 0 12px; min-height: 40px; background: transparent;"));
    rule(QStringLiteral("QMenu::item:selected"), QStringLiteral("background: %1;").arg(css(t.primarySoft)));
    rule(QStringLiteral("QMenu::icon"), QStringLiteral("padding-left: 12px;"));
    rule(QStringLiteral("QMenu::separator"), QStringLiteral("height: 1px; background: %1; margin: 4px 0;").arg(css(t.border)));
    rule(QStringLiteral("QToolTip"),
         QStringLiteral("background: %1; color: %2; border: none; border-radius: 4px; padding: 4px 8px;")
             .arg(css(t.text), css(t.surface)));

    // Thin scroll bars that do not compete with the content.
    rule(QStringLiteral("QScrollBar:vertical"), QStringLiteral("background: transparent; width: 10px; margin: 0;"));
    rule(QStringLiteral("QScrollBar:horizontal"), QStringLiteral("background: transparent; height: 10px; margin: 0;"));
    rule(QStringLiteral("QScrollBar::handle"), QStringLiteral("background: %1; border-radius: 4px; margin: 2px; min-height: 24px; min-width: 24px;").arg(css(t.border)));
    rule(QStringLiteral("QScrollBar::handle:hover"), QStringLiteral("background: %1;").arg(css(t.textMuted)));
    // Arrow buttons and page areas are given zero size, so only the handle is drawn.
    rule(QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line, QScrollBar::add-page, QScrollBar::sub-page"),
         QStringLiteral("background: none; border: none; width: 0; height: 0;"));
    rule(QStringLiteral("QScrollArea"), QStringLiteral("background: transparent; border: none;"));

    return s;
}

// Draws the focus ring of buttons (2 px in the focus colour, following the button's
// corners) only when focus came from the keyboard, which a style sheet cannot express.
class CorvaneStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // Only the focus frame of buttons is taken over; every other primitive and widget goes to the
    // wrapped style.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_FrameFocusRect && qobject_cast<const QAbstractButton *>(widget)) {
            const ThemeController *tc = ThemeController::find(widget);
            // Returning without drawing also suppresses the wrapped style's own frame. So a
            // focused button shows no ring when focus came from a click or when no controller can
            // be found.
            if (!tc || !(option->state & State_KeyboardFocusChange))
                return;
            // Tool buttons get a fully round ring (half the height); push buttons get 10, which
            // matches the style sheet's 10 px border-radius.
            const qreal radius = qobject_cast<const QToolButton *>(widget) ? widget->height() / 2.0 : 10.0;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(tc->tokens().gold, 2));
            painter->setBrush(Qt::NoBrush);
            // Insetting by 1 px keeps the 2 px pen inside the widget, and lowering the radius by 1
            // keeps the ring concentric with the button's corners.
            painter->drawRoundedRect(QRectF(widget->rect()).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
            painter->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

// Built once as a function-local static, so the returned reference stays valid. The values are
// positional and follow the member order of CorvaneTokens.
const CorvaneTokens &CorvaneTokens::light()
{
    static const CorvaneTokens t{
        c(0xFFEDF0F3), c(0xFFFFFFFF), c(0xFFE3E8EE), c(0xFFCCD4DE), c(0xFF0D1624), c(0xFF556174),
        c(0xFF1D3A60), c(0xFFFFFFFF), c(0xFFDCE6F3), c(0xFF8F6112), c(0xFFC8932F), c(0xFF17794F),
        c(0xFFA8540A), c(0xFFB8322A), c(0xFFDDF0E6), c(0xFFF8EADB), c(0xFFF8E3E1), c(0xFF0B7066),
        c(0xFF4B45D6), c(0xFF1F63D6), c(0xFF7340D8), c(0xFFB41E5E), c(0xFF4A7A10), c(0xFF4A5668),
    };
    return t;
}

// Same order as light(), and also built once.
const CorvaneTokens &CorvaneTokens::dark()
{
    static const CorvaneTokens t{
        c(0xFF0A1018), c(0xFF111925), c(0xFF182231), c(0xFF243044), c(0xFFE4EAF2), c(0xFF8E9BB0),
        c(0xFF93B7E6), c(0xFF0A1627), c(0xFF1A2B44), c(0xFFE2B458), c(0xFFE2B458), c(0xFF4CC38A),
        c(0xFFF0A146), c(0xFFF2786D), c(0xFF12301F), c(0xFF372712), c(0xFF3A1C1C), c(0xFF3CCFBC),
        c(0xFFA9B2FF), c(0xFF82B2FF), c(0xFFC3AEFF), c(0xFFF58BB8), c(0xFFA7DB55), c(0xFFC2CCDA),
    };
    return t;
}

// Candidates are compared as pairs: width distance first, then weight distance, and a tie keeps
// the earlier entry. For width 100 and weight 800 the scores are (25,0), (12,100), (4,150) and
// (0,200), so "Archivo wdth100 wght600" wins.
QString archivoInstanceFamily(int width, int weight)
{
    const auto *best = &kArchivoInstances[0];
    for (const auto &inst : kArchivoInstances) {
        const auto score = [&](const std::pair<int, int> &p) { return std::pair(std::abs(p.first - width), std::abs(p.second - weight)); };
        if (score(inst) < score(*best))
            best = &inst;
    }
    return QStringLiteral("Archivo wdth%1 wght%2").arg(best->first).arg(best->second);
}

QFont TextStyle::font() const
{
    // Other families are used as they are. An Archivo style without a width is matched as width
    // 100.
    const QString face = (family == kFamilyArchivo) ? archivoInstanceFamily(width.value_or(100), weight) : family;
    QFont f(face);
    f.setFamilies({face, kCjkFallback});
    // A whole size is set in pixels. A fractional one goes through logical DPI to points, so 14.5
    // at 96 dpi becomes 10.875 pt; with no screen, 96 dpi is assumed.
    if (std::abs(size - std::round(size)) < 1e-9) {
        f.setPixelSize(int(std::lround(size)));
    } else {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        f.setPointSizeF(size * 72.0 / dpi);
    }
    // The weight asked is the instance's real weight, so Qt never emboldens synthetically.
    f.setWeight(QFont::Weight(weight));
    // Qt keeps letter spacing in 1/64 px and truncates; rounding first keeps it nearest.
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, std::round(letterSpacing * 64.0) / 64.0);
    f.setKerning(true);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// With a multiplier set, the line height is that ratio times the size, so 20/14 at 14 gives 20 px.
// Without one, it comes from the font's own metrics.
qreal TextStyle::lineHeightPx() const
{
    if (height)
        return *height * size;
    return QFontMetricsF(font()).lineSpacing();
}

// Letter spacing grows with the size (at 17 it is 0.34 px), while the line-height ratio is fixed,
// giving 24 px lines at size 17.
TextStyle secretStyle(const CorvaneTokens &tokens, qreal size)
{
    TextStyle s;
    s.family = kFamilyMono;
    s.size = size;
    s.weight = 500;
    s.letterSpacing = 0.02 * size;
    s.height = 24.0 / 17.0;
    s.color = tokens.text;
    return s;
}

// Tabular digits keep every code digit the same width, so the code does not shift as its digits
// change.
TextStyle otpStyle(const CorvaneTokens &tokens)
{
    TextStyle s;
    s.family = kFamilyMono;
    s.size = 32;
    s.weight = 600;
    s.height = 36.0 / 32.0;
    s.tabularDigits = true;
    s.color = tokens.text;
    return s;
}

TextStyle labelSmallCaps(const CorvaneTokens &tokens)
{
    TextStyle s;
    s.family = kFamilyBody;
    s.size = 11;
    s.weight = 700;
    s.letterSpacing = 0.88;
    s.height = 14.0 / 11.0;
    s.color = tokens.textMuted;
    return s;
}

// Sets no colour; callers add one with withColor where they need it.
TextStyle archivo(qreal size, int weight, int width, std::optional<qreal> height)
{
    TextStyle s;
    s.family = kFamilyArchivo;
    s.size = size;
    s.weight = weight;
    s.width = width;
    s.height = height;
    return s;
}

// Sets no colour and no line height, so the line height falls back to font metrics.
TextStyle bodyStyle(qreal size, int weight)
{
    return TextStyle{.family = kFamilyBody, .size = size, .weight = weight};
}

TextStyle monoStyle(qreal size, int weight)
{
    return TextStyle{.family = kFamilyMono, .size = size, .weight = weight};
}

// Any value other than dark gives light. The text styles, component styles, palette and sheet are
// all built from that one token set.
CorvaneTheme buildCorvaneTheme(Brightness brightness)
{
    CorvaneTheme th;
    th.brightness = brightness == Brightness::dark ? Brightness::dark : Brightness::light;
    th.tokens = &CorvaneTokens::of(th.brightness);
    const CorvaneTokens &t = *th.tokens;
    const bool dark = th.brightness == Brightness::dark;

    TextTheme &x = th.text;
    x.displayLarge = archivo(34, 800, 125, 40.0 / 34.0).withColor(t.text);
    x.displayLarge.letterSpacing = -0.4;
    x.headlineMedium = archivo(26, 700, 112, 32.0 / 26.0).withColor(t.text);
    x.titleLarge = archivo(20, 600, 100, 26.0 / 20.0).withColor(t.text);
    x.titleMedium = body(16, 700, 22.0 / 16.0, t.text);
    x.bodyLarge = body(16, 400, 24.0 / 16.0, t.text);
    x.bodyMedium = body(14, 400, 20.0 / 14.0, t.text);
    x.bodySmall = body(13, 400, std::nullopt, t.textMuted);
    x.labelLarge = body(14, 600, std::nullopt, t.text);
    x.labelSmall = labelSmallCaps(t);

    ComponentStyles &cs = th.components;
    cs.topBarTitle = archivo(20, 700, 112).withColor(t.text);
    cs.dialogTitle = archivo(20, 650, 104).withColor(t.text);
    cs.dialogBody = body(15, 400, 1.45, t.text);
    cs.fieldLabel = body(15, 400, std::nullopt, t.textMuted);
    cs.buttonLabel = body(15, 600, std::nullopt, t.onPrimary);
    // In dark mode a message uses the text colour on surfaceMuted. In light mode it is inverted:
    // white on the text colour.
    cs.messageText = body(14, 400, std::nullopt, dark ? t.text : QColor(Qt::white));
    cs.messageBackground = dark ? t.surfaceMuted : t.text;
    cs.messageForeground = dark ? t.text : QColor(Qt::white);
    cs.onDanger = QColor::fromRgba(dark ? kOnDangerDark : kOnDangerLight);

    // These are derived last: makeStyleSheet reads th.tokens and th.components, so both must be
    // filled in first.
    th.palette = makePalette(t);
    th.defaultFont = x.bodyMedium.font();
    th.fieldFont = x.bodyLarge.font();
    th.styleSheet = makeStyleSheet(th);
    return th;
}

// Fixed modes ignore the system; only the system mode looks at systemDark.
Brightness resolveBrightness(AppThemeMode mode, bool systemDark)
{
    switch (mode) {
    case AppThemeMode::light:
        return Brightness::light;
    case AppThemeMode::dark:
        return Brightness::dark;
    case AppThemeMode::system:
        break;
    }
    return systemDark ? Brightness::dark : Brightness::light;
}

// On Qt 6.5 and later the platform is asked directly. Before that, the answer is worked out once
// and cached, so it must first run before this theme's palette replaces the platform's.
bool systemPrefersDark()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark;
#else
    // Qt 6.4 has no colour-scheme query; a platform in dark mode hands out a dark palette.
    static const bool dark = [] {
        const QPalette p = QGuiApplication::palette();
        // The scheme counts as dark when the window background is darker than its text.
        return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
    }();
    return dark;
#endif
}

// Switches all at once at the midpoint: progress 0.49 gives from and 0.5 gives to, in step with
// the half-time swap in setBrightness.
const CorvaneTokens &tokensDuringBlend(const CorvaneTokens &from, const CorvaneTokens &to, qreal progress)
{
    return progress < 0.5 ? from : to;
}

// ---- controller ----

ThemeController::ThemeController(Scheduler &scheduler, Brightness initial, QObject *parent)
    : QObject(parent), m_scheduler(scheduler),
      m_theme(std::make_unique<CorvaneTheme>(buildCorvaneTheme(initial))), m_target(initial)
{
}

// Clears the property only if it still points at this controller, so a controller installed later
// is left in place.
ThemeController::~ThemeController()
{
    if (m_app && m_app->property(kThemeProperty).value<QObject *>() == this)
        m_app->setProperty(kThemeProperty, QVariant());
}

void ThemeController::install(QApplication &app)
{
    (void)systemPrefersDark(); // read the platform's palette before ours replaces it
    // Stored before apply so that apply can push the palette, fonts and sheet into the
    // application.
    m_app = &app;
    registerShippedFonts();
    // Fusion draws from the palette alone, so both themes look the same on every platform.
    QApplication::setStyle(new CorvaneStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    // The application-level property is what find falls back to for widgets with no attached
    // controller.
    app.setProperty(kThemeProperty, QVariant::fromValue<QObject *>(this));
    // The brightness equals the one built in the constructor, so tokensChanged is not emitted
    // here.
    apply(m_theme->brightness);
}

// Gives this subtree its own controller: find checks the widget chain before the application.
void ThemeController::attach(QWidget *root)
{
    root->setProperty(kThemeProperty, QVariant::fromValue<QObject *>(this));
}

// The nearest controller among the widget and its ancestors wins; the application property is the
// last resort.
ThemeController *ThemeController::find(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *tc = qobject_cast<ThemeController *>(w->property(kThemeProperty).value<QObject *>()))
            return tc;
    if (qApp)
        return qobject_cast<ThemeController *>(qApp->property(kThemeProperty).value<QObject *>());
    return nullptr;
}

void ThemeController::setBrightness(Brightness b, bool animate)
{
    // The comparison is with the target, not with the theme in force, so asking again for a switch
    // that is already pending does nothing.
    if (b == m_target)
        return;
    m_target = b;
    // Drops any earlier pending swap handle before a new decision is made.
    m_pending.reset();
    m_swapDue = false;
    // For example, with light in force and an animated switch to dark pending, asking for light
    // again lands here: the handle was dropped above and the light theme stays.
    if (b == m_theme->brightness)
        return; // switched back before the midpoint: the theme in force stays
    if (!animate) {
        apply(b);
        return;
    }
    // The handle stays until the next switch: destroying a timer inside its own callback
    // would free the callback while it runs.
    m_swapDue = true;
    // When it fires it applies m_target, the latest target at that moment, after half of
    // kTransitionMs.
    m_pending = m_scheduler.oneShot(std::chrono::milliseconds(kTransitionMs / 2), [this] {
        m_swapDue = false;
        apply(m_target);
    });
}

void ThemeController::setMode(AppThemeMode mode, bool animate)
{
    // Stored first, so later system changes are followed only while the mode is system.
    m_mode = mode;
    setBrightness(resolveBrightness(mode, systemDark()), animate);
}

void ThemeController::setSystemSource(ColorSchemeSource *source)
{
    // Drops the link to any previous source. A null source leaves system lookups to
    // systemPrefersDark.
    disconnect(m_systemConn);
    m_system = source;
    if (source)
        m_systemConn = connect(source, &ColorSchemeSource::changed, this, [this] {
            if (m_mode == AppThemeMode::system)
                setBrightness(resolveBrightness(m_mode, systemDark()), true);
        });
}

bool ThemeController::systemDark() const
{
    // An unknown scheme from the source falls back to Qt's answer.
    if (m_system && m_system->current() != ColorScheme::unknown)
        return m_system->current() == ColorScheme::dark;
    return systemPrefersDark();
}

void ThemeController::apply(Brightness b)
{
    const bool changed = b != m_theme->brightness;
    // The theme is rebuilt even when the brightness is unchanged. Without an application, only the
    // stored theme changes.
    m_theme = std::make_unique<CorvaneTheme>(buildCorvaneTheme(b));
    if (m_app) {
        QApplication::setPalette(m_theme->palette);
        QApplication::setFont(m_theme->defaultFont);
        // Input fields type in a larger body size. This is a per-class application font, not a
        // style-sheet font-size: a style-sheet size would override every field's own font (the
        // mono code and password fields set theirs).
        for (const char *cls : {"QLineEdit", "QPlainTextEdit", "QTextEdit", "QSpinBox", "QComboBox"})
            QApplication::setFont(m_theme->fieldFont, cls);
        // The sheet is set last, after the palette and fonts it is drawn over.
        m_app->setStyleSheet(m_theme->styleSheet);
    }
    // Signals only a real brightness change, not a rebuild to the same brightness.
    if (changed)
        Q_EMIT tokensChanged();
}

const CorvaneTokens &CorvaneContext::tokens(const QWidget *widget)
{
    return *theme(widget).tokens;
}

// Throws instead of returning a fallback, so a widget outside any themed tree fails at once.
const CorvaneTheme &CorvaneContext::theme(const QWidget *widget)
{
    const ThemeController *tc = ThemeController::find(widget);
    if (!tc)
        throw std::logic_error("no theme controller above this widget");
    return tc->theme();
}

void paintRowStates(QPainter &p, const QAbstractButton &row, const CorvaneTokens &t)
{
    // A pressed row is tinted with the text colour at 8 % and a hovered row at 4 %.
    if (row.isDown() || row.underMouse())
        p.fillRect(row.rect(), withAlpha(t.text, row.isDown() ? 0.08 : 0.04));
    // The ring is drawn only while the window marks focus as coming from the keyboard. It is inset
    // 3 px with 8 px corners.
    if (row.hasFocus() && row.window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.gold, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(row.rect()).adjusted(3, 3, -3, -3), 8, 8);
        p.restore();
    }
}

// The returned strings match the QLabel[tone] selectors written in makeStyleSheet. A value outside
// the enum falls back to "text".
const char *toneName(Tone tone)
{
    switch (tone) {
    case Tone::text: return "text";
    case Tone::muted: return "muted";
    case Tone::danger: return "danger";
    case Tone::success: return "success";
    case Tone::warning: return "warning";
    case Tone::primary: return "primary";
    case Tone::gold: return "gold";
    }
    return "text";
}

// Returns a pointer to a member, read as tokens.*toneRole(tone). An out-of-range value falls back
// to the text colour.
ColorRole toneRole(Tone tone)
{
    switch (tone) {
    case Tone::text: return &CorvaneTokens::text;
    case Tone::muted: return &CorvaneTokens::textMuted;
    case Tone::danger: return &CorvaneTokens::danger;
    case Tone::success: return &CorvaneTokens::success;
    case Tone::warning: return &CorvaneTokens::warning;
    case Tone::primary: return &CorvaneTokens::primary;
    case Tone::gold: return &CorvaneTokens::gold;
    }
    return &CorvaneTokens::text;
}

void setTone(QWidget *widget, Tone tone)
{
    widget->setProperty("tone", QString::fromLatin1(toneName(tone)));
    // A dynamic property change alone does not restyle the widget; unpolish and polish make the
    // style sheet match the tone selector again.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

void applyTextStyle(QWidget *widget, const TextStyle &style)
{
    widget->setFont(style.font());
    // The colour is set in both WindowText and Text so labels and text views pick it up. With no
    // colour, the palette is left alone.
    if (style.color) {
        QPalette p = widget->palette();
        p.setColor(QPalette::WindowText, *style.color);
        p.setColor(QPalette::Text, *style.color);
        widget->setPalette(p);
    }
}

} // namespace corvane
