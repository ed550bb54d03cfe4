#pragma once
// The bar at the top of a page: an optional back button, the title at the start, and
// actions at the end. Page background, no elevation.

#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class TopBar final : public QWidget {
    Q_OBJECT
public:
    explicit TopBar(QWidget *parent = nullptr);

    void setTitle(const QString &title);   // shown as plain text
    QString title() const;
    // The back button removes the page this bar is on from its page stack (no result).
    void setBackVisible(bool visible);
    void setBackToolTip(const QString &tip);
    void addAction(QWidget *action);       // at the end, in the order added
    QToolButton *backButton() const { return m_back; }

Q_SIGNALS:
    void backPressed();

protected:
    void changeEvent(QEvent *) override;

private:
    void restyle();

    QToolButton *m_back;
    QLabel *m_title;
    QHBoxLayout *m_actions;
};

// Names a back button for assistive technology and in its tooltip with the `back` text, and
// keeps both in the language in force. Every back control of a bar calls it (TopBar does for
// its own).
void labelBackButton(QAbstractButton *button);

// Gives `bar` the ground and height of a top bar (the window colour, at least 64 high) and
// returns the row its parts go in: 8 at the start, 12 at the end, 4 between the parts. For a
// bar whose parts TopBar does not offer.
QHBoxLayout *topBarRow(QWidget *bar);

// Lays `screen` out as `bar` above one column on the window colour, as a screen of its own in
// the page stack is; returns the column, which holds the bar and takes the screen's body.
QVBoxLayout *columnUnderBar(QWidget *screen, TopBar *bar);

} // namespace corvane
