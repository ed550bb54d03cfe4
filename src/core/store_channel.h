#pragma once
#include <QString>

namespace corvane {

// The distribution channel, fixed when the program is built.
enum class StoreChannel { direct, apple, google };

struct StoreChannels {
    static StoreChannel parse(const QString &text); // trimmed, case-insensitive; else direct
    static StoreChannel current();                  // parse of the build setting, computed once
    static const char *name(StoreChannel channel);  // "direct", "apple", "google"
};

} // namespace corvane
