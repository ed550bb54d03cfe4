// A CSV import file, from its bytes to proposed items: decodeImportText, parseCsv, mapRows and
// retyping. None of them may fail on any input. The decoder must pick the encoding the byte
// order mark or the bytes call for, the CSV reader must cut exactly the rows a plain reading
// of its scan rules gives, and the mapping must propose only rows that hold a secret and must
// keep every value of such a row somewhere in the proposed item, also after retyping.

#include "fuzz/contracts/contract.h"
#include "fuzz/contracts/targets.h"

#include "core/import/csv_parser.h"
#include "core/import/import_mapper.h"
#include "core/import/import_stream.h"
#include "core/import/text_decode.h"

#include <algorithm>

namespace corvane::fuzz {

using detail::Col;

namespace {

// These readers accept every input: any exception breaks their contract.
template <typename F>
auto noThrow(const char *what, F &&fn)
{
    decltype(fn()) out{};
    allowOnly<>(what, [&] { out = fn(); });
    return out;
}

void checkDecoded(ByteSpan bytes, const QString &text)
{
    const char *raw = reinterpret_cast<const char *>(bytes.data());
    const auto size = qsizetype(bytes.size());
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        // Lenient: what is well-formed reads as itself, each malformed sequence as U+FFFD.
        if (isStrictUtf8(bytes.subspan(3)))
            require(text.toUtf8() == QByteArray(raw + 3, size - 3), "UTF-8 text after a mark misread");
        else
            require(text.contains(QChar(0xFFFD)) && text.size() <= size - 3, "malformed UTF-8 after a mark misread");
    } else if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool little = bytes[0] == 0xFF;
        require(text.size() == (size - 2) / 2, "UTF-16 text of the wrong length");
        for (qsizetype i = 0; i < text.size(); ++i) {
            const unsigned first = bytes[size_t(2 + 2 * i)], second = bytes[size_t(3 + 2 * i)];
            require(text[i].unicode() == (little ? first | (second << 8) : (first << 8) | second),
                    "UTF-16 code units misread");
        }
    } else if (isStrictUtf8(bytes)) {
        require(text.toUtf8() == QByteArray(raw, size), "UTF-8 text misread");
    } else {
        require(text == QString::fromLatin1(raw, size), "text that is not UTF-8 must read as Latin-1");
    }
}

// The scan of the CSV rules, character by character, with nothing clever in it.
ImportRows plainCsv(QStringView text)
{
    if (text.startsWith(u'\uFEFF'))
        text = text.sliced(1);
    const QChar delimiter = sniffDelimiter(text);
    ImportRows rows;
    QStringList row;
    QString field;
    bool inQuotes = false;
    auto endRow = [&] {
        row.append(field);
        field.clear();
        if (std::any_of(row.begin(), row.end(), [](const QString &c) { return !isBlankCell(c); }))
            rows.append(row);
        row.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field.append(u'"');
                ++i;
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                field.append(c);
            }
        } else if (c == u'"') {
            inQuotes = true;
        } else if (c == delimiter) {
            row.append(field);
            field.clear();
        } else if (c == u'\r' || c == u'\n') {
            endRow();
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            field.append(c);
        }
    }
    endRow();
    return rows;
}

// Every non-empty value must be one of the item's field values or a part of one.
bool kept(const ItemData &item, const QString &value)
{
    if (value.isEmpty())
        return true;
    return std::any_of(item.fields.begin(), item.fields.end(), [&](const auto &f) { return f.second.contains(value); });
}

bool onlyNonEmpty(const ItemData &item)
{
    return std::none_of(item.fields.begin(), item.fields.end(), [](const auto &f) { return f.second.isEmpty(); });
}

void checkRetype(const ImportCandidate &original)
{
    for (ItemType to : kAllItemTypes) {
        ImportCandidate c = original;
        allowOnly<>("retype", [&] { c.retype(to); });
        require(c.type == original.type && c.id == original.id, "retyping changed the candidate's own type or id");
        require(c.item.type == to && c.item.name == original.item.name, "retyping gave another type or name");
        require(!c.item.createdAt && !c.item.updatedAt, "a proposed item carries times");
        require(onlyNonEmpty(c.item), "retyping left an empty field");
        if (to == original.item.type) {
            require(c.item == original.item, "retyping to the same type changed the item");
            continue;
        }
        const QString target = to == ItemType::secureNote ? QStringLiteral("body") : QStringLiteral("notes");
        for (const auto &[key, value] : c.item.fields)
            require(findFieldSpec(to, key) || key == target, "retyping kept a key the new type has no field for");
        for (const auto &[key, value] : original.item.fields)
            require(kept(c.item, value), "retyping lost a value");
    }
}

void checkMapping(const ImportRows &rows)
{
    const ImportResult result = noThrow("mapRows", [&] { return mapRows(rows); });
    if (rows.isEmpty()) {
        require(result.candidates.empty() && result.skipped == 0 && result.format == ImportFormat::generic,
                "no rows must map to nothing");
        return;
    }
    require(result.format == detectFormat(rows.front()), "format is not the header's");
    require(qsizetype(result.candidates.size()) + result.skipped == rows.size() - 1,
            "candidates and skipped rows do not add up to the data rows");

    const auto columns = detail::mapColumns(rows.front());
    qsizetype lastRow = 0;
    for (const ImportCandidate &c : result.candidates) {
        require(c.id.startsWith(QLatin1String("row-")), "candidate id is not row-<i>");
        bool ok = false;
        const qsizetype i = c.id.mid(4).toLongLong(&ok);
        require(ok && i > lastRow && i < rows.size(), "candidate ids out of order or range");
        lastRow = i;
        require(c.type == c.item.type && !c.item.favorite && !c.item.createdAt && !c.item.updatedAt,
                "a proposed item of another type, a favourite or with times");
        require(!c.item.name.isEmpty(), "a proposed item without a name");
        require(onlyNonEmpty(c.item), "a proposed item holds an empty field");

        detail::RoleValues v;
        for (const auto &[col, index] : columns)
            if (index < rows[i].size())
                v[col] = rows[i][index].trimmed();
        bool secret = false;
        for (Col s : {Col::password, Col::privateKey, Col::token, Col::seed, Col::totp, Col::notes, Col::pin})
            secret = secret || !v[s].isEmpty();
        require(secret, "a row without a secret was proposed");
        require(v[Col::name].isEmpty() || c.item.name == v[Col::name], "the name column was not the name");
        for (int r = 0; r < detail::kColCount; ++r) {
            const Col col = Col(r);
            // The name has its own place, the type only decides; a server's address may be
            // taken apart into host and port, a link's secret out of the link.
            if (col == Col::name || col == Col::type || col == Col::totp
                || (col == Col::url && c.item.type == ItemType::sshServer))
                continue;
            require(kept(c.item, v[col]), "a value of an imported row was lost");
        }
        if (!v[Col::totp].isEmpty())
            require(kept(c.item, v[Col::totp]) || kept(c.item, detail::totpSecret(v[Col::totp])),
                    "a one-time-code secret of an imported row was lost");
        checkRetype(c);
    }

    const auto groups = result.byType();
    std::size_t grouped = 0;
    for (const auto &[type, members] : groups) {
        grouped += members.size();
        for (const ImportCandidate *m : members)
            require(m->type == type, "a candidate in another type's group");
    }
    require(grouped == result.candidates.size(), "byType lost or repeated candidates");
}

} // namespace

void checkImportText(ByteSpan input)
{
    const QString text = noThrow("decodeImportText", [&] {
        return decodeImportText(QByteArrayView(reinterpret_cast<const char *>(input.data()), qsizetype(input.size())));
    });
    checkDecoded(input, text);

    const QChar delimiter = noThrow("sniffDelimiter", [&] { return sniffDelimiter(text); });
    require(QStringView(u",;\t|").contains(delimiter), "sniffDelimiter gave no candidate");
    const ImportRows rows = noThrow("parseCsv", [&] { return parseCsv(text); });
    require(rows == plainCsv(text), "parseCsv cut other rows than its scan rules give");
    checkMapping(rows);

    // The import flow's road maps each row as it reads it, mostly straight from the bytes.
    const QByteArrayView bytes(reinterpret_cast<const char *>(input.data()), qsizetype(input.size()));
    require(isWellFormedUtf8(bytes) == isStrictUtf8(input), "isWellFormedUtf8 misjudged the bytes");
    const ImportResult whole = mapRows(rows);
    const ImportResult streamed = noThrow("importCsv", [&] { return importCsv(SecretBytes(input)); });
    require(streamed.format == whole.format && streamed.skipped == whole.skipped
                && streamed.candidates.size() == whole.candidates.size(),
            "importCsv recognised or skipped otherwise than mapRows over parseCsv");
    for (std::size_t i = 0; i < whole.candidates.size(); ++i) {
        const ImportCandidate &a = streamed.candidates[i], &b = whole.candidates[i];
        require(a.id == b.id && a.type == b.type && a.item == b.item, "importCsv proposed another item than mapRows");
    }
}

} // namespace corvane::fuzz
