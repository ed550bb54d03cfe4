#pragma once
// JSON texts nested to a chosen depth, for the depth bound that every JSON reader keeps.

#include <string>
#include <string_view>

namespace corvane::testing {

// `levels` arrays around `inner`; mixed, every second level is an object of one key "k"
// instead: [{"k":[{"k":...}]}]. Opening and closing brackets match, so the text is JSON.
inline std::string nestedJson(int levels, bool mixed = false, std::string_view inner = "1")
{
    std::string open, close;
    open.reserve(std::size_t(levels) * 5);
    close.reserve(std::size_t(levels));
    for (int i = 0; i < levels; ++i) {
        const bool object = mixed && i % 2 == 1;
        open += object ? "{\"k\":" : "[";
        close += object ? '}' : ']';
    }
    return open + std::string(inner) + std::string(close.rbegin(), close.rend());
}

} // namespace corvane::testing
