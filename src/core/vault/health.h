#pragma once
// Vault health: which items have weak, reused or old passwords. Everything here runs on the
// device, on the items in clear, and at once; the breach check over the network is in
// breach_checker.h.

#include "core/base/timeutil.h"
#include "core/vault/models.h"

#include <QString>
#include <optional>
#include <span>

namespace corvane {

// Fewer bits of estimated entropy than this make a password weak.
inline constexpr double kWeakBelowBits = 40.0;
// A password unchanged for longer than this is old; exactly this long is not.
inline constexpr std::chrono::seconds kOldAfter{365LL * 24 * 60 * 60};

// One item as the analysis and the breach check read it: its id and its data in clear. The
// data is only read during the call that receives it.
struct ItemRef {
    QString id;
    const ItemData *item = nullptr;
};

// The result of one analysis: four id sets, each in the order the ids were found.
struct HealthReport {
    IdSet weak;
    IdSet reused;
    IdSet old;
    IdSet breached; // never filled by analyzeHealth: breach results belong to the view that asked

    bool allGood() const { return weak.empty() && reused.empty() && old.empty() && breached.empty(); }
};

// The password an item is judged by: the value of the first of "password", "passphrase" and
// "pin" that is present. A present but empty value ends the search: that item has none.
std::optional<QString> passwordOf(const ItemData &item);

// Sorts the items into weak, reused and old, in the given order. Items without a password
// are skipped altogether. Reused groups (the same text in two or more items, compared
// exactly) go in whole, in the order of their first item. An item's age runs from its
// change time, else its creation time; an item with neither is never old.
HealthReport analyzeHealth(std::span<const ItemRef> items, Timestamp now = nowUtc());

} // namespace corvane
