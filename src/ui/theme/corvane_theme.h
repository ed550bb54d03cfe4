#pragma once
// The visual language of the application: 24 colour roles in a light and a dark set, the
// text styles built on the three shipped font families, and the Qt theme made from a set
// (palette, application font and one generated style sheet).
//
// Screens never name a colour value: they ask for a role of the tokens in force
// (CorvaneContext::tokens(widget).danger), so both themes follow from the two sets.

#include "core/app_model.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QAbstractButton;
class QApplication;
class QPainter;
class QWidget;

namespace corvane {

class ColorSchemeSource;
class Scheduler;
class TimerHandle;

enum class Brightness { light, dark };

// The 24 colour roles, in their defined order. Immutable: the two sets are made once.
struct CorvaneTokens {
    QColor background;      // page background and top bars
    QColor surface;         // cards, dialogs, sheets, input fill, output boxes
    QColor surfaceMuted;    // quiet fills
    QColor border;          // outlines and dividers
    QColor text;            // main text, secrets and codes
    QColor textMuted;       // secondary text, labels, hints, row and icon-button icons
    QColor primary;         // filled buttons, text buttons, the selected navigation icon
    QColor onPrimary;       // text and icons on primary
    QColor primarySoft;     // navigation indicator, selected row
    QColor goldDeep;        // reserved
    QColor gold;            // accent: focus, focused field border, favourite star
    QColor success;
    QColor warning;
    QColor danger;
    QColor successSoft;
    QColor warningSoft;
    QColor dangerSoft;
    QColor categoryTeal;
    QColor categoryIndigo;
    QColor categoryBlue;
    QColor categoryViolet;
    QColor categoryMagenta;
    QColor categoryGreen;   // reserved: no item type uses it
    QColor categorySlate;

    static const CorvaneTokens &light();
    static const CorvaneTokens &dark();
    static const CorvaneTokens &of(Brightness b) { return b == Brightness::dark ? dark() : light(); }
};

// A role is a member of the set; widgets that paint keep the role, not its colour, so that
// a theme switch needs nothing but a repaint.
using ColorRole = QColor CorvaneTokens::*;

// Colours used by value, outside the two sets.
inline constexpr QRgb kOnDangerLight = 0xFFFFFFFF;
inline constexpr QRgb kOnDangerDark = 0xFF1A0505;
inline constexpr QRgb kQrModuleColor = 0xFF0D1624;
inline constexpr QRgb kQrBackground = 0xFFFFFFFF;

// Family names of the shipped fonts.
inline const QString kFamilyArchivo = QStringLiteral("Archivo");
inline const QString kFamilyBody = QStringLiteral("AtkinsonHyperlegibleNext");
inline const QString kFamilyMono = QStringLiteral("AtkinsonHyperlegibleMono");

// A text style: everything needed to make a QFont, plus the colour and line height that a
// QFont cannot carry (painting code and rich-text labels use them).
struct TextStyle {
    QString family;                 // "Archivo", "AtkinsonHyperlegibleNext", "AtkinsonHyperlegibleMono"
    qreal size = 14;                // logical pixels
    int weight = 400;               // the "wght" axis
    std::optional<int> width;       // the "wdth" axis (Archivo only)
    qreal letterSpacing = 0;        // logical pixels
    std::optional<qreal> height;    // line height as a multiple of the size
    std::optional<QColor> color;
    bool tabularDigits = false;     // the mono family has fixed-width digits

    // The font of the static instance that stands for (family, width, weight). Qt 6.4
    // cannot set variation axes: Archivo instances are selected by their own family names.
    QFont font() const;
    // The line height in logical pixels: `height` × size, or the font's own line spacing.
    qreal lineHeightPx() const;
    TextStyle withColor(QColor c) const { TextStyle s = *this; s.color = c; return s; }
    TextStyle withSize(qreal px) const { TextStyle s = *this; s.size = px; return s; }
    TextStyle withWeight(int w) const { TextStyle s = *this; s.weight = w; return s; }
};

// Secrets in clear, generated and typed passwords: mono 500, spacing 0.02 × size, height 24/17.
TextStyle secretStyle(const CorvaneTokens &tokens, qreal size);
// One-time codes and typed six-digit codes: mono 32, height 36/32, weight 600, tabular digits.
TextStyle otpStyle(const CorvaneTokens &tokens);
// Captions above values and section headings (callers upper-case the text): 11, 700, 0.88.
TextStyle labelSmallCaps(const CorvaneTokens &tokens);
// Display style of Archivo at (wdth = width, wght = weight); no colour.
TextStyle archivo(qreal size, int weight, int width, std::optional<qreal> height = std::nullopt);
// The body family (or the mono family) at `size` and `weight`; no colour, spacing or line
// height of its own.
TextStyle bodyStyle(qreal size, int weight = 400);
TextStyle monoStyle(qreal size, int weight = 400);

// The family name of the static Archivo instance for (width, weight): the shipped instance
// at exactly that point, else the nearest one (by width, then weight).
QString archivoInstanceFamily(int width, int weight);

struct TextTheme {
    TextStyle displayLarge;
    TextStyle headlineMedium;
    TextStyle titleLarge;
    TextStyle titleMedium;
    TextStyle bodyLarge;
    TextStyle bodyMedium;
    TextStyle bodySmall;
    TextStyle labelLarge;
    TextStyle labelSmall;
};

// Styles of the standard pieces that are not plain controls.
struct ComponentStyles {
    TextStyle topBarTitle;      // archivo(20, 700, 112), text
    TextStyle dialogTitle;      // archivo(20, 650, 104), text
    TextStyle dialogBody;       // body 15, height 1.45
    TextStyle fieldLabel;       // body 15, textMuted: label and hint of text fields
    TextStyle buttonLabel;      // body 15, 600
    TextStyle messageText;      // body 14
    QColor messageBackground;   // text (light) or surfaceMuted (dark)
    QColor messageForeground;   // white (light) or text (dark)
    QColor onDanger;            // white (light) or 0xFF1A0505 (dark)
};

struct CorvaneTheme {
    Brightness brightness = Brightness::light;
    const CorvaneTokens *tokens = nullptr;   // never null in a built theme
    QPalette palette;
    QFont defaultFont;                       // body font 14
    QFont fieldFont;                         // typed text of input fields: body font 16
    TextTheme text;
    ComponentStyles components;
    QString styleSheet;                      // the shapes of the standard controls
};

// Dark takes the dark set, anything else the light one.
CorvaneTheme buildCorvaneTheme(Brightness brightness);

// System, light or dark setting to the brightness in force.
Brightness resolveBrightness(AppThemeMode mode, bool systemDark);
// Whether the platform's palette at start-up asks for dark colours (false when it does not
// tell): the guess that stands while the desktop's own preference is unknown.
bool systemPrefersDark();

// During a theme blend the colour set is not blended: the old set applies below one half,
// the new one from one half on.
const CorvaneTokens &tokensDuringBlend(const CorvaneTokens &from, const CorvaneTokens &to, qreal progress);

// Holds the theme in force for the whole application and switches it. A switch lasts 200 ms;
// the palette, style sheet and tokens change at its midpoint, and tokensChanged() tells
// custom-painted widgets and cached icons to follow.
class ThemeController final : public QObject {
    Q_OBJECT
public:
    static constexpr int kTransitionMs = 200;

    explicit ThemeController(Scheduler &scheduler, Brightness initial = Brightness::light, QObject *parent = nullptr);
    ~ThemeController() override;

    // Registers the shipped fonts, sets the Fusion style and applies the current theme to
    // the application. The controller then answers CorvaneContext::tokens everywhere.
    void install(QApplication &app);

    const CorvaneTheme &theme() const { return *m_theme; }
    const CorvaneTokens &tokens() const { return *m_theme->tokens; }
    Brightness brightness() const { return m_theme->brightness; }
    // The brightness being switched to (equals brightness() when no switch runs).
    Brightness target() const { return m_target; }
    bool transitioning() const { return m_swapDue; }

    // Switches to `b`: animated over 200 ms (swap at 100 ms), or at once. Asking for the
    // brightness already in force (or already being switched to) does nothing.
    void setBrightness(Brightness b, bool animate = true);

    // The user's theme setting. Light and dark force one; system follows the desktop's
    // preference, also when it changes while the application runs (switched as a chosen
    // change is: the new colours from the midpoint of the 200 ms transition).
    void setMode(AppThemeMode mode, bool animate = true);
    AppThemeMode mode() const { return m_mode; }
    // Where the desktop's preference comes from (not owned; it must outlive the controller or
    // be set to null first). Without one, or while it does not know, the palette's guess at
    // start-up stands.
    void setSystemSource(ColorSchemeSource *source);
    // Whether the desktop asks for dark colours, as far as it is known now.
    bool systemDark() const;

    // The controller installed for the application, or the one attached to `widget` or an
    // ancestor (a test or a tool may attach one to a subtree). Null when there is none.
    static ThemeController *find(const QWidget *widget);
    void attach(QWidget *root);

Q_SIGNALS:
    void tokensChanged();

private:
    void apply(Brightness b);

    Scheduler &m_scheduler;
    std::unique_ptr<CorvaneTheme> m_theme;
    Brightness m_target;
    std::unique_ptr<TimerHandle> m_pending;
    bool m_swapDue = false;
    QPointer<QApplication> m_app;
    AppThemeMode m_mode = AppThemeMode::system;
    QPointer<ColorSchemeSource> m_system;
    QMetaObject::Connection m_systemConn;
};

// The accessor every screen reads its colours through.
struct CorvaneContext {
    // The tokens of the theme in force for `widget`. Throws std::logic_error when no theme
    // controller is installed: every screen is under one, so that is a programming error.
    static const CorvaneTokens &tokens(const QWidget *widget);
    static const CorvaneTheme &theme(const QWidget *widget);
};

// Marks a label or other widget with a text tone that the style sheet colours from the
// roles in force ("muted", "danger", "success", "warning", "primary", "gold").
// `color` with its opacity replaced (0 to 1).
inline QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The pressed or hovered fill and the keyboard-focus ring of a full-width list row (choosers).
void paintRowStates(QPainter &painter, const QAbstractButton &row, const CorvaneTokens &tokens);

// The colour roles a text can be set in (a label's "tone" in the style sheet).
enum class Tone { text, muted, danger, success, warning, primary, gold };
// The style sheet's name of a tone ("muted", "danger", ...).
const char *toneName(Tone tone);
// The colour role of a tone.
ColorRole toneRole(Tone tone);
void setTone(QWidget *widget, Tone tone);
// Applies a text style's font (and, for a QLabel, its colour through the palette).
void applyTextStyle(QWidget *widget, const TextStyle &style);

} // namespace corvane
