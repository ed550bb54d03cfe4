#include "fuzz/contracts/targets.h"

#include <algorithm>

namespace corvane::fuzz {

namespace {
constexpr FuzzTarget kTargets[] = {
    {"vault_document", &checkVaultDocument},
    {"iso_time", &checkIsoTime},
    {"sealed_string", &checkSealedString},
    {"item_envelope", &checkItemEnvelope},
    {"recovery_key", &checkRecoveryKey},
    {"totp_secret", &checkTotpSecret},
    {"import_text", &checkImportText},
    {"xlsx_rows", &checkXlsxRows},
    {"export_files", &checkExportFiles},
    {"breach_range", &checkBreachRange},
    {"service_answer", &checkServiceAnswer},
};
} // namespace

std::span<const FuzzTarget> fuzzTargets()
{
    return kTargets;
}

const FuzzTarget *findFuzzTarget(std::string_view name)
{
    const auto it = std::find_if(std::begin(kTargets), std::end(kTargets),
                                 [&](const FuzzTarget &t) { return t.name == name; });
    return it == std::end(kTargets) ? nullptr : &*it;
}

} // namespace corvane::fuzz
