#pragma once
// Rows of an import file to proposed vault items.
//
// The header row names the source's format and, through a table of column aliases in English
// and French, which column plays which role; each further row gets a type (from its type
// column, else from which values it has), that type's fields and a name. Every import source
// produces the same result types, and the review screen converts a proposal to another type
// before saving it. Pure computation: nothing here fails on any input.

#include "core/import/text_decode.h"
#include "core/vault/models.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace corvane {

enum class ImportFormat {
    bitwarden,
    onePassword,
    chrome,
    applePasswords,
    keepass,
    lastpass,
    dashlane,
    corvane,
    dravolin,
    generic,
};

// What the review screen shows for a format: "Bitwarden", ..., "Chrome / Edge", "CSV".
QString importFormatLabel(ImportFormat format);

struct ImportCandidate {
    // "row-<i>" (i: position among the rows read, the header being 0), "cvx-<i>", "dv-<id>".
    QString id;
    ItemData item;
    // The type found when the source was read; retyping the item leaves it as it was.
    ItemType type = ItemType::secureNote;

    // Makes the item one of `newType`: fields of that type stay, every other non-empty value
    // becomes a "key: value" line in "notes" ("body" for a secure note) after the value kept
    // there. Name and favourite stay; creation and change times go.
    void retype(ItemType newType);
};

struct ImportResult {
    ImportFormat format = ImportFormat::generic;
    std::vector<ImportCandidate> candidates;  // in source order
    int skipped = 0;                          // rows or records left out for holding no secret

    // Candidates grouped by `type`: groups in the order of their first candidates, each in
    // source order. The pointers are valid while `candidates` is not resized.
    std::vector<std::pair<ItemType, std::vector<ImportCandidate *>>> byType();
    std::vector<std::pair<ItemType, std::vector<const ImportCandidate *>>> byType() const;
};

// The first row is the header. No rows: format generic, nothing skipped.
ImportResult mapRows(const ImportRows &rows);
ImportFormat detectFormat(const QStringList &header);

namespace detail {

// Column roles, in the order the mapping tries them.
enum class Col {
    name, url, username, password, notes, totp, host, port, email, privateKey, publicKey,
    passphrase, token, service, seed, address, network, pin, type, folder, serverIn, serverOut,
};
inline constexpr int kColCount = 22;

struct ColumnAliases {
    Col col;
    std::span<const char *const> aliases;  // UTF-8, in the order they are tried
};
std::span<const ColumnAliases> columnAliases();

// The value of every role for one row (trimmed cells; empty when the role has no column).
class RoleValues {
public:
    QString &operator[](Col c) { return m_values[std::size_t(c)]; }
    const QString &operator[](Col c) const { return m_values[std::size_t(c)]; }

private:
    std::array<QString, kColCount> m_values;
};

// Trimmed, lower-cased, every run of white space, "_" and "-" made one space.
QString norm(QStringView text);
// Role -> column index; roles without a column are absent.
std::map<Col, qsizetype> mapColumns(const QStringList &header);
ItemType inferType(const RoleValues &values);
QString nameFrom(const RoleValues &values);
QString hostFromUrl(const QString &text);
QString portFromUrl(const QString &text);
QString totpSecret(const QString &text);
bool looksLikeMailProvider(const QString &lowerUrl);

} // namespace detail

// mapRows one row at a time, for readers that hand rows over as they read them: only the
// candidates stay, each sharing the cell texts it keeps.
class ImportRowMapper {
public:
    // The header first, then the rows in order.
    void add(const QStringList &row);
    // Room for the candidates of up to `rows` rows, the header included.
    void reserve(qsizetype rows);
    // What the rows added so far give; the mapper starts over.
    ImportResult take();

private:
    // Folder names seen so far, up to kSharedFolders of them (a column of ids is no folder).
    static constexpr qsizetype kSharedFolders = 1024;
    void shareFolder(QString &folder);

    ImportResult m_result;
    std::array<qsizetype, detail::kColCount> m_columnOf{};
    QSet<QString> m_folders;
    qsizetype m_rowsRead = 0;
};

} // namespace corvane
