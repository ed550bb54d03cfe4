#pragma once
// A one-line text field with a floating label: the label sits inside the empty, unfocused
// field like a hint and rises onto the top edge of the outline when the field has focus or
// content. Outline and fill come from the theme's style sheet (1 px border, 2 px gold when
// focused, radius 10).

#include <QLineEdit>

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

} // namespace corvane
