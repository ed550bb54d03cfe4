// The generator panel in its three modes (length, switches, copy, strength) and the sheet
// that hands a value to the item editor.
#include "item_screens_rig.h"

#include "ui/framework/overlay_host.h"
#include "ui/screens/generator_screen.h"
#include "ui/widgets/segmented_choice.h"
#include "ui/widgets/strength_gauge.h"
#include "ui/widgets/switch_tile.h"
#include "ui/widgets/wrap_label.h"

#include <QAccessible>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextLayout>

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::ScreenRig;

// Most tests mount a GeneratorScreen as the page root through openSection, drive its panel with
// clicks, slider values or accessibility actions, and read back its options, value, labels and
// switches; one test builds a panel directly with its own byte source. The rig's settle() runs
// after mounting and after layout-changing steps, so checks see finished geometry and handled
// queued work. The sheet tests start showGeneratorSheet through a coroutine that writes into a
// SheetAnswer on the test's stack, and spin until it is done before that answer goes out of scope.
class GeneratorTest : public ::testing::Test {
protected:
    // Replaces whatever root the host had and settles, so the returned screen is laid out and its
    // panel already holds a generated value.
    GeneratorScreen *openSection()
    {
        auto *screen = new GeneratorScreen;
        rig.host->pages().setRoot(screen);
        rig.settle();
        return screen;
    }

    ScreenRig rig;
};

// True for an empty string, as std::all_of is on an empty range; QChar::isDigit also accepts
// non-ASCII digits.
bool allDigits(const QString &s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
}

TEST_F(GeneratorTest, SectionOpensInPasswordModeWithAFreshValue)
{
    GeneratorPanel *p = openSection()->panel();
    // The whole options record is compared, so any new default, in mode, length or any switch,
    // fails here.
    EXPECT_EQ(p->options(), (GeneratorOptions{GeneratorMode::password, 20, true, true, true}));
    EXPECT_EQ(p->value().size(), 20);
    EXPECT_EQ(p->valueLabel()->value(), p->value());
    EXPECT_FALSE(p->valueLabel()->acceptRichText());
    EXPECT_EQ(p->modeChoice()->current(), 0);
    for (SwitchTile *s : {p->uppercaseSwitch(), p->digitsSwitch(), p->symbolsSwitch()}) {
        EXPECT_TRUE(s->isVisible());
        EXPECT_TRUE(s->isChecked());
    }
    EXPECT_EQ(p->mainButton()->text(), QStringLiteral("Copy"));
    // The gauge is checked against a fresh estimate of the same value, so it must follow the value
    // shown, not a stale one.
    EXPECT_EQ(p->gauge()->estimate().bits, estimateEntropy(p->value()).bits);
}

// The value shown is the value copied: at the longest length and the smallest window every
// character is on screen, the value breaking inside itself rather than running out of its box.
TEST_F(GeneratorTest, TheLongestValueShowsWholeInTheSmallestWindow)
{
    rig.host->resize(720, 560);
    GeneratorPanel *p = openSection()->panel();
    for (GeneratorMode mode : {GeneratorMode::password, GeneratorMode::pronounceable}) {
        SCOPED_TRACE(generatorModeText(mode));
        p->chooseMode(mode);
        p->setLength(64);
        rig.settle();
        WrappedValue *shown = p->valueLabel();
        ASSERT_EQ(shown->value().size(), 64);
        EXPECT_EQ(shown->value(), p->value());
        // Two lines or more means the 64 characters wrap inside the value instead of overflowing
        // one line.
        EXPECT_GE(shown->lineCount(), 2);
        // Every laid-out line lies inside the widget, and the widget inside the output box.
        QString drawn;
        // Each block's laid-out lines are walked and their slices joined; equality with the value
        // shows no character was dropped or doubled by wrapping. The 0.5 allows for fractional
        // text widths.
        for (QTextBlock b = shown->document()->begin(); b.isValid(); b = b.next())
            for (int i = 0; i < b.layout()->lineCount(); ++i) {
                const QTextLine line = b.layout()->lineAt(i);
                EXPECT_LE(line.naturalTextWidth(), shown->viewport()->width() + 0.5);
                EXPECT_LE(line.y() + line.height(), shown->viewport()->height() + 0.5);
                drawn += b.text().mid(line.textStart(), line.textLength());
            }
        EXPECT_EQ(drawn, p->value());
        // Both rectangles are in the parent's coordinates, so containment means the value widget
        // lies fully inside its box.
        const QRect box = shown->parentWidget()->rect();
        EXPECT_TRUE(box.contains(shown->geometry())) << "the value stays in its box";
    }
    // The mode choice says which mode is on to assistive technology.
    QAccessibleInterface *modes = QAccessible::queryAccessibleInterface(p->modeChoice());
    // Segment 1 is checked because the loop above ended in pronounceable mode; pressing segment 2
    // through its accessible action must switch the panel to PIN.
    ASSERT_EQ(modes->childCount(), 3);
    EXPECT_EQ(modes->child(1)->role(), QAccessible::RadioButton);
    EXPECT_EQ(modes->child(1)->text(QAccessible::Name), QStringLiteral("Pronounceable"));
    EXPECT_TRUE(modes->child(1)->state().checked);
    EXPECT_FALSE(modes->child(0)->state().checked);
    modes->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(p->options().mode, GeneratorMode::pin);
}

TEST_F(GeneratorTest, ModesSetTheirLengthRangeAndSwitches)
{
    GeneratorPanel *p = openSection()->panel();
    struct Case {
        int segment;
        GeneratorMode mode;
        int length, min, max;
        bool letters, symbols;
    };
    // PIN comes twice so the second visit shows that leaving pronounceable (length 20) does not
    // carry its length into PIN, which must come back to 6.
    for (const Case &c : {Case{2, GeneratorMode::pin, 6, 4, 12, false, false},
                          Case{1, GeneratorMode::pronounceable, 20, 8, 64, true, false},
                          Case{2, GeneratorMode::pin, 6, 4, 12, false, false},
                          Case{0, GeneratorMode::password, 20, 8, 64, true, true}}) {
        SCOPED_TRACE(generatorModeText(c.mode));
        // Clicks at the segment's centre, so the mouse path is tested, not chooseMode.
        QTest::mouseClick(p->modeChoice(), Qt::LeftButton, {}, p->modeChoice()->segmentRect(c.segment).center());
        EXPECT_EQ(p->options().mode, c.mode);
        EXPECT_EQ(p->options().length, c.length);
        EXPECT_EQ(p->value().size(), c.length);
        EXPECT_EQ(p->lengthSlider()->minimum(), c.min);
        EXPECT_EQ(p->lengthSlider()->maximum(), c.max);
        EXPECT_EQ(p->lengthLabel()->text(), QString::number(c.length));
        EXPECT_EQ(p->uppercaseSwitch()->isVisible(), c.letters);
        EXPECT_EQ(p->digitsSwitch()->isVisible(), c.letters);
        EXPECT_EQ(p->symbolsSwitch()->isVisible(), c.symbols);
        if (c.mode == GeneratorMode::pin) {
            EXPECT_TRUE(allDigits(p->value())) << p->value().toStdString();
        }
    }
}

TEST_F(GeneratorTest, SwitchesKeepTheirSettingAcrossModes)
{
    GeneratorPanel *p = openSection()->panel();
    // Symbols start on, so one click turns them off and the value is regenerated from letters and
    // digits only.
    QTest::mouseClick(p->symbolsSwitch(), Qt::LeftButton);
    EXPECT_FALSE(p->options().symbols);
    const QString noSymbols = p->value();
    EXPECT_TRUE(std::all_of(noSymbols.begin(), noSymbols.end(), [](QChar c) { return c.isLetterOrNumber(); }));
    // Going to another mode and back must not reset the switch to its default.
    p->chooseMode(GeneratorMode::pronounceable);
    p->chooseMode(GeneratorMode::password);
    EXPECT_FALSE(p->symbolsSwitch()->isChecked());
    EXPECT_FALSE(p->options().symbols);
}

TEST_F(GeneratorTest, EverySliderStepMakesAValueOfThatLength)
{
    GeneratorPanel *p = openSection()->panel();
    int changes = 0;
    QObject::connect(p, &GeneratorPanel::valueChanged, [&] { ++changes; });
    // The default length is 20, so moving to 8 is one change and 9 to 64 are 56 more: 57 in all,
    // one valueChanged per step.
    p->lengthSlider()->setValue(8);
    for (int length = 9; length <= 64; ++length) {
        p->lengthSlider()->setValue(length);
        ASSERT_EQ(p->value().size(), length);
        ASSERT_EQ(p->lengthLabel()->text(), QString::number(length));
    }
    EXPECT_EQ(changes, 57);
}

TEST_F(GeneratorTest, RegenerateKeepsTheOptionsAndChangesTheValue)
{
    // Every byte asked for is the next counter value, wrapping at 256, so the second generation
    // sees other bytes than the first and the inequality below does not rest on chance.
    std::uint8_t next = 0;
    auto *p = new GeneratorPanel(false, GeneratorMode::password, [&next](std::span<std::uint8_t> out) {
        for (auto &b : out)
            b = next++;
    });
    rig.host->pages().setRoot(p);
    const QString first = p->value();
    const GeneratorOptions options = p->options();
    QTest::mouseClick(p->regenerateButton(), Qt::LeftButton);
    EXPECT_EQ(p->options(), options);
    EXPECT_NE(p->value(), first);
}

TEST_F(GeneratorTest, CopyPutsTheValueOnTheClipboardWithTheStandardMessage)
{
    GeneratorPanel *p = openSection()->panel();
    QTest::mouseClick(p->mainButton(), Qt::LeftButton);
    rig.settle();
    EXPECT_EQ(rig.clipboard.text, p->value());
    EXPECT_EQ(rig.message(), QStringLiteral("Copied. Clipboard will clear in 30 s."));
    // The message stays exactly kDefaultDuration: still shown 1 ms before, gone once that last
    // millisecond passes.
    rig.advance(MessageHost::kDefaultDuration - 1ms);
    EXPECT_TRUE(rig.host->messages().showing());
    rig.advance(1ms);
    EXPECT_FALSE(rig.host->messages().showing());
}

// done tells a finished sheet from a pending one; a finished sheet with no value was dismissed.
struct SheetAnswer {
    bool done = false;
    std::optional<QString> value;
};

// out points into the caller's frame, so the caller must wait for done before returning.
QCoro::Task<void> openSheet(QWidget *view, bool pin, SheetAnswer *out)
{
    QCoro::Task<std::optional<QString>> asking = showGeneratorSheet(view, pin);
    out->value = co_await std::move(asking);
    out->done = true;
}

TEST_F(GeneratorTest, SheetIsADialogFrom840WideAndAnswersTheValueUsed)
{
    // 840 is the first width shown as a dialog; 839 gives a bottom sheet.
    for (const auto &[width, style] : {std::pair{840, PresentStyle::dialog}, std::pair{839, PresentStyle::bottomSheet}}) {
        SCOPED_TRACE(width);
        rig.host->resize(width, 800);
        EXPECT_EQ(OverlayHost::chooserStyle(rig.host.get()), style);
        SheetAnswer answer;
        // pin is true, so the panel opens in PIN mode with Use as its main button.
        openSheet(rig.host->pages().root(), true, &answer);
        rig.settle();
        ASSERT_EQ(rig.host->overlays().count(), 1);
        auto *panel = rig.host->overlays().topContent()->findChild<GeneratorPanel *>();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->picker());
        EXPECT_EQ(panel->options().mode, GeneratorMode::pin);
        EXPECT_EQ(panel->mainButton()->text(), QStringLiteral("Use"));
        const QString shown = panel->value();
        QTest::mouseClick(panel->mainButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::spinUntil([&] { return answer.done; }));
        EXPECT_EQ(answer.value, shown);
        // In picker mode the main button only resolves the sheet, so the clipboard stays empty.
        EXPECT_EQ(rig.clipboard.text, QString()) << "the sheet hands the value over, it does not copy";
    }

    SheetAnswer dismissed;
    // With pin false the sheet opens in password mode; dismissing it finishes the task with no
    // value.
    openSheet(rig.host->pages().root(), false, &dismissed);
    rig.settle();
    EXPECT_EQ(rig.host->overlays().topContent()->findChild<GeneratorPanel *>()->options().mode, GeneratorMode::password);
    rig.host->overlays().dismissTop();
    ASSERT_TRUE(testing::spinUntil([&] { return dismissed.done; }));
    EXPECT_FALSE(dismissed.value.has_value());
}

} // namespace
} // namespace corvane
