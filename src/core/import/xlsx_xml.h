#pragma once
// Reading the XML parts of a workbook safely: every token goes through nextToken(), which
// refuses a DTD and any entity, and every failure is an XlsxException that names the part.

#include "core/import/xlsx_reader.h"

#include <QString>
#include <QXmlStreamReader>
#include <string>

namespace corvane::xlsx {

[[noreturn]] void fail(const QString &what);
[[noreturn]] void tooLarge(const std::string &what);

bool isName(const QXmlStreamReader &xml, QLatin1StringView name);
QString attribute(const QXmlStreamReader &xml, QLatin1StringView name);

// The next token of `part`. No part of a workbook has a reason to carry a DTD, and refusing
// it refuses internal and external entities alike.
QXmlStreamReader::TokenType nextToken(QXmlStreamReader &xml, const QString &part);
// The text of the current element, its children skipped.
QString elementText(QXmlStreamReader &xml, const QString &part);

// Texts in workbooks escape characters XML cannot hold (a carriage return, control codes) as
// _xHHHH_; _x005F_ escapes the underscore itself.
QString unescapeXstring(QString text);

// The text of a shared string item or an inline string, the reader on its start element:
// plain <t>, or runs of <r><t>; phonetic hints (<rPh>) are not part of the text.
QString richText(QXmlStreamReader &xml, const QString &part);

} // namespace corvane::xlsx
