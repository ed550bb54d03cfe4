#pragma once
// A breach checker that answers in-process: every password counts 0 unless the test names
// it. Screen rigs install it (AppScope::installBreaches) so that no badge reaches a network.

#include "core/breach/breach_checker.h"

#include <QCryptographicHash>
#include <QHash>
#include <QString>

#include <cstdint>

namespace corvane::testing {

class FakeBreachChecker final : public BreachChecker {
public:
    FakeBreachChecker()
        : BreachChecker(BreachEndpoints{QStringLiteral("https://range.invalid/v1/breach/range"),
                                        QStringLiteral("https://range.invalid/range")})
    {
    }

    // `password` occurs `count` times in the breach data from now on.
    void setCount(const QString &password, std::int64_t count) { m_counts.insert(password, count); }
    int fetches = 0;

protected:
    QCoro::Task<RangeCounts> fetch(QString address) override
    {
        ++fetches;
        const QString prefix = address.right(5);
        RangeCounts counts;
        for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it) {
            const QByteArray hex = QCryptographicHash::hash(it.key().toUtf8(), QCryptographicHash::Sha1).toHex().toUpper();
            if (QString::fromLatin1(hex.left(5)) == prefix)
                counts[hex.mid(5).toStdString()] = it.value();
        }
        co_return counts;
    }

private:
    QHash<QString, std::int64_t> m_counts;
};

} // namespace corvane::testing
