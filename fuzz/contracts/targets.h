#pragma once
// Every reader of outside data with the contract its fuzz target checks. The fuzz programs
// (fuzz/driver.cpp) and the regression test (tests/fuzz_regression) both run the checks
// through this table; a target's name is its folder under fuzz/corpus and fuzz/crashes.

#include "core/crypto/bytes.h"

#include <span>
#include <string_view>

namespace corvane::fuzz {

// Each check runs the reader on the input and throws ContractViolation when the reader
// crashed its contract; it returns normally otherwise, whether the input was readable or not.
void checkVaultDocument(ByteSpan input);
void checkIsoTime(ByteSpan input);
void checkSealedString(ByteSpan input);
void checkItemEnvelope(ByteSpan input);
void checkRecoveryKey(ByteSpan input);
void checkTotpSecret(ByteSpan input);
void checkImportText(ByteSpan input);
void checkXlsxRows(ByteSpan input);
void checkExportFiles(ByteSpan input);
void checkBreachRange(ByteSpan input);
void checkServiceAnswer(ByteSpan input);

struct FuzzTarget {
    std::string_view name;
    void (*check)(ByteSpan input);
};

std::span<const FuzzTarget> fuzzTargets();
const FuzzTarget *findFuzzTarget(std::string_view name);

} // namespace corvane::fuzz
