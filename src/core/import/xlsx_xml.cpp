#include "core/import/xlsx_xml.h"

namespace corvane::xlsx {

[[noreturn]] void fail(const QString &what)
{
    throw XlsxException(what.toStdString());
}

[[noreturn]] void tooLarge(const std::string &what)
{
    throw ImportTooLargeException(what);
}

bool isName(const QXmlStreamReader &xml, QLatin1StringView name)
{
    return xml.name() == name;
}

QString attribute(const QXmlStreamReader &xml, QLatin1StringView name)
{
    return xml.attributes().value(name).toString();
}

QXmlStreamReader::TokenType nextToken(QXmlStreamReader &xml, const QString &part)
{
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::DTD)
        fail(part + QLatin1String(" declares a DTD"));
    if (token == QXmlStreamReader::EntityReference)
        fail(part + QLatin1String(" uses an entity"));
    if (token == QXmlStreamReader::Invalid)
        fail(QLatin1String("malformed XML in ") + part + QLatin1String(": ") + xml.errorString());
    return token;
}

QString elementText(QXmlStreamReader &xml, const QString &part)
{
    QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
    if (xml.hasError())
        fail(QLatin1String("malformed XML in ") + part + QLatin1String(": ") + xml.errorString());
    return text;
}

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QString unescapeXstring(QString text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            int value = 0;
            bool ok = true;
            for (int k = 2; k < 6 && ok; ++k) {
                const int d = hexDigit(text[i + k]);
                ok = d >= 0;
                value = value * 16 + d;
            }
            if (ok) {
                out.append(QChar(char16_t(value)));
                i += 6;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

QString richText(QXmlStreamReader &xml, const QString &part)
{
    QString text;
    int depth = 1;
    while (depth > 0) {
        const auto token = nextToken(xml, part);
        if (token == QXmlStreamReader::StartElement) {
            if (isName(xml, QLatin1String("t")))
                text += unescapeXstring(elementText(xml, part));
            else if (isName(xml, QLatin1String("rPh")))
                xml.skipCurrentElement();
            else
                ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::EndDocument) {
            fail(QLatin1String("malformed XML in ") + part);
        }
    }
    return text;
}

} // namespace corvane::xlsx
