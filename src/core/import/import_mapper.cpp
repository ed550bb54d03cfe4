/*
 * Turns the rows of an import table into proposed vault items. Header cells are normalised and
 * matched to roles through the alias tables, first by exact name and then by prefix or suffix.
 * Each data row becomes a RoleValues. A row with no secret is only counted as skipped; the rest
 * get a type from inferType, a name, and fields filled by FieldFiller, which moves every value the
 * type has no field for into "key: value" note lines. ImportRowMapper keeps the column map, the
 * shared folder texts and the row count between add calls, so the header must be added first.
 */
#include "core/import/import_mapper.h"

#include <QSet>
#include <QStringBuilder>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <initializer_list>

namespace corvane {

using detail::Col;
using detail::RoleValues;

namespace {

// ---- column aliases -------------------------------------------------------------------

constexpr const char *kName[] = {"name", "title", "nom", "titre", "account", "label", "site name", "item"};
// An exact "hostname" header goes to the url role, because kHost has no such alias; sshServer
// items then read their host from it through hostFromUrl.
constexpr const char *kUrl[] = {"url", "login_uri", "website", "web site", "site", "uri", "link", "adresse web", "hostname"};
constexpr const char *kUsername[] = {"username", "user name", "login_username", "login", "login name",
                                     "user", "identifiant", "utilisateur", "account name"};
constexpr const char *kPassword[] = {"password", "login_password", "pass", "pwd", "mot de passe", "motdepasse", "secret"};
constexpr const char *kNotes[] = {"notes", "note", "comment", "comments", "extra", "remarques", "commentaire", "description"};
constexpr const char *kTotp[] = {"totp", "login_totp", "otpauth", "otp", "2fa", "one-time password", "totp secret"};
constexpr const char *kHost[] = {"host", "hôte", "hote", "server", "serveur", "ip", "address ip"};
constexpr const char *kPort[] = {"port"};
constexpr const char *kEmail[] = {"email", "e-mail", "mail", "courriel"};
// Short aliases such as "key", "ip", "pin", "app" and "site" also match broadly in the prefix and
// suffix pass: an unmatched "license key" ends with "key" and reaches privateKey before token is
// tried.
constexpr const char *kPrivateKey[] = {"private key", "private_key", "privatekey", "clé privée", "ssh key", "key"};
constexpr const char *kPublicKey[] = {"public key", "public_key", "publickey", "clé publique"};
constexpr const char *kPassphrase[] = {"passphrase", "phrase de passe"};
constexpr const char *kToken[] = {"token", "api key", "api_key", "apikey", "jeton", "access token", "secret key"};
constexpr const char *kService[] = {"service", "provider", "fournisseur", "application", "app"};
constexpr const char *kSeed[] = {"seed", "seed phrase", "seed_phrase", "mnemonic", "recovery phrase", "phrase de récupération"};
constexpr const char *kAddress[] = {"wallet address", "wallet", "public address", "adresse"};
constexpr const char *kNetwork[] = {"network", "chain", "blockchain", "réseau"};
constexpr const char *kPin[] = {"pin", "code pin"};
constexpr const char *kType[] = {"type", "category", "catégorie", "kind"};
constexpr const char *kFolder[] = {"folder", "grouping", "group", "dossier", "vault"};
constexpr const char *kServerIn[] = {"imap", "incoming", "server_in", "imap server", "serveur entrant"};
constexpr const char *kServerOut[] = {"smtp", "outgoing", "server_out", "smtp server", "serveur sortant"};

// Each entry names its own role, so normalisedAliases files aliases under entry.col and not by
// position; the static_assert only checks that there are as many entries as roles.
constexpr detail::ColumnAliases kAliases[] = {
    {Col::name, kName},           {Col::url, kUrl},
    {Col::username, kUsername},   {Col::password, kPassword},
    {Col::notes, kNotes},         {Col::totp, kTotp},
    {Col::host, kHost},           {Col::port, kPort},
    {Col::email, kEmail},         {Col::privateKey, kPrivateKey},
    {Col::publicKey, kPublicKey}, {Col::passphrase, kPassphrase},
    {Col::token, kToken},         {Col::service, kService},
    {Col::seed, kSeed},           {Col::address, kAddress},
    {Col::network, kNetwork},     {Col::pin, kPin},
    {Col::type, kType},           {Col::folder, kFolder},
    {Col::serverIn, kServerIn},   {Col::serverOut, kServerOut},
};
static_assert(std::size(kAliases) == detail::kColCount);

// The key a role's value is kept under when the item's type has no field for it: the field key
// where a type has one for that role, so that retyping and importing write the same lines.
constexpr const char *kRoleKeys[] = {
    "name", "url", "username", "password", "notes", "totp", "host", "port", "email", "private_key", "public_key",
    "passphrase", "token", "service", "seed_phrase", "address", "network", "pin", "type", "folder", "server_in",
    "server_out",
};
// leftovers indexes this table by role number, so its order must follow Col exactly: index 9 is
// Col::privateKey and gives "private_key".
static_assert(std::size(kRoleKeys) == detail::kColCount);

// Aliases are compared in the normalised form of the headers.
const std::array<QStringList, detail::kColCount> &normalisedAliases()
{
    // Built on the first call only; initialisation of a function-local static is thread-safe in
    // C++11 and later.
    static const auto table = [] {
        std::array<QStringList, detail::kColCount> t;
        for (const auto &entry : kAliases)
            for (const char *alias : entry.aliases)
                t[std::size_t(entry.col)].append(detail::norm(QString::fromUtf8(alias)));
        return t;
    }();
    return table;
}

// UTF-16 literals: no text is built per row and needle.
bool containsAny(const QString &text, std::initializer_list<QStringView> needles)
{
    // The match is case-sensitive, so callers pass text that is already lower-cased or normalised.
    return std::any_of(needles.begin(), needles.end(), [&](QStringView n) { return text.contains(n); });
}

// What a row needs for an item to be worth proposing.
bool holdsSecret(const RoleValues &v)
{
    // Notes count as a secret, so a row holding only a note is kept, while a row with just a URL
    // and a user name is skipped.
    for (Col c : {Col::password, Col::privateKey, Col::token, Col::seed, Col::totp, Col::notes, Col::pin})
        if (!v[c].isEmpty())
            return true;
    return false;
}

// The non-empty lines of `first` and `rest` joined by line feeds; a single line is returned as
// it is (shared, not copied). No list is built on the way: most rows have one line or none.
QString joinLines(const QString &first, const QStringList &rest = {})
{
    // First pass: counts the non-empty lines and their total length, and remembers the last of
    // them, so the result can be sized exactly.
    const QString *only = nullptr;
    qsizetype count = 0;
    qsizetype size = 0;
    const auto measure = [&](const QString &line) {
        if (line.isEmpty())
            return;
        only = &line;
        ++count;
        size += line.size();
    };
    measure(first);
    for (const QString &line : rest)
        measure(line);
    // With no non-empty line, `only` stays null and an empty string comes back.
    if (count <= 1)
        return only ? *only : QString();
    QString joined;
    // Worked example: first "a", rest {"", "b: c"} gives count 2 and size 5, so 6 is reserved for
    // "a\nb: c".
    joined.reserve(size + count - 1);
    const auto add = [&](const QString &line) {
        if (line.isEmpty())
            return;
        if (!joined.isEmpty())
            joined += u'\n';
        joined += line;
    };
    add(first);
    for (const QString &line : rest)
        add(line);
    return joined;
}

// "row-<index>", built at its final size.
QString rowId(qsizetype index)
{
    // 24 chars hold any 64-bit signed value, at most 20 characters; index 7 gives "row-7".
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    return QLatin1StringView("row-") % QLatin1StringView(digits, end - digits);
}

// Fills one item's fields from the row's role values and remembers which roles went into a
// field, so that whatever is left can be kept as lines instead of being dropped.
class FieldFiller {
public:
    // Only a reference is kept, so the filler must not outlive the RoleValues it reads.
    explicit FieldFiller(const RoleValues &values) : m_v(values) {}

    // The first non-empty value of `roles`. Keys are string literals, so a key costs no
    // allocation per item.
    void take(const QString &key, std::initializer_list<Col> roles)
    {
        // Roles are tried in the listed order, and only the one taken is marked used. For example,
        // an email account with an empty email column and a username "a@b" stores "a@b" and keeps
        // username out of the leftovers.
        for (Col c : roles) {
            if (!m_v[c].isEmpty()) {
                m_fields.set(key, m_v[c]);
                m_used[std::size_t(c)] = true;
                return;
            }
        }
    }

    // A value computed from role `from` (a host read from a URL, a secret from a link).
    void derive(const QString &key, const QString &value, Col from)
    {
        // An empty derived value marks nothing, so a URL from which no host could be read still
        // shows up among the leftover lines.
        if (value.isEmpty())
            return;
        m_fields.set(key, value);
        m_used[std::size_t(from)] = true;
    }

    void markUsed(Col c) { m_used[std::size_t(c)] = true; }

    // "key: value" for every non-empty role value no field took, in role order. The name, the
    // type and the folder have places of their own, and the notes are where the lines go.
    QStringList leftovers() const
    {
        QStringList lines;
        for (int i = 0; i < detail::kColCount; ++i) {
            const Col c = Col(i);
            if (c == Col::name || c == Col::type || c == Col::folder || c == Col::notes)
                continue;
            if (!m_used[std::size_t(i)] && !m_v[c].isEmpty())
                lines.append(QLatin1String(kRoleKeys[i]) + QLatin1String(": ") + m_v[c]);
        }
        return lines;
    }

    // Empty values are skipped, so an item never gets an empty notes, body or folder field.
    void set(const QString &key, const QString &value)
    {
        if (!value.isEmpty())
            m_fields.set(key, value);
    }

    // A copy holds exactly its entries; the map grown field by field holds up to twice that,
    // which adds up over a six-figure number of items.
    FieldMap take() const { return m_fields; }

private:
    const RoleValues &m_v;
    FieldMap m_fields;
    std::array<bool, detail::kColCount> m_used{};
};

FieldMap fieldsFor(ItemType type, const RoleValues &v)
{
    using detail::hostFromUrl;
    using detail::portFromUrl;
    using detail::totpSecret;
    FieldFiller f(v);
    switch (type) {
    case ItemType::sshServer:
        if (!v[Col::host].isEmpty())
            f.take(QStringLiteral("host"), {Col::host});
        else
            f.derive(QStringLiteral("host"), hostFromUrl(v[Col::url]), Col::url);
        // Deriving the port also marks url used, even when the host came from its own column; a
        // URL without a port stays a leftover only if nothing else was derived from it.
        if (!v[Col::port].isEmpty())
            f.take(QStringLiteral("port"), {Col::port});
        else
            f.derive(QStringLiteral("port"), portFromUrl(v[Col::url]), Col::url);
        f.take(QStringLiteral("username"), {Col::username});
        f.take(QStringLiteral("password"), {Col::password});
        // For an otpauth link only its secret parameter is stored. Once that is found, the link
        // itself is counted as used and is not repeated in the notes.
        f.derive(QStringLiteral("totp"), totpSecret(v[Col::totp]), Col::totp);
        break;
    case ItemType::emailAccount:
        // The email field falls back to the username column when the email column is empty.
        f.take(QStringLiteral("email"), {Col::email, Col::username});
        f.take(QStringLiteral("password"), {Col::password});
        f.take(QStringLiteral("server_in"), {Col::serverIn});
        f.take(QStringLiteral("server_out"), {Col::serverOut});
        f.derive(QStringLiteral("totp"), totpSecret(v[Col::totp]), Col::totp);
        break;
    case ItemType::website:
        f.take(QStringLiteral("url"), {Col::url});
        f.take(QStringLiteral("username"), {Col::username, Col::email});
        f.take(QStringLiteral("password"), {Col::password});
        f.derive(QStringLiteral("totp"), totpSecret(v[Col::totp]), Col::totp);
        break;
    case ItemType::sshKey:
        f.take(QStringLiteral("public_key"), {Col::publicKey});
        f.take(QStringLiteral("private_key"), {Col::privateKey});
        // The passphrase falls back to the password column, so a key's password is not lost to the
        // notes.
        f.take(QStringLiteral("passphrase"), {Col::passphrase, Col::password});
        break;
    case ItemType::apiToken:
        // The service falls back to the URL, then to the name; the name still becomes the item
        // name as well.
        f.take(QStringLiteral("service"), {Col::service, Col::url, Col::name});
        f.take(QStringLiteral("token"), {Col::token, Col::password});
        break;
    case ItemType::cryptoWallet:
        f.take(QStringLiteral("address"), {Col::address});
        f.take(QStringLiteral("network"), {Col::network});
        f.take(QStringLiteral("pin"), {Col::pin});
        f.take(QStringLiteral("seed_phrase"), {Col::seed});
        break;
    case ItemType::secureNote:
        // Password and notes are marked used so that leftovers skips them; the block below writes
        // them into the body itself.
        f.markUsed(Col::password);
        f.markUsed(Col::notes);
        break;
    }

    // Values the type has no field for are the user's data too: they go to the notes.
    if (type == ItemType::secureNote) {
        // Worked example: notes "n", password "p", url "u" give the body "n\npassword: p\nurl: u".
        const QString password = v[Col::password];
        QStringList lines;
        if (!password.isEmpty())
            lines.append(QLatin1String("password: ") + password);
        lines += f.leftovers();
        f.set(QStringLiteral("body"), joinLines(v[Col::notes], lines));
    } else {
        // For other types, the notes column comes first, then the unused role values in role
        // order.
        f.set(QStringLiteral("notes"), joinLines(v[Col::notes], f.leftovers()));
    }
    // The folder is kept as an ordinary field, holding the text shareFolder may have swapped in.
    f.set(QStringLiteral("folder"), v[Col::folder]);
    return f.take();
}

// Linear search over the groups found so far; the pointers refer into `candidates` itself, not
// into copies.
template <typename Ptr, typename Candidates>
std::vector<std::pair<ItemType, std::vector<Ptr>>> groupByType(Candidates &candidates)
{
    std::vector<std::pair<ItemType, std::vector<Ptr>>> groups;
    for (auto &candidate : candidates) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == candidate.type; });
        if (group == groups.end()) {
            groups.emplace_back(candidate.type, std::vector<Ptr>{});
            group = std::prev(groups.end());
        }
        group->second.push_back(&candidate);
    }
    return groups;
}

} // namespace

QString importFormatLabel(ImportFormat format)
{
    switch (format) {
    case ImportFormat::bitwarden: return QStringLiteral("Bitwarden");
    case ImportFormat::onePassword: return QStringLiteral("1Password");
    case ImportFormat::chrome: return QStringLiteral("Chrome / Edge");
    case ImportFormat::applePasswords: return QStringLiteral("Apple Passwords");
    case ImportFormat::keepass: return QStringLiteral("KeePass");
    case ImportFormat::lastpass: return QStringLiteral("LastPass");
    case ImportFormat::dashlane: return QStringLiteral("Dashlane");
    case ImportFormat::corvane: return QStringLiteral("Corvane (.cvx)");
    case ImportFormat::dravolin: return QStringLiteral("Dravolin (.dv)");
    case ImportFormat::generic: return QStringLiteral("CSV");
    }
    // Reached only for a value outside the enumerators, since every named format returns above.
    return QStringLiteral("CSV");
}

// ---- candidates -----------------------------------------------------------------------

void ImportCandidate::retype(ItemType newType)
{
    // Keeping the same type changes nothing, so the item also keeps its times.
    if (newType == item.type)
        return;
    FieldMap kept;
    QStringList extra;
    // Each non-empty field is kept when findFieldSpec knows it for the new type; otherwise it
    // becomes a "key: value" line.
    for (const auto &[key, value] : item.fields) {
        if (value.isEmpty())
            continue;
        if (findFieldSpec(newType, key))
            kept.set(key, value);
        else
            extra.append(key + QLatin1String(": ") + value);
    }
    if (!extra.isEmpty()) {
        // The lines go after whatever the target field already holds, through joinLines.
        const QString target = newType == ItemType::secureNote ? QStringLiteral("body") : QStringLiteral("notes");
        kept.set(target, joinLines(kept.value(target), extra));
    }
    // A fresh ItemData carries over only type, name, favourite and fields; `type` on the candidate
    // itself is left as read.
    ItemData next;
    next.type = newType;
    next.name = item.name;
    next.favorite = item.favorite;
    next.fields = std::move(kept);
    item = std::move(next);
}

std::vector<std::pair<ItemType, std::vector<ImportCandidate *>>> ImportResult::byType()
{
    return groupByType<ImportCandidate *>(candidates);
}

std::vector<std::pair<ItemType, std::vector<const ImportCandidate *>>> ImportResult::byType() const
{
    return groupByType<const ImportCandidate *>(candidates);
}

// ---- recognition and mapping ----------------------------------------------------------

ImportFormat detectFormat(const QStringList &header)
{
    // Header names are normalised, so "Login_URI" is checked as "login uri"; `has` needs every
    // listed name to be present.
    QSet<QString> h;
    for (const QString &cell : header)
        h.insert(detail::norm(cell));
    auto has = [&](std::initializer_list<const char *> names) {
        return std::all_of(names.begin(), names.end(), [&](const char *n) { return h.contains(QLatin1String(n)); });
    };
    // Checks run in this order and the first match wins, so a header that fits several formats
    // gets the earliest one.
    if (has({"login uri", "login password"}))
        return ImportFormat::bitwarden;
    if (has({"corvane type"}))
        return ImportFormat::corvane;
    if (has({"type", "fields json"}))
        return ImportFormat::corvane;
    if (has({"otpauth", "title", "url"}))
        return ImportFormat::applePasswords;
    if (has({"title", "url", "username", "notes"}))
        return ImportFormat::onePassword;
    // The set counts distinct names: "name,url,username,password" alone gives 4 and means Chrome,
    // but one more column that is not "note" falls through.
    if (has({"name", "url", "username", "password"}) && (has({"note"}) || h.size() == 4))
        return ImportFormat::chrome;
    if (has({"grouping", "extra"}))
        return ImportFormat::lastpass;
    if (has({"web site"}))
        return ImportFormat::keepass;
    if (has({"account", "login name"}))
        return ImportFormat::keepass;
    if (has({"title", "note", "category"}))
        return ImportFormat::dashlane;
    return ImportFormat::generic;
}

void ImportRowMapper::add(const QStringList &row)
{
    // Index 0 is the header: every role is first set to -1, so roles that no column matches read
    // nothing in later rows.
    const qsizetype index = m_rowsRead++;
    if (index == 0) {
        m_result.format = detectFormat(row);
        m_columnOf.fill(-1);
        for (const auto &[col, column] : detail::mapColumns(row))
            m_columnOf[std::size_t(col)] = column;
        return;
    }
    RoleValues v;
    for (int c = 0; c < detail::kColCount; ++c) {
        const qsizetype column = m_columnOf[std::size_t(c)];
        // A short row leaves the roles of its missing columns empty instead of reading past its
        // end.
        if (column >= 0 && column < row.size())
            v[Col(c)] = row[column].trimmed();  // shares the cell when there is nothing to trim
    }
    // skipped counts data rows only, never the header.
    if (!holdsSecret(v)) {
        ++m_result.skipped;
        return;
    }
    // Done before fieldsFor so that the stored folder field holds the shared text.
    shareFolder(v[Col::folder]);
    const ItemType type = detail::inferType(v);
    ImportCandidate candidate;
    // The index counts the header and skipped rows, so the first data row is "row-1", and ids can
    // have gaps.
    candidate.id = rowId(index);
    candidate.type = type;
    candidate.item.type = type;
    candidate.item.name = v[Col::name].isEmpty() ? detail::nameFrom(v) : v[Col::name];
    candidate.item.fields = fieldsFor(type, v);
    m_result.candidates.push_back(std::move(candidate));
}

void ImportRowMapper::shareFolder(QString &folder)
{
    // Exports hold a few folder names over thousands of rows: the candidates share one text
    // for each, and the row's own cell goes back (wiped) with the rest of the row.
    if (folder.isEmpty())
        return;
    // Once kSharedFolders names are stored, new names are not added and the row keeps its own
    // text.
    if (const auto known = m_folders.constFind(folder); known != m_folders.constEnd())
        folder = *known;
    else if (m_folders.size() < kSharedFolders)
        m_folders.insert(folder);
}

void ImportRowMapper::reserve(qsizetype rows)
{
    // The header takes no candidate, so room is made for rows - 1; 0 or 1 reserves nothing.
    if (rows > 1)
        m_result.candidates.reserve(std::size_t(rows - 1));
}

ImportResult ImportRowMapper::take()
{
    // m_columnOf is not cleared, but the next row added has index 0 and refills it as a header.
    ImportResult result = std::move(m_result);
    m_result = ImportResult();
    m_folders.clear();
    m_rowsRead = 0;
    return result;
}

ImportResult mapRows(const ImportRows &rows)
{
    ImportRowMapper mapper;
    mapper.reserve(rows.size());
    for (const QStringList &row : rows)
        mapper.add(row);
    return mapper.take();
}

namespace detail {

std::span<const ColumnAliases> columnAliases()
{
    return kAliases;
}

QString norm(QStringView text)
{
    // Worked example: "  Login_URI " gives "login uri". A run is only merged, not dropped, so
    // "name_" gives "name " with a trailing space.
    const QString lower = text.trimmed().toString().toLower();
    QString out;
    out.reserve(lower.size());
    bool inRun = false;
    for (QChar c : lower) {
        if (c.isSpace() || c == u'_' || c == u'-') {
            if (!inRun)
                out.append(u' ');
            inRun = true;
        } else {
            out.append(c);
            inRun = false;
        }
    }
    return out;
}

std::map<Col, qsizetype> mapColumns(const QStringList &header)
{
    const auto &aliases = normalisedAliases();
    std::map<Col, qsizetype> columns;
    QStringList normalised;
    for (const QString &cell : header)
        normalised.append(norm(cell));
    // Marks columns already given a role, so no column plays two roles.
    std::vector<bool> taken(std::size_t(header.size()), false);

    // Exact matches first, so that a column named exactly for a role is never lost to a
    // column that only starts or ends with one of its aliases.
    for (qsizetype i = 0; i < normalised.size(); ++i) {
        if (normalised[i].isEmpty())
            continue;
        for (int r = 0; r < kColCount; ++r) {
            if (columns.contains(Col(r)) || !aliases[std::size_t(r)].contains(normalised[i]))
                continue;
            columns.emplace(Col(r), i);
            taken[std::size_t(i)] = true;
            break;
        }
    }
    // Second pass: roles are tried in Col order, each with its aliases in order. "user email"
    // matches no role exactly, starts with "user" and so becomes username before email is tried.
    for (qsizetype i = 0; i < normalised.size(); ++i) {
        if (taken[std::size_t(i)])
            continue;
        for (int r = 0; r < kColCount && !taken[std::size_t(i)]; ++r) {
            if (columns.contains(Col(r)))
                continue;
            for (const QString &alias : aliases[std::size_t(r)]) {
                if (normalised[i].startsWith(alias) || normalised[i].endsWith(alias)) {
                    columns.emplace(Col(r), i);
                    taken[std::size_t(i)] = true;
                    break;
                }
            }
        }
    }
    return columns;
}

ItemType inferType(const RoleValues &v)
{
    // Substrings are tested in order: "ssh key" comes before "ssh", so "SSH Key" is a key.
    // "server" comes before "mail", so "Mail Server" becomes sshServer.
    const QString type = norm(v[Col::type]);
    if (!type.isEmpty()) {
        if (containsAny(type, {u"ssh key", u"clé ssh"}))
            return ItemType::sshKey;
        if (containsAny(type, {u"ssh", u"server", u"serveur"}))
            return ItemType::sshServer;
        if (containsAny(type, {u"mail"}))
            return ItemType::emailAccount;
        if (containsAny(type, {u"token", u"api"}))
            return ItemType::apiToken;
        if (containsAny(type, {u"crypto", u"wallet", u"portefeuille"}))
            return ItemType::cryptoWallet;
        if (containsAny(type, {u"note"}))
            return ItemType::secureNote;
    }
    const QString url = v[Col::url].toLower();
    // The test is case-sensitive and looks for the "PRIVATE KEY" text of PEM headers.
    if (v[Col::privateKey].contains(QLatin1String("PRIVATE KEY")))
        return ItemType::sshKey;
    if (!v[Col::seed].isEmpty())
        return ItemType::cryptoWallet;
    // A token counts as an API token only when there is no password; with both present, the checks
    // go on.
    if (!v[Col::token].isEmpty() && v[Col::password].isEmpty())
        return ItemType::apiToken;
    if (!v[Col::host].isEmpty())
        return ItemType::sshServer;
    if (url.startsWith(QLatin1String("ssh://")))
        return ItemType::sshServer;
    if (v[Col::port] == QLatin1String("22"))
        return ItemType::sshServer;
    if (!v[Col::serverIn].isEmpty() || !v[Col::serverOut].isEmpty())
        return ItemType::emailAccount;
    // With no URL, an email together with a password means a mail account.
    if (url.isEmpty() && !v[Col::email].isEmpty() && !v[Col::password].isEmpty())
        return ItemType::emailAccount;
    if (url.isEmpty() && v[Col::password].isEmpty() && !v[Col::notes].isEmpty())
        return ItemType::secureNote;
    // Anything left without a URL is a website, for example a row with only a user name and a
    // password.
    if (url.isEmpty())
        return ItemType::website;
    // Only a mail-provider URL together with an "@" in the user name makes an email account;
    // either one alone stays a website.
    if (looksLikeMailProvider(url) && v[Col::username].contains(u'@'))
        return ItemType::emailAccount;
    return ItemType::website;
}

bool looksLikeMailProvider(const QString &lowerUrl)
{
    return containsAny(lowerUrl, {u"mail.", u"imap.", u"webmail", u"outlook.", u"gmail", u"proton", u"zimbra", u"roundcube"});
}

QString nameFrom(const RoleValues &v)
{
    if (QString host = hostFromUrl(v[Col::url]); !host.isEmpty())
        return host;
    for (Col c : {Col::host, Col::service, Col::email, Col::username})
        if (!v[c].isEmpty())
            return v[c];
    return QStringLiteral("Import");
}

QString hostFromUrl(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QUrl url(text.contains(QLatin1String("://")) ? text : QStringLiteral("https://") + text);
    return url.isValid() ? url.host() : QString();
}

QString portFromUrl(const QString &text)
{
    const QUrl url(text);
    if (!url.isValid() || url.port() < 0)
        return {};
    const QString scheme = url.scheme().toLower();
    const int port = url.port();
    if ((scheme == QLatin1String("http") && port == 80) || (scheme == QLatin1String("https") && port == 443))
        return {};
    return QString::number(port);
}

QString totpSecret(const QString &text)
{
    if (text.isEmpty())
        return {};
    if (text.startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive)) {
        const QUrl url(text);
        if (!url.isValid())
            return {};
        // Handles query encoding by hand: "+" becomes a space, then percent escapes are decoded.
        auto decode = [](QString component) {
            component.replace(u'+', u' ');
            return QUrl::fromPercentEncoding(component.toUtf8());
        };
        const QStringList pairs = url.query(QUrl::FullyEncoded).split(u'&');
        for (const QString &pair : pairs) {
            const qsizetype eq = pair.indexOf(u'=');
            // The first "secret" parameter wins; a link without one yields empty, so fieldsFor
            // keeps the raw link in the notes.
            if (eq > 0 && decode(pair.left(eq)) == QLatin1String("secret"))
                return decode(pair.mid(eq + 1));
        }
        return {};
    }
    // A plain secret only loses its spaces: "ABCD EFGH" gives "ABCDEFGH".
    QString secret = text;
    secret.remove(u' ');
    return secret;
}

} // namespace detail

} // namespace corvane
