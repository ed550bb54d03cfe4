#pragma once
// A one-line text field with a floating label: the label sits inside the empty, unfocused
// field like a hint and rises onto the top edge of the outline when the field has focus or
// content. Outline and fill come from the theme's style sheet (1 px border, 2 px gold when
// focused, radius 10).

#include <QLineEdit>

class QLabel;

namespace corvane {

class TextField final : public QLineEdit {
    Q_OBJECT
public:
    explicit TextField(QWidget *parent = nullptr);
    explicit TextField(const QString &label, QWidget *parent = nullptr);

    void setLabel(const QString &label); // shown as plain text
    QString label() const { return m_label; }
    bool labelFloating() const;


protected:
    void paintEvent(QPaintEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;

private:
    QString m_label;
};

// Makes `label` the error line of a form for assistive technology: a notification, read out
// when announceAccessibly() tells of a new error. At creation, before the label is shown.
void markErrorLine(QLabel *label);

// Ties the error the form shows about `field` (a text field of any kind) to it, empty for
// none: it is the field's accessible description, so that a screen reader tells it together
// with the field.
void setFieldError(QWidget *field, const QString &error);

// Paints `label` raised onto the top edge of `field`'s outline, in a gap cut into the border,
// as a focused or filled TextField shows it; from the paint of a field whose style sheet leaves
// the same room above its outline (the multi-line fields). Nothing for an empty label or a
// field outside any theme.
void paintRaisedLabel(QWidget *field, const QString &label);

} // namespace corvane
