#pragma once
// The generator: random passwords, pronounceable passwords and PINs on demand. One panel
// serves the generator section of the home shell (its main button copies the value) and the
// sheet the item editor opens beside a password, passphrase or PIN field (its main button
// hands the value back). Every change of an option makes a new value at once, so the value
// shown always matches the options on screen. Nothing is stored.

#include "core/passwords/passwords.h"

#include "core/base/task.h"
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;

namespace corvane {

class WrappedValue;

class SegmentedChoice;
class StrengthGauge;
class SwitchTile;
class TopBar;

class GeneratorPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPasswordLength = 20;
    static constexpr int kPinLength = 6;
    static constexpr int kMinLength = 8;
    static constexpr int kMaxLength = 64;
    static constexpr int kMinPin = 4;
    static constexpr int kMaxPin = 12;

    // The options a panel starts with: `mode`, 6 digits for a PIN, else 20 characters; digits,
    // symbols and uppercase on.
    static GeneratorOptions initialOptions(GeneratorMode mode);

    // `picker`: the panel is in the editor's sheet; its main button is "Use".
    GeneratorPanel(bool picker, GeneratorMode initialMode, QWidget *parent = nullptr);
    // The same with the random bytes of `source` (tests pin the values with a scripted one).
    GeneratorPanel(bool picker, GeneratorMode initialMode, ByteSource source, QWidget *parent = nullptr);
    ~GeneratorPanel() override;

    bool picker() const { return m_picker; }
    const GeneratorOptions &options() const { return m_options; }
    const QString &value() const { return m_value; }

    // Takes `next` as the options when given, makes a new value and shows it.
    void regenerate(std::optional<GeneratorOptions> next = std::nullopt);
    // Mode and length as the user sets them: a new mode resets the length (6 for a PIN, 20
    // otherwise) and keeps the switches.
    void chooseMode(GeneratorMode mode);
    void setLength(int length);
    // The main button: copies (section) or answers the value to the sheet (picker).
    QCoro::Task<void> copy();
    void use();

    // ---- parts, for tests and the screenshot tool ----
    WrappedValue *valueLabel() const { return m_valueLabel; }
    StrengthGauge *gauge() const { return m_gauge; }
    SegmentedChoice *modeChoice() const { return m_modes; }
    QSlider *lengthSlider() const { return m_slider; }
    QLabel *lengthLabel() const { return m_lengthLabel; }
    SwitchTile *uppercaseSwitch() const { return m_uppercase; }
    SwitchTile *digitsSwitch() const { return m_digits; }
    SwitchTile *symbolsSwitch() const { return m_symbols; }
    QPushButton *regenerateButton() const { return m_regenerate; }
    QPushButton *mainButton() const { return m_main; }

Q_SIGNALS:
    void valueChanged(const QString &value);

protected:
    void changeEvent(QEvent *) override;

private:
    void updateControls();
    void restyle();
    void retranslate();

    bool m_picker;
    ByteSource m_source;
    GeneratorOptions m_options;
    QString m_value;

    QWidget *m_output;
    WrappedValue *m_valueLabel;
    StrengthGauge *m_gauge;
    SegmentedChoice *m_modes;
    QLabel *m_lengthTitle;
    QSlider *m_slider;
    QLabel *m_lengthLabel;
    SwitchTile *m_uppercase;
    SwitchTile *m_digits;
    SwitchTile *m_symbols;
    QPushButton *m_regenerate;
    QPushButton *m_main;
};

// The generator section of the home shell: a top bar over the panel (password mode), at
// most 560 wide, centred and scrolling when the window is too short. The shell keeps the
// section, so the value stays while the vault stays unlocked.
class GeneratorScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 560;

    explicit GeneratorScreen(QWidget *parent = nullptr);
    GeneratorPanel *panel() const { return m_panel; }

protected:
    void changeEvent(QEvent *) override;

private:
    TopBar *m_bar;
    GeneratorPanel *m_panel;
};

// Opens the generator for a field of the item editor: a dialog (at most 480 wide) from a
// window width of 840 on, a bottom sheet with a drag handle below. `pin` starts it in PIN
// mode. Completes with the value taken with "Use", or none when it was dismissed.
QCoro::Task<std::optional<QString>> showGeneratorSheet(QWidget *view, bool pin);

} // namespace corvane
