#pragma once
// Breach answers for the screenshots, so that no sample needs a network.

#include "core/breach/breach_checker.h"

#include <QCryptographicHash>
#include <QCoroTimer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <utility>

namespace corvane::screenshots {

// Passwords the sample breach data knows, with their counts.
const std::pair<const char *, std::int64_t> kBreached[] = {{"password", 3861493}, {"qwerty123", 164224}};

enum class Answers { known, never, failing };

// A checker whose range answers come from kBreached, so that the sample needs no network.
class SampleChecker final : public BreachChecker {
public:
    explicit SampleChecker(Answers answers)
        : BreachChecker(BreachEndpoints{QStringLiteral("https://range.invalid/v1/breach/range"), QStringLiteral("https://range.invalid/range")})
        , m_answers(answers)
    {
    }

protected:
    QCoro::Task<RangeCounts> fetch(QString address) override
    {
        if (m_answers == Answers::failing)
            throw BreachCheckException("network");
        if (m_answers == Answers::never) {
            QTimer never;
            never.start(std::chrono::hours(24));
            QTimer *waiting = &never;
            co_await waiting;
        }
        const QString prefix = address.right(5);
        RangeCounts counts;
        for (const auto &[password, count] : kBreached) {
            const QByteArray hex = QCryptographicHash::hash(QByteArray(password), QCryptographicHash::Sha1).toHex().toUpper();
            if (QString::fromLatin1(hex.left(5)) == prefix)
                counts[hex.mid(5).toStdString()] = count;
        }
        co_return counts;
    }

private:
    Answers m_answers;
};


} // namespace corvane::screenshots
