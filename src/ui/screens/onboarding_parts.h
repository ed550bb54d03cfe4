#pragma once
// Pieces the welcome, vault creation, recovery, account and unlock screens share: a centred
// scrolling column under a top bar, plain-text labels coloured by tone, a busy indicator, a
// button that shows it, the rows of a new master password, the wiping of typed secrets when a
// page is taken away (and, from the widgets, the rounded box painted from colour roles).

#include "ui/theme/corvane_theme.h"
#include "ui/widgets/rounded_box.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <optional>

class QEvent;
class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;
class QVariantAnimation;

namespace corvane {

class BreachBadge;
class BusyButton;
class CentredColumn;
class Scheduler;
class StrengthGauge;
class TopBar;

// A label that never interprets its text (it may come from outside), in `style`'s font, with
// its colour from a tone of the style sheet ("muted", "danger", "text", ...), so that it
// follows theme switches.
QLabel *toneLabel(const TextStyle &style, Tone tone, QWidget *parent, Qt::Alignment align = Qt::AlignCenter);

// Sets a button's icon from the shipped set in a colour role and keeps it in that role when
// the theme changes.
void setThemedIcon(QAbstractButton *button, const QString &name, ColorRole role, int size);

class TextField;

// A masked field for a master password: bullets, the secret style at `size`, nothing offered
// to input methods that learn or predict.
TextField *secretField(qreal size, QWidget *parent);

// A page body: one column of at most `maxWidth`, centred horizontally, centred vertically
// while it fits and scrolling when it does not, with `margin` on every side. A widget of the
// column drawn one level up, beside the column, to move unclipped (readInColumnSlot), is read
// in its place in the column, not after it.
class CentredColumn final : public QScrollArea {
    Q_OBJECT
public:
    CentredColumn(int maxWidth, int margin, QWidget *parent = nullptr);
    QVBoxLayout *column() const { return m_column; }

private:
    QVBoxLayout *m_column;
};

// Marks `widget`, a child of a CentredColumn's content drawn over `slot` (a widget of the
// column holding its place), as read where `slot` stands: `slot` offers it as its one child.
void readInColumnSlot(QWidget *widget, QWidget *slot);

// Lays `page` out as a top bar with a back button above a centred column of at most
// `maxWidth`; returns the column to fill and sets `bar`.
QVBoxLayout *pageUnderTopBar(QWidget *page, int maxWidth, TopBar *&bar);

// Whether `e` is the mark the page stack sets on `page` the moment it takes the page away
// (back, pop, removal): typed secrets go then, not when the widget is finally deleted.
bool marksDisposal(const QWidget *page, const QEvent *e);

// Empties a one-line field the way that also drops its undo history (clear() keeps the
// removed text undoable), and overwrites the characters it held.
void wipeLine(QLineEdit *field);

// Shows `message` under a form, hiding `row` (the label or the box that holds it) when there
// is none, and the form's button as busy or ready.
void showFormState(QLabel *label, QWidget *row, const QString &message, BusyButton *button, bool busy);

// A new master password typed twice: the password field, its strength gauge (and, once the
// page is in a window, its breach badge) beside each other, and the confirmation field, added
// to `column`. The widgets belong to the page and are named `<prefix>Password`,
// `<prefix>Confirm` and `<prefix>BreachBadge`.
class NewPasswordRows final : public QObject {
public:
    enum class Verdict { ok, mismatch, tooWeak };

    NewPasswordRows(QVBoxLayout *column, qreal size, const QString &prefix, QWidget *page);

    TextField *password() const { return m_password; }
    TextField *confirm() const { return m_confirm; }
    StrengthGauge *gauge() const { return m_gauge; }
    BreachBadge *badge() const { return m_badge; }

    // Adds the breach badge, which times its lookups on `scheduler`; once only.
    void addBadge(Scheduler &scheduler);
    // Refuses a confirmation that differs and a password below `minimumBits`.
    Verdict check(double minimumBits) const;
    // Empties both fields, the gauge and the badge.
    void wipe();

private:
    void edited(const QString &text);

    QString m_prefix;
    QWidget *m_page;
    TextField *m_password;
    QHBoxLayout *m_meter;
    StrengthGauge *m_gauge;
    BreachBadge *m_badge = nullptr;
    TextField *m_confirm;
};

// An indeterminate circular progress indicator in a colour role.
class Spinner final : public QWidget {
    Q_OBJECT
public:
    Spinner(int size, qreal stroke, ColorRole role, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }
    bool spinning() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    int m_size;
    qreal m_stroke;
    ColorRole m_role;
    QVariantAnimation *m_turn;
};

// A push button that, while busy, is disabled and shows a spinner (and an optional text)
// instead of its label.
class BusyButton final : public QPushButton {
    Q_OBJECT
public:
    BusyButton(int spinnerSize, qreal stroke, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    void setBusyText(const QString &text);
    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    QString label() const { return m_label; }

private:
    void apply();

    QString m_label;
    bool m_busy = false;
    QWidget *m_busyRow;
    Spinner *m_spinner;
    QLabel *m_busyText;
};

} // namespace corvane
