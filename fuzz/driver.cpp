// The libFuzzer entry point of one target; CORVANE_FUZZ_TARGET names it. A broken contract or
// an exception the reader must not throw aborts, so libFuzzer keeps the input as a crash.

#include "fuzz/contracts/contract.h"
#include "fuzz/contracts/targets.h"

#include "core/base/log.h"

#include <cstdlib>

namespace {
const corvane::fuzz::FuzzTarget *target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    target = corvane::fuzz::findFuzzTarget(CORVANE_FUZZ_TARGET);
    if (!target) {
        corvane::logLine(std::string("no fuzz target named ") + CORVANE_FUZZ_TARGET);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        target->check(corvane::ByteSpan(data, size));
    } catch (const corvane::fuzz::ContractViolation &e) {
        corvane::logLine(std::string(CORVANE_FUZZ_TARGET) + ": contract broken: " + e.what());
        std::abort();
    } catch (const std::exception &e) {
        corvane::logLine(std::string(CORVANE_FUZZ_TARGET) + ": unexpected " + corvane::describeError(e));
        std::abort();
    }
    return 0;
}
