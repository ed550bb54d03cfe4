#pragma once
// The pieces the settings are drawn with: a row (icon, a one-line title, an optional wrapped
// subtitle, and what stands at its end) and a group (a heading in capitals over a card whose
// rows are separated by indented dividers).
//
// A row is a button: Tab reaches it, Enter and Space run it, the arrow keys move between the
// rows of a card. A switch row is checkable (a screen reader hears a check box with its state);
// a radio row is checkable and exclusive within its card (a radio button). Its accessible name
// is the title, its description the subtitle or the value.

#include "ui/theme/corvane_theme.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace corvane {

class ElidedLabel;
class IconView;

namespace settings {

inline constexpr int kRowIconSize = 22;
inline constexpr int kEndIconSize = 16;

class SettingsRow : public QAbstractButton {
    Q_OBJECT
public:
    enum class End {
        none,
        chevron,  // leads to a page or a dialog
        external, // opens a page outside the application
        value,    // the current value's text
        toggle,   // a switch
    };

    // A row with the leading icon `icon` (22, in the muted role).
    SettingsRow(const QString &icon, End end, QWidget *parent = nullptr);
    // A radio row: the indicator stands where the icon would.
    static SettingsRow *radio(QWidget *parent = nullptr);

    void setTitle(const QString &title);       // plain text, one line, cut with an ellipsis
    void setSubtitle(const QString &subtitle); // plain text, wrapped; hidden when empty
    // End::value: the text at the end, in `style` (muted), one line, cut with an ellipsis
    // beyond `maxWidth`.
    void setValue(const QString &value);
    void setValueStyle(const TextStyle &style, int maxWidth);

    QString title() const { return m_titleText; }
    QString subtitle() const { return m_subtitleText; }
    QString value() const { return m_valueText; }
    End end() const { return m_end; }
    bool isRadio() const { return m_radio; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QLabel *valueLabel() const { return m_value; }

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void changeEvent(QEvent *) override;

private:
    SettingsRow(bool radio, const QString &icon, End end, QWidget *parent);
    void updateDescription();

    End m_end;
    bool m_radio;
    QString m_titleText;
    QString m_subtitleText;
    QString m_valueText;
    int m_valueMaxWidth = 0;
    ElidedLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_value = nullptr;
};

class SettingsGroup final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGroup(QWidget *parent = nullptr);

    // Shown in capitals.
    void setTitle(const QString &title);
    QString title() const { return m_titleText; }
    QLabel *heading() const { return m_heading; }
    QWidget *card() const { return m_card; }

    // Adds `row` at the end of the card, after a divider when it is not the first.
    void addRow(QWidget *row);
    int rowCount() const { return m_rows; }
    // Shows or hides `row` (one of the card's) with the divider above it.
    void setRowShown(QWidget *row, bool shown);

private:
    struct Item {
        QWidget *divider; // none for the first row
        QWidget *row;
    };
    QString m_titleText;
    QLabel *m_heading;
    QWidget *m_card;
    QVBoxLayout *m_cardLayout;
    std::vector<Item> m_items;
    int m_rows = 0;
};

} // namespace settings
} // namespace corvane
