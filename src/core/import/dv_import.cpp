/*
 * Reads another program's encrypted export through detail::openExport and maps its records to
 * import candidates. mapRecords first turns each list entry into a Record that points into the
 * payload and builds an id lookup. It then walks the records in order: each host, SSH key,
 * database connection, account, credential and snippet becomes one candidate, while identities are
 * held back. A host borrows username, password and key label from the identity it names.
 * Identities whose password no host took are added at the end as notes, unknown kinds are counted
 * as skipped, and each candidate gets a distinct "dv-" id.
 */
#include "core/import/dv_import.h"

#include "core/base/errors.h"
#include "core/crypto/seal.h"
#include "core/import/cvx_file.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <vector>

namespace corvane {

namespace {

// Any of the three format strings is accepted; a "format" that is not a string, or is missing,
// gives false without throwing.
bool knownFormat(const Json &file)
{
    const Json *format = jsonMember(file, "format");
    if (!format || !format->is_string())
        return false;
    const std::string &f = format->get_ref<const std::string &>();
    return f == "dravolin-export" || f == "dravoxo-export" || f == "velsant-export";
}

// A value in text form: a string as it is, a number or boolean as its literal, an object or
// a list as its compact JSON; trimmed; absent or null is empty.
QString textOf(const Json *value)
{
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return qstr(value->get_ref<const std::string &>()).trimmed();
    // Example: the number 22 gives "22" and the boolean true gives "true", so at the "tls" check a
    // boolean true and the string "true" both count.
    return qstr(value->is_structured() ? dumpCompact(*value) : value->dump()).trimmed();
}

const Json &noData()
{
    // A static empty object gives a Record without "data" a valid place to look members up; every
    // lookup finds nothing, so text() returns empty.
    static const Json empty = Json::object();
    return empty;
}

// One record of the payload. Its data stays in the payload, which the reader wipes: a copy
// here would be a second tree of secrets freed unzeroed.
struct Record {
    QString id;
    QString kind;
    const Json *data = &noData();

    QString text(std::string_view key) const { return textOf(jsonMember(*data, key)); }
};

// Drops empty values, names an unnamed item by its type's wire name.
ImportCandidate makeCandidate(ItemType type, QString name, std::vector<std::pair<const char *, QString>> fields)
{
    ImportCandidate c;
    c.type = type;
    c.item.type = type;
    // Example: an SSH key record with no label is named by the wire name of ItemType::sshKey.
    c.item.name = name.isEmpty() ? QString::fromLatin1(ItemTypeWire::name(type)) : std::move(name);
    c.item.favorite = false;
    // Empty values never become fields, so a host with no password gets no "password" field at
    // all.
    for (auto &[key, value] : fields)
        if (!value.isEmpty())
            c.item.fields.set(QString::fromLatin1(key), value);
    return c;
}

// Empty lines are dropped: {"", "tags: a"} gives "tags: a", with no leading blank line and no
// stray newline.
QString joinLines(const QStringList &lines)
{
    QStringList kept;
    for (const QString &l : lines)
        if (!l.isEmpty())
            kept << l;
    return kept.join(QLatin1Char('\n'));
}

} // namespace

bool DvImport::looksLike(ByteSpan bytes) noexcept
{
    // Uses the same strict parse as read but does no derivation; a non-object or a file with
    // another format gives false.
    std::optional<Json> file = detail::parseJsonObject(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    return file && knownFormat(*file);
}

QCoro::Task<ImportResult> DvImport::read(SecretBytes bytes, QString passphrase)
{
    auto opening = detail::openExport(std::move(bytes), std::move(passphrase), knownFormat, "not a Dravolin export", "payload", kDvLabel);
    Json payload = co_await std::move(opening);
    const JsonWipe wipe{payload};
    const Json *items = jsonMember(payload, "items");
    if (!items)
        throw TypeError("\"items\" must be a list of objects");
    // The records point into the payload, so the mapping must finish before the JsonWipe above
    // clears it; the candidates hold their own QString copies.
    ImportResult result = mapRecords(*items);
    co_return result;
}

ImportResult DvImport::mapRecords(const Json &items)
{
    if (!items.is_array())
        throw TypeError("\"items\" must be a list of objects");
    std::vector<Record> records;
    records.reserve(items.size());
    for (std::size_t pos = 0; pos < items.size(); ++pos) {
        const Json &entry = items[pos];
        if (!entry.is_object())
            throw TypeError("\"items\" must be a list of objects");
        Record r;
        const Json *id = jsonMember(entry, "id");
        // A missing id takes the entry's position (the third entry becomes "2"); a numeric id 7
        // becomes "7" through textOf.
        r.id = id ? textOf(id) : QString::number(pos);
        r.kind = textOf(jsonMember(entry, "type"));
        if (const Json *data = jsonMember(entry, "data")) {
            if (!data->is_object())
                throw TypeError("\"data\" must be an object");
            // Without "data" the record keeps noData(); a "data" that is not an object fails the
            // whole read.
            r.data = data;
        }
        records.push_back(std::move(r));
    }
    // Id -> position of the record the lookup gives: a later record with the same id
    // replaces an earlier one.
    QHash<QString, int> lookup;
    // records is not resized after this point, so the pointers that find returns stay valid for
    // the rest of the method.
    for (int pos = 0; pos < int(records.size()); ++pos)
        lookup.insert(records[std::size_t(pos)].id, pos);
    const auto find = [&](const QString &id) -> const Record * {
        // An empty reference never matches, even if some record's id is the empty string.
        if (id.isEmpty())
            return nullptr;
        auto it = lookup.constFind(id);
        return it == lookup.constEnd() ? nullptr : &records[std::size_t(*it)];
    };

    ImportResult result;
    result.format = ImportFormat::dravolin;
    QSet<QString> takenIds;
    const auto add = [&](ImportCandidate c, int pos) {
        // Example: records at positions 0 and 4 with id "a" give "dv-a" and "dv-a#4". If position
        // 1 has id "a#4", it takes "dv-a#4" first, and position 4 then becomes "dv-a#4#4".
        QString id = QStringLiteral("dv-") + records[std::size_t(pos)].id;
        // Selection and progress go by id: two records must not share one.
        // A record's own id may already read like a suffixed one ("3#1"): suffix again
        // until the id is free.
        while (takenIds.contains(id))
            id += QStringLiteral("#%1").arg(pos);
        takenIds.insert(id);
        c.id = id;
        result.candidates.push_back(std::move(c));
    };
    std::vector<bool> usedIdentity(records.size(), false);
    std::vector<int> identities;

    for (int pos = 0; pos < int(records.size()); ++pos) {
        const Record &r = records[std::size_t(pos)];
        const auto d = [&r](std::string_view key) { return r.text(key); };
        if (r.kind == QLatin1String("host")) {
            QString username = d("username");
            QString password = d("password");
            QString keyLine;
            if (const Record *identity = find(d("identity_id"))) {
                // The pointer difference gives the found record's position, which indexes
                // usedIdentity.
                const int identityPos = int(identity - records.data());
                const QString identityPassword = identity->text("password");
                if (username.isEmpty())
                    username = identity->text("username");
                // Examples: host "p" with identity "q" keeps "p", and the identity later stands
                // alone. An empty host password takes "q" and the identity is marked used. An
                // identity password that is empty or equal to the host's is also marked used.
                bool passwordWentIn = identityPassword.isEmpty() || identityPassword == password;
                if (password.isEmpty()) {
                    password = identityPassword;
                    passwordWentIn = true;
                }
                // An identity whose password no host took keeps it: it stands alone.
                if (passwordWentIn)
                    usedIdentity[std::size_t(identityPos)] = true;
                if (const Record *key = find(identity->text("ssh_key_id")))
                    keyLine = QStringLiteral("ssh key: ") + key->text("label");
            }
            QString tagsLine;
            // Each tag goes through textOf, so ["prod", 3] gives "tags: prod, 3"; an empty list
            // gives no line.
            if (const Json *tags = jsonMember(*r.data, "tags")) {
                if (!tags->is_array())
                    throw TypeError("\"tags\" must be a list");
                QStringList texts;
                for (const Json &tag : *tags)
                    texts << textOf(&tag);
                if (!texts.isEmpty())
                    tagsLine = QStringLiteral("tags: ") + texts.join(QStringLiteral(", "));
            }
            const QString label = d("label");
            const QString port = d("port");
            // The name falls back to the address, and a missing port becomes "22".
            add(makeCandidate(ItemType::sshServer, label.isEmpty() ? d("address") : label,
                              {{"host", d("address")},
                               {"port", port.isEmpty() ? QStringLiteral("22") : port},
                               {"username", username},
                               {"password", password},
                               {"notes", joinLines({keyLine, tagsLine})}}),
                pos);
        } else if (r.kind == QLatin1String("ssh_key")) {
            add(makeCandidate(ItemType::sshKey, d("label"),
                              {{"public_key", d("public_key")}, {"private_key", d("private_key")}, {"passphrase", d("passphrase")}}),
                pos);
        } else if (r.kind == QLatin1String("db_connection")) {
            const QString label = d("label");
            const QString engine = d("engine");
            const QString host = d("host");
            const QString port = d("port");
            QString url = engine + QStringLiteral("://") + host;
            if (!port.isEmpty())
                url += QLatin1Char(':') + port;
            url += QLatin1Char('/') + d("database");
            QString notes = QStringLiteral("database: ") + d("database");
            if (d("tls") == QLatin1String("true"))
                notes += QStringLiteral("\ntls: yes");
            // With no label the name is engine and host, e.g. "postgres db".
            add(makeCandidate(ItemType::website, label.isEmpty() ? engine + QLatin1Char(' ') + host : label,
                              {{"url", url}, {"username", d("username")}, {"password", d("password")}, {"notes", notes}}),
                pos);
        } else if (r.kind == QLatin1String("github_account")) {
            // The name and notes always carry their fixed prefix, so even an empty login gives a
            // non-empty name and notes.
            add(makeCandidate(ItemType::apiToken, QStringLiteral("GitHub ") + d("login"),
                              {{"service", QString::fromLatin1(kDvGithubService)},
                               {"token", d("token")},
                               {"notes", QStringLiteral("login: ") + d("login")}}),
                pos);
        } else if (r.kind == QLatin1String("ai_credential")) {
            const QString label = d("label");
            add(makeCandidate(ItemType::apiToken, label.isEmpty() ? d("provider") : label,
                              {{"service", d("provider")}, {"token", d("api_key")}}),
                pos);
        } else if (r.kind == QLatin1String("snippet")) {
            add(makeCandidate(ItemType::secureNote, d("label"), {{"body", d("script")}}), pos);
        } else if (r.kind == QLatin1String("identity")) {
            // Identities are deferred so that a host listed after its identity can still claim it
            // before the identity is judged unused.
            identities.push_back(pos);
        } else {
            ++result.skipped;
        }
    }

    // The identities no host used stand alone, after every other record.
    for (int pos : identities) {
        if (usedIdentity[std::size_t(pos)])
            continue;
        const Record &r = records[std::size_t(pos)];
        const QString password = r.text("password");
        // An unused identity with no password carries nothing worth keeping and is counted as
        // skipped.
        if (password.isEmpty()) {
            ++result.skipped;
            continue;
        }
        const QString label = r.text("label");
        const QString username = r.text("username");
        // The name falls back to the username; the body reads "username: <u>\npassword: <p>".
        add(makeCandidate(ItemType::secureNote, label.isEmpty() ? username : label,
                          {{"body", QStringLiteral("username: ") + username + QStringLiteral("\npassword: ") + password}}),
            pos);
    }
    return result;
}

} // namespace corvane
