#pragma once
// The parameters of an Argon2id derivation with their JSON form, as the vault file, the
// service's prelogin answer and export files carry them.

#include "core/base/json.h"

#include <cstdint>
#include <string>

namespace corvane {

struct KdfParams {
    std::string algo = "argon2id";
    std::int64_t m = 65536; // KiB
    std::int64_t t = 3;     // passes
    std::int64_t p = 4;     // lanes

    static KdfParams defaults() { return {}; }
    Json toJson() const;                         // {"algo","m","t","p"}
    static KdfParams fromJson(const Json &obj);  // lenient defaults for algo and p
    std::string toString() const;                // "KdfParams(argon2id, m=65536, t=3, p=4)"
    bool operator==(const KdfParams &) const = default;
};

} // namespace corvane
