// The vault file reader. Whatever the file holds, reading it either gives a document or fails
// with FormatException or TypeError (start-up treats any failure as "no vault" and keeps the
// file aside, so a crash or another failure kind would lose the user's vault). A file nested
// deeper than kMaxJsonDepth anywhere is refused, whatever member holds the nesting. A document that
// reads must write and read back to the same document, and the hand-written writer must give
// exactly the bytes of the general JSON dump.

#include "fuzz/contracts/contract.h"
#include "fuzz/contracts/targets.h"

#include "core/base/json.h"
#include "core/vault/local_store.h"
#include "core/vault/models.h"

#include <optional>

namespace corvane::fuzz {

namespace {

// A fixed "now": entries without a readable change time take it, and it must survive the
// round trip like any other time.
const Timestamp kNow = Timestamp(std::chrono::microseconds(1'717'000'000'123'456LL));

bool blank(std::string_view s)
{
    return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

std::optional<VaultDocument> read(const std::string &bytes, const char *what)
{
    std::optional<VaultDocument> doc;
    allowOnly<FormatException, TypeError>(what, [&] { doc = LocalStore::parse(bytes, kNow); });
    return doc;
}

} // namespace

void checkVaultDocument(ByteSpan input)
{
    const std::string bytes(asText(input));
    std::optional<VaultDocument> doc;
    const bool readable =
        allowOnly<FormatException, TypeError>("vault file reader", [&] { doc = LocalStore::parse(bytes, kNow); });
    // No JSON text holds a zero byte; a parser that stops at one would ignore what follows.
    require(!readable || bytes.find('\0') == std::string::npos, "a vault file holding a zero byte was read");
    if (!readable) {
        // The reader of the file's text fails exactly where a parse into a tree and fromJson()
        // of it fail.
        bool treeReads = false;
        try {
            const Json parsed = parseJson(bytes);
            treeReads = parsed.is_object() && (VaultDocument::fromJson(parsed, kNow), true);
        } catch (const std::exception &) {
        }
        require(!treeReads || bytes.find('\0') != std::string::npos, "the text reader refused a file fromJson() reads");
        return;
    }
    if (!doc) {
        require(blank(bytes), "only a blank file reads as no vault");
        return;
    }

    // The reader of the file's text must agree with fromJson() of the parsed tree.
    const Json parsed = parseJson(bytes);
    require(!parsed.is_discarded(), "a vault file the bounded JSON parse refuses was read");
    const VaultDocument copied = VaultDocument::fromJson(parsed, kNow);
    require(copied == *doc, "the text reader and fromJson() of the parsed tree disagree");

    const std::string text = doc->toJsonText();
    require(text == dumpCompact(doc->toJson()), "toJsonText() differs from the compact dump of toJson()");

    const std::optional<VaultDocument> again = read(text, "vault file reader on written text");
    require(again.has_value(), "a written vault does not read back");
    require(again->toJsonText() == text, "a written vault reads back to another document");

    // Everything but the order of the dirty set (written sorted) survives as it was read.
    VaultDocument expected = *doc;
    expected.dirty.clear();
    for (const QString &id : doc->dirty.sorted())
        expected.dirty.insert(id);
    require(*again == expected, "a written vault reads back with other values");
}

} // namespace corvane::fuzz
