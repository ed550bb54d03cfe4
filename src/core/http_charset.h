#pragma once
// The charset parameter of a Content-Type header, lower case; empty when none. Shared by the
// cloud client and the breach range check, which both decode answers by their declared set.
#include <QByteArray>
#include <QList>

namespace corvane {

inline QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts[i].trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq < 0 || p.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray v = p.mid(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v.toLower();
    }
    return {};
}

} // namespace corvane
