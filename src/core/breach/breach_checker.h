#pragma once
// Whether a password occurs in known breach data, asked without sending it: only the first 5
// hexadecimal characters of its upper-case SHA-1 digest leave the device (a k-anonymity range
// query). The answer lists every known suffix of that range with its count, and the match is
// made here.
//
// Each range is asked of the cloud service's range endpoint first; any failure there (no
// connection, the time limit, a status other than 200, an answer that is not a range answer)
// leads to the public range service. Only when that fails too does the caller see a
// BreachCheckException. A range is cached for the life of the checker once an answer was
// read, and never when none was: an answer that cannot be trusted must not make a breached
// password look clean later.
//
// Safety rules of this checker:
// - both addresses must be https (plain http only to a loopback address, and only in test
//   builds); redirects are not followed;
// - answers are bounded: 15 s per request and at most `maxAnswerBytes` of body;
// - the password and its full digest live only in zeroing buffers and never reach a log or
//   an exception message.
//
// Everything runs on the UI thread; the requests complete later.

#include "core/base/errors.h"
#include "core/vault/health.h"

#include "core/base/task.h"
#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

class QNetworkAccessManager;
class QNetworkReply;

namespace corvane {

class Scheduler;

// A failed range query: "range query failed (<status>)" for an answer with another status
// than 200, otherwise "range query failed (<reason>)" with one of "network", "timeout",
// "too large", "unreadable answer", "closed".
class BreachCheckException : public CorvaneError {
public:
    explicit BreachCheckException(const std::string &reason, std::optional<int> status = std::nullopt);
    const char *typeName() const noexcept override { return "BreachCheckException"; }
    std::optional<int> status() const noexcept { return m_status; }

private:
    std::optional<int> m_status;
};

struct BreachEndpoints {
    QString primaryBase;  // the cloud service's "<base>/v1/breach/range"
    QString fallbackBase; // the public range service's "<address>/range"

    // The addresses this build was configured with.
    static BreachEndpoints configured();
};

struct BreachLimits {
    std::chrono::milliseconds timeout{15000};     // per request, from sending to the last byte
    std::int64_t maxAnswerBytes = 4 * 1024 * 1024; // a real range answer is tens of KiB
};

// Suffix (35 upper-case hexadecimal characters) -> count, for one prefix.
using RangeCounts = std::map<std::string, std::int64_t, std::less<>>;

// Reads one range answer body (already decoded to text). JSON (the body starts with "{"
// after white space): {"data": {"suffixes": {suffix: number}}}. Text: lines of
// "<suffix>:<count>", where every non-empty line must start with 35 hexadecimal characters;
// a count that is not a decimal number counts as 1. Anything else, including an empty body,
// throws BreachCheckException("unreadable answer").
RangeCounts parseRangeAnswer(const QString &body);

class BreachChecker {
public:
    BreachChecker();
    // Throws std::invalid_argument for an address that is not https (see above).
    explicit BreachChecker(BreachEndpoints endpoints, Scheduler *scheduler = nullptr, BreachLimits limits = {});
    virtual ~BreachChecker();
    BreachChecker(const BreachChecker &) = delete;
    BreachChecker &operator=(const BreachChecker &) = delete;

    // The process-wide checker of the breach badges: made on first use, never closed.
    static BreachChecker &shared();

    // How often the password occurs in breach data (0: not at all).
    QCoro::Task<std::int64_t> breachCount(const QString &password);
    QCoro::Task<bool> isBreached(const QString &password);
    // The ids, in the given order, whose password is breached; items without a password are
    // skipped. One lookup at a time; the first failure ends the check with that failure.
    // The passwords are hashed before this returns, so `items` need not outlive the call.
    QCoro::Task<IdSet> checkAll(std::span<const ItemRef> items);

    // Ends the checker: requests in flight fail with "closed", and the HTTP client is
    // released. The checker must not be asked again.
    void close();
    bool closed() const { return m_closed; }

protected:
    // One GET of a range address, read into counts; throws BreachCheckException. A tool
    // that must run without a network (the screenshot tool) answers here instead.
    virtual QCoro::Task<RangeCounts> fetch(QString address);

private:
    struct Lookup {
        QString id;
        SecretBytes digest; // 40 upper-case hexadecimal characters
    };
    static SecretBytes digestOf(const QString &password);
    QCoro::Task<std::int64_t> countForDigest(SecretBytes digest);
    QCoro::Task<IdSet> checkDigests(std::vector<Lookup> lookups);
    QCoro::Task<std::shared_ptr<const RangeCounts>> range(QString prefix);

    BreachEndpoints m_endpoints;
    Scheduler *m_scheduler;
    BreachLimits m_limits;
    std::unique_ptr<QNetworkAccessManager> m_http;
    QHash<QString, std::shared_ptr<const RangeCounts>> m_cache;
    QSet<QNetworkReply *> m_inFlight;
    bool m_closed = false;
};

} // namespace corvane
