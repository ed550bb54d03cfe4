/*
 * Judges each item by one password text, which passwordOf picks. analyzeHealth makes one pass over
 * the items: it marks them weak by estimated entropy and old by their age, and files each id under
 * its text through a hash from text to group index. After the pass, only groups of two or more ids
 * are reported as reused.
 */
#include "core/vault/health.h"

#include "core/passwords/passwords.h"

#include <QHash>
#include <vector>

namespace corvane {

std::optional<QString> passwordOf(const ItemData &item)
{
    static const QString keys[] = {QStringLiteral("password"), QStringLiteral("passphrase"), QStringLiteral("pin")};
    for (const QString &key : keys) {
        if (const QString *value = item.fields.find(key))
            return value->isEmpty() ? std::nullopt : std::optional<QString>(*value);
    }
    return std::nullopt;
}

HealthReport analyzeHealth(std::span<const ItemRef> items, Timestamp now)
{
    HealthReport report;
    // Password text -> the ids filed under it; `groups` keeps the texts in the order of their
    // first item, which is the order the reused groups are reported in.
    QHash<QString, qsizetype> groupOf;
    std::vector<std::vector<const QString *>> groups;
    groupOf.reserve(qsizetype(items.size()));

    for (const ItemRef &ref : items) {
        const std::optional<QString> password = passwordOf(*ref.item);
        if (!password)
            continue;

        auto group = groupOf.constFind(*password);
        if (group == groupOf.constEnd()) {
            group = groupOf.insert(*password, qsizetype(groups.size()));
            groups.emplace_back();
        }
        // The group stores addresses of the ids in the caller's span, so they are valid only
        // during this call.
        groups[std::size_t(*group)].push_back(&ref.id);

        if (estimateEntropy(*password).bits < kWeakBelowBits)
            report.weak.insert(ref.id);

        // The creation time counts only when there is no change time. An item created two years
        // ago and changed last month is not old.
        const std::optional<Timestamp> &since = ref.item->updatedAt ? ref.item->updatedAt : ref.item->createdAt;
        if (since && now - *since > kOldAfter)
            report.old.insert(ref.id);
    }

    for (const auto &ids : groups) {
        // A text that only one item holds is not reuse.
        if (ids.size() < 2)
            continue;
        for (const QString *id : ids)
            report.reused.insert(*id);
    }
    return report;
}

} // namespace corvane
