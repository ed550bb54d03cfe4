#pragma once
// Typed secrets leave their fields and memory as soon as they are used: the text is taken
// out of the field (which then holds nothing of it, not even in its undo history) and the
// one remaining copy is overwritten after use.

#include "core/base/secret_string.h"

#include <QLineEdit>
#include <QString>

namespace corvane {

// Overwrites the characters of `text` where nothing else shares them, then empties it.
inline void eraseString(QString &text)
{
    wipeString(text);
}

// The text of a field, taken out of it: the field is emptied first, so that the returned
// string holds the only copy and eraseString can overwrite it after use.
inline QString takeText(QLineEdit *field)
{
    QString text = field->text();
    // setText, unlike clear(), also drops the field's undo history of the typed characters.
    field->setText(QString());
    return text;
}

// Empties a one-line field (if there is one) and overwrites what it held.
inline void eraseLine(QLineEdit *field)
{
    if (!field)
        return;
    QString text = takeText(field);
    eraseString(text);
}

} // namespace corvane
