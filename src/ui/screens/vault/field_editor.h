#pragma once

#include "core/vault/models.h"

#include <QString>
#include <QWidget>

class QToolButton;

namespace corvane {

class BreachBadge;
class TextField;

namespace item_edit {

// The editor of one field: a one-line field (masked while hidden, for single-line secrets)
// or a multi-line one (one line while hidden, six when shown), with the field's buttons at
// its end: a compact breach badge ("passphrase", "pin"), the generator ("password",
// "passphrase", "pin") and the show / hide eye (secrets).
class FieldEditor final : public QWidget {
    Q_OBJECT
public:
    FieldEditor(const FieldSpec &fieldSpec, const QString &label, const QString &text, QWidget *parent = nullptr);
    ~FieldEditor() override;

    const QString &key() const { return m_key; }
    const FieldSpec &fieldSpec() const { return m_field; }
    QString text() const;
    // Replaces the whole text (the generator's result): no selection, the cursor at the end.
    void setText(const QString &text);
    void setLabel(const QString &label);
    bool hidden() const { return m_hidden; }
    void toggleHidden();
    // The text is drawn as bullets.
    bool masked() const;
    int visibleLines() const;
    bool multiLine() const { return m_field.multiline; }
    // Empties the field and overwrites what it held where the form owns the memory.
    void erase();

    // The compact breach badge at the start of the field's buttons (the form makes it, with
    // its lookup).
    void setBadge(BreachBadge *badge);

    QWidget *input() const;
    QToolButton *generateButton() const { return m_generate; }
    QToolButton *eyeButton() const { return m_eye; }
    BreachBadge *badge() const { return m_badge; }

Q_SIGNALS:
    void textEdited();
    void generateRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *) override;

private:
    class MultiLineField;
    void applyFont();
    void applyHidden();
    void retranslate(const QString &label);
    void placeTrailing();

    FieldSpec m_field;
    QString m_key;
    bool m_hidden;
    TextField *m_line = nullptr;
    MultiLineField *m_multi = nullptr;
    QWidget *m_trailing;
    BreachBadge *m_badge = nullptr;
    QToolButton *m_generate = nullptr;
    QToolButton *m_eye = nullptr;
};

} // namespace item_edit

} // namespace corvane
