// The vault file reader's depth bound: a file nested deeper than kMaxJsonDepth anywhere is
// refused as a FormatException before any tree of it is built, whichever member holds the
// nesting and whether or not the reader looks at that member.
#include "core/base/errors.h"
#include "core/vault/local_store.h"
#include "support/deep_json.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace corvane;
using corvane::testing::nestedJson;

namespace {

const Timestamp kNow = Timestamp(std::chrono::seconds(1'700'000'000));

// A vault file of one entry, as the writer gives it, with members added at the end of "kdf",
// of the entry and of the top-level object, and the dirty list given.
std::string vaultText(std::string_view kdfTail, std::string_view dirty = "[]", std::string_view entryTail = "",
                      std::string_view topTail = "")
{
    std::string s = R"({"format":"corvant-local-vault","version":1,"kdf":{"algo":"argon2id","m":65536,"t":3,"p":4,)"
                    R"("salt":"AAAAAAAAAAAAAAAAAAAAAA==")";
    s += kdfTail;
    s += R"(},"vault_key_sealed":"S","revision":0,"dirty":)";
    s += dirty;
    s += R"(,"items":[{"id":"a","blob":"b","revision":1,"deleted":false,"updated_at":"2024-01-01T00:00:00Z")";
    s += entryTail;
    s += "}]";
    s += topTail;
    s += "}";
    return s;
}

// "ok", or the failure's type name and message.
std::string outcomeOf(const std::string &text)
{
    try {
        const std::optional<VaultDocument> doc = LocalStore::parse(text, kNow);
        if (!doc || doc->entries.size() != 1)
            return "no document";
        return "ok";
    } catch (const CorvaneError &e) {
        return std::string(e.typeName()) + ": " + e.what();
    }
}

const std::string kTooDeep = "FormatException: vault file nests arrays and objects deeper than 64 levels";

} // namespace

TEST(VaultFileDepth, RefusedPastTheBoundWhereverTheNestingIs)
{
    // The top-level object is level 1, "kdf" and the "dirty" list level 2, an entry level 3.
    const struct {
        const char *what;
        std::string text;
        std::string outcome;
    } cases[] = {
        {"unknown member of kdf at the bound", vaultText(",\"x\":" + nestedJson(62)), "ok"},
        {"unknown member of kdf past the bound", vaultText(",\"x\":" + nestedJson(63)), kTooDeep},
        {"unknown member of kdf 50,000 deep", vaultText(",\"x\":" + nestedJson(50'000)), kTooDeep},
        {"unknown top-level member at the bound, mixed", vaultText("", "[]", "", ",\"x\":" + nestedJson(63, true)), "ok"},
        {"unknown top-level member past the bound, mixed", vaultText("", "[]", "", ",\"x\":" + nestedJson(64, true)), kTooDeep},
        {"unknown member of an entry at the bound", vaultText("", "[]", ",\"x\":" + nestedJson(61)), "ok"},
        {"unknown member of an entry past the bound", vaultText("", "[]", ",\"x\":" + nestedJson(62, true)), kTooDeep},
        // A known member: the depth is refused before the member's type is looked at.
        {"dirty list at the bound", vaultText("", nestedJson(63, false, "\"a\"")), "TypeError: \"dirty\" must be text"},
        {"dirty list past the bound", vaultText("", nestedJson(64, false, "\"a\"")), kTooDeep},
        {"the whole file an array at the bound", nestedJson(64), "TypeError: vault file is not a JSON object"},
        {"the whole file an array past the bound", nestedJson(65), kTooDeep},
        {"the whole file objects past the bound", nestedJson(65, true), kTooDeep},
        // Siblings each at the bound are within it: the depth falls again at every close.
        {"two members each at the bound", vaultText(",\"x\":" + nestedJson(62) + ",\"y\":" + nestedJson(62, true)), "ok"},
        // Past the bound and cut short: refused for its depth, before the parser reaches the end.
        {"past the bound and truncated", vaultText(",\"x\":" + std::string(70, '[')), kTooDeep},
    };
    for (const auto &c : cases)
        EXPECT_EQ(outcomeOf(c.text), c.outcome) << c.what;
}
