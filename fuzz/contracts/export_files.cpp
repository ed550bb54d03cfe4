// The two encrypted exports (".cvx" and ".dv"), up to the key derivation, and the mapping of
// the sibling export's records. The input is the file as the user picked it; when it is a JSON
// object with an "items" list, that list also goes through the record mapping, which is what
// an opened payload reaches.
// The recognisers never fail and never both claim a file. Reading the key-derivation part and
// the sealed part fails only with the decoding errors or KdfException, and what passes keeps
// within the bounds for files from elsewhere, so no derivation can ask for more. The mapping
// fails only with TypeError; what it proposes has one distinct "dv-" id per proposal, a name,
// and at most one proposal or skip per record.

#include "fuzz/contracts/contract.h"
#include "fuzz/contracts/targets.h"

#include "core/base/errors.h"
#include "core/crypto/kdf.h"
#include "core/import/cvx_file.h"
#include "core/import/dv_import.h"

#include <QSet>

namespace corvane::fuzz {

void checkExportFiles(ByteSpan input)
{
    const bool own = CvxFile::peek(input).has_value();
    const bool sibling = DvImport::looksLike(input);
    require(!(own && sibling), "both export recognisers claim one file");

    const std::optional<Json> file = detail::parseJsonObject(asText(input));
    require(!own || file, "an own export that is not a JSON object");
    if (!file)
        return;

    detail::ExportKdf kdf;
    if (allowOnly<FormatException, TypeError, KdfException>("readExportKdf", [&] { kdf = detail::readExportKdf(*file); })) {
        require(kdf.params.m >= 1 && kdf.params.m <= kMaxKdfMemoryKiB, "derivation memory past the bound");
        require(kdf.params.t >= 1 && kdf.params.t <= kMaxKdfPasses, "derivation passes past the bound");
        require(kdf.params.p >= 1 && kdf.params.p <= kMaxKdfLanes, "derivation lanes past the bound");
    }
    for (const char *key : {"blob", "payload"})
        allowOnly<FormatException, TypeError>("readSealedText", [&] { (void)detail::readSealedText(*file, key); });

    const Json *items = jsonMember(*file, "items");
    if (!items)
        return;
    ImportResult result;
    if (!allowOnly<TypeError>("DvImport::mapRecords", [&] { result = DvImport::mapRecords(*items); }))
        return;
    require(result.format == ImportFormat::dravolin, "records mapped under another format");
    require(result.candidates.size() + std::size_t(result.skipped) <= items->size(),
            "more proposals and skips than records");
    QSet<QString> ids;
    for (const ImportCandidate &c : result.candidates) {
        require(c.id.startsWith(QLatin1String("dv-")), "a proposal id without its prefix");
        require(!ids.contains(c.id), "two proposals share an id");
        ids.insert(c.id);
        require(!c.item.name.isEmpty(), "a proposal without a name");
        require(c.item.type == c.type, "a proposal whose item has another type");
    }
}

} // namespace corvane::fuzz
