/*
 * Generates passwords, pronounceable words and PINs in a GeneratorPanel that holds the current
 * options and value. Each control turns its change into new options through copyWith and calls
 * regenerate. regenerate draws a fresh value from the byte source, shows it with its strength,
 * syncs the controls, restyles and emits valueChanged. The main button copies the value on the
 * standalone screen and, in picker mode, closes the overlay with the value. GeneratorScreen
 * centres a copying panel in a scroll area under a top bar, while showGeneratorSheet presents a
 * picking panel in an overlay and completes with the chosen text.
 */
#include "ui/screens/generator_screen.h"

#include "ui/widgets/wrap_label.h"

#include "l10n/generated/app_localizations.h"
#include "ui/framework/overlay_host.h"
#include "ui/framework/plain_scroll.h"
#include "ui/framework/top_bar.h"
#include "ui/theme/corvane_theme.h"
#include "ui/theme/icons.h"
#include "ui/widgets/copy_secret.h"
#include "ui/widgets/rounded_box.h"
#include "ui/widgets/segmented_choice.h"
#include "ui/widgets/strength_gauge.h"
#include "ui/widgets/switch_tile.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

constexpr int kPanelMargin = 20;
constexpr int kButtonIconSize = 18;
constexpr int kSheetDialogWidth = 480;

// Does nothing when no ThemeController is found, so a detached widget keeps its current style.
void followTheme(QWidget *widget, const std::function<void()> &apply)
{
    if (ThemeController *theme = ThemeController::find(widget))
        QObject::connect(theme, &ThemeController::tokensChanged, widget, apply);
}

// A scroll area that asks for the full size of its content, so that a dialog or sheet is
// as tall as the panel needs (the host caps it at the window).
class FitScrollArea final : public QScrollArea {
public:
    FitScrollArea(int preferredWidth, QWidget *parent = nullptr) : QScrollArea(parent), m_width(preferredWidth)
    {
        setPlainScrolling(this);
    }
    QSize sizeHint() const override
    {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        // The preferred width is a floor. Example: in a 480-wide dialog with 400-wide content the
        // hint is 480; with a preferred width of 0 the content width decides.
        const int w = std::max(m_width, content.width());
        return {w, heightForWidth(w)};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        if (!widget())
            return 0;
        // Content that reports no height-for-width, or a non-positive one, falls back to the
        // height of its size hint.
        const int h = widget()->hasHeightForWidth() ? widget()->heightForWidth(w) : -1;
        return h > 0 ? h : widget()->sizeHint().height();
    }

private:
    int m_width;
};

// modeIndex and modeAt are inverses over the three segments; any other index reads as password.
int modeIndex(GeneratorMode mode)
{
    switch (mode) {
    case GeneratorMode::password:
        return 0;
    case GeneratorMode::pronounceable:
        return 1;
    case GeneratorMode::pin:
        return 2;
    }
    return 0;
}

GeneratorMode modeAt(int index)
{
    switch (index) {
    case 1:
        return GeneratorMode::pronounceable;
    case 2:
        return GeneratorMode::pin;
    default:
        return GeneratorMode::password;
    }
}

} // namespace

// ---- GeneratorPanel -------------------------------------------------------------------------

GeneratorOptions GeneratorPanel::initialOptions(GeneratorMode mode)
{
    // A PIN starts at kPinLength and other modes at kPasswordLength, with all three character
    // flags on.
    return GeneratorOptions{mode, mode == GeneratorMode::pin ? kPinLength : kPasswordLength, true, true, true};
}

// Uses the system byte source; the other constructor takes any source.
GeneratorPanel::GeneratorPanel(bool picker, GeneratorMode initialMode, QWidget *parent)
    : GeneratorPanel(picker, initialMode, systemByteSource(), parent)
{
}

GeneratorPanel::GeneratorPanel(bool picker, GeneratorMode initialMode, ByteSource source, QWidget *parent)
    : QWidget(parent)
    , m_picker(picker)
    , m_source(std::move(source))
    , m_options(initialOptions(initialMode))
    , m_output(new RoundedBox(&CorvaneTokens::surface, &CorvaneTokens::border, 12, 0, this))
    , m_valueLabel(new WrappedValue(m_output))
    , m_gauge(new StrengthGauge(QString(), m_output))
    , m_modes(new SegmentedChoice(this))
    , m_lengthTitle(new QLabel(this))
    , m_slider(new QSlider(Qt::Horizontal, this))
    , m_lengthLabel(new QLabel(this))
    , m_uppercase(new SwitchTile(QString(), this))
    , m_digits(new SwitchTile(QString(), this))
    , m_symbols(new SwitchTile(QString(), this))
    , m_regenerate(new QPushButton(this))
    , m_main(new QPushButton(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);
    column->setSpacing(0);

    auto *box = new QVBoxLayout(m_output);
    box->setContentsMargins(18, 18, 18, 18);
    box->setSpacing(12);
    // The whole value at every length, broken anywhere: what Copy takes is what is shown.
    m_valueLabel->setValueAlignment(Qt::AlignHCenter);
    m_valueLabel->setObjectName(QStringLiteral("generatorValue"));
    box->addWidget(m_valueLabel);
    box->addWidget(m_gauge);
    column->addWidget(m_output);

    column->addSpacing(16);
    m_modes->setObjectName(QStringLiteral("generatorModes"));
    column->addWidget(m_modes);

    column->addSpacing(12);
    auto *lengthRow = new QHBoxLayout;
    lengthRow->setSpacing(12);
    m_lengthTitle->setTextFormat(Qt::PlainText);
    lengthRow->addWidget(m_lengthTitle);
    lengthRow->addWidget(m_slider, 1);
    m_lengthLabel->setFixedWidth(32);
    m_lengthLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_lengthLabel->setTextFormat(Qt::PlainText);
    lengthRow->addWidget(m_lengthLabel);
    column->addLayout(lengthRow);
    // A page step of 1 keeps every key press on the slider to a change of exactly one character.
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_slider->setObjectName(QStringLiteral("generatorLength"));
    // The buddy lets the length title pass focus to the slider.
    m_lengthTitle->setBuddy(m_slider);

    for (SwitchTile *s : {m_uppercase, m_digits, m_symbols})
        column->addWidget(s);

    column->addSpacing(12);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_regenerate->setProperty("variant", "outlined");
    m_regenerate->setObjectName(QStringLiteral("generatorRegenerate"));
    m_main->setObjectName(QStringLiteral("generatorMain"));
    buttons->addWidget(m_regenerate, 1);
    buttons->addWidget(m_main, 1);
    column->addLayout(buttons);
    column->addStretch(1);

    connect(m_modes, &SegmentedChoice::chosen, this, [this](int i) { chooseMode(modeAt(i)); });
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) { setLength(v); });
    // copyWith takes mode, length, digits, symbols and uppercase in that order; each empty brace
    // keeps the current value.
    connect(m_uppercase, &SwitchTile::clicked, this, [this](bool on) { regenerate(m_options.copyWith({}, {}, {}, {}, on)); });
    connect(m_digits, &SwitchTile::clicked, this, [this](bool on) { regenerate(m_options.copyWith({}, {}, on)); });
    connect(m_symbols, &SwitchTile::clicked, this, [this](bool on) { regenerate(m_options.copyWith({}, {}, {}, on)); });
    connect(m_regenerate, &QPushButton::clicked, this, [this] { regenerate(); });
    // Read on each click: a picker hands the value back, otherwise it is copied.
    connect(m_main, &QPushButton::clicked, this, [this] {
        if (m_picker)
            use();
        else
            copy();
    });
    followTheme(this, [this] { restyle(); });

    // regenerate comes last; its call to updateControls sets the slider range and value and the
    // visible switches for the initial mode.
    restyle();
    retranslate();
    regenerate();
}

GeneratorPanel::~GeneratorPanel() = default;

void GeneratorPanel::regenerate(std::optional<GeneratorOptions> next)
{
    if (next)
        m_options = *next;
    // A new value is drawn on every call, also when the options did not change, as the Regenerate
    // button needs.
    m_value = generatePassword(m_options, m_source);
    m_valueLabel->setValue(m_value);
    m_gauge->setPassword(m_value);
    updateControls();
    restyle();
    Q_EMIT valueChanged(m_value);
}

void GeneratorPanel::chooseMode(GeneratorMode mode)
{
    // Changing mode resets the length to that mode's default instead of keeping the slider's
    // value.
    const int length = mode == GeneratorMode::pin ? kPinLength : kPasswordLength;
    regenerate(m_options.copyWith(mode, length));
}

void GeneratorPanel::setLength(int length)
{
    // An unchanged length does not draw a new value.
    if (length == m_options.length)
        return;
    regenerate(m_options.copyWith({}, length));
}

void GeneratorPanel::use()
{
    // The value goes back as a QString variant, the only kind showGeneratorSheet accepts.
    if (OverlayHost *host = OverlayHost::of(this))
        host->close(this, QVariant(m_value));
}

QCoro::Task<void> GeneratorPanel::copy()
{
    return copySecretAndConfirm(QPointer<QWidget>(this), m_value);
}

void GeneratorPanel::updateControls()
{
    const bool pin = m_options.mode == GeneratorMode::pin;
    m_modes->setCurrent(modeIndex(m_options.mode));
    {
        // Without the blocker, setRange could clamp the slider and setValue would emit
        // valueChanged, calling setLength and drawing another value mid-update; e.g. switching to
        // PIN narrows the range below the current password length.
        const QSignalBlocker block(m_slider);
        m_slider->setRange(pin ? kMinPin : kMinLength, pin ? kMaxPin : kMaxLength);
        m_slider->setValue(m_options.length);
    }
    m_lengthLabel->setText(QString::number(m_options.length));
    // The value is named by the kind of text it is, as the mode choice says.
    m_valueLabel->setAccessibleName(m_modes->labels().value(modeIndex(m_options.mode)));
    // A PIN hides all three switches; pronounceable keeps uppercase and digits but hides symbols.
    m_uppercase->setVisible(!pin);
    m_digits->setVisible(!pin);
    m_symbols->setVisible(m_options.mode == GeneratorMode::password);
    m_uppercase->setChecked(m_options.uppercase);
    m_digits->setChecked(m_options.digits);
    m_symbols->setChecked(m_options.symbols);
}

void GeneratorPanel::restyle()
{
    const CorvaneTokens &t = CorvaneContext::tokens(this);
    // PIN digits are drawn at 30 and other values at 20.
    applyTextStyle(m_valueLabel, secretStyle(t, m_options.mode == GeneratorMode::pin ? 30 : 20));
    m_lengthTitle->setFont(bodyStyle(14).font());
    m_lengthLabel->setFont(monoStyle(14).font());
    setTone(m_lengthLabel, Tone::muted);
    // %1 is the border colour for the unfilled groove, %2 the primary colour for the filled part
    // and the handle, and %3 the gold focus ring around the handle.
    m_slider->setStyleSheet(
        QStringLiteral("QSlider { min-height: 32px; background: transparent; }"
                       "QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %1; }"
                       "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %2; }"
                       "QSlider::add-page:horizontal { height: 4px; border-radius: 2px; background: %1; }"
                       "QSlider::handle:horizontal { width: 20px; height: 20px; margin: -8px 0; border-radius: 10px; background: %2; }"
                       "QSlider::handle:horizontal:focus { border: 2px solid %3; }")
            .arg(t.border.name(), t.primary.name(), t.gold.name()));
    setButtonIcon(m_regenerate, QStringLiteral("autorenew"), &CorvaneTokens::text, kButtonIconSize);
    // Only the Copy button gets an icon; the picker's Use button stays text-only.
    if (!m_picker)
        setButtonIcon(m_main, QStringLiteral("content_copy"), &CorvaneTokens::onPrimary, kButtonIconSize);
}

void GeneratorPanel::retranslate()
{
    const AppLocalizations &t = AppLocalizations::of(this);
    m_modes->setLabels({t.generatorPassword(), t.generatorPronounceable(), t.generatorPin()});
    m_modes->setAccessibleName(t.generatorTitle());
    // Set again here because the mode labels it is taken from have just been retranslated.
    m_valueLabel->setAccessibleName(m_modes->labels().value(modeIndex(m_options.mode)));
    m_lengthTitle->setText(t.generatorLength());
    m_slider->setAccessibleName(t.generatorLength());
    m_uppercase->setText(t.generatorUppercase());
    m_digits->setText(t.generatorDigits());
    m_symbols->setText(t.generatorSymbols());
    m_regenerate->setText(t.generatorRegenerate());
    m_main->setText(m_picker ? t.generatorUse() : t.copyAction());
}

void GeneratorPanel::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    // A new style (the panel moved under another parent) re-polishes the labels, which
    // drops their fonts: set them again.
    if (e->type() == QEvent::StyleChange && ThemeController::find(this))
        restyle();
    QWidget::changeEvent(e);
}

// ---- GeneratorScreen ------------------------------------------------------------------------

GeneratorScreen::GeneratorScreen(QWidget *parent)
    : QWidget(parent), m_bar(new TopBar(this)), m_panel(new GeneratorPanel(false, GeneratorMode::password))
{
    QVBoxLayout *outer = columnUnderBar(this, m_bar);

    auto *scroll = new QScrollArea(this);
    setPlainScrolling(scroll);
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    m_panel->setParent(page);
    // The stretch factors 1, 100 and 1 give almost all spare width to the panel up to kMaxWidth
    // and share the rest equally on both sides, keeping it centred.
    m_panel->setMaximumWidth(kMaxWidth);
    centre->addStretch(1);
    centre->addWidget(m_panel, 100, Qt::AlignTop);
    centre->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    m_bar->setTitle(AppLocalizations::of(this).generatorTitle());
}

void GeneratorScreen::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        m_bar->setTitle(AppLocalizations::of(this).generatorTitle());
    QWidget::changeEvent(e);
}

// ---- the sheet ------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> showGeneratorSheet(QWidget *view, bool pin)
{
    // Without an overlay host there is nothing to present, and the result is none.
    OverlayHost *host = OverlayHost::of(view);
    if (!host)
        co_return std::nullopt;
    PresentOptions options;
    options.style = OverlayHost::chooserStyle(view);
    // A dialog gets a width cap, and a bottom sheet a drag handle and the window's full height as
    // its limit.
    if (options.style == PresentStyle::dialog) {
        options.maxWidth = kSheetDialogWidth;
    } else {
        options.dragHandle = true;
        options.maxHeightFraction = 1.0; // as tall as the panel needs
    }
    // The preferred width matches the dialog cap; a sheet passes 0, so its width follows the
    // content.
    auto *scroll = new FitScrollArea(options.style == PresentStyle::dialog ? kSheetDialogWidth : 0);
    scroll->setObjectName(QStringLiteral("generatorSheet"));
    // The sheet shows no title: a reader hears the screen's.
    scroll->setAccessibleName(AppLocalizations::of(view).generatorTitle());
    // The panel is a picker, and `pin` picks its starting mode.
    auto *panel = new GeneratorPanel(true, pin ? GeneratorMode::pin : GeneratorMode::password, scroll);
    scroll->setWidget(panel);
    QCoro::Task<QVariant> presenting = host->present(scroll, options);
    const QVariant answer = co_await std::move(presenting);
    // Only the QString sent by GeneratorPanel::use counts; any other closing yields none.
    if (answer.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return answer.toString();
}

} // namespace corvane
