#include "core/breach/breach_checker.h"
#include "core/net/capped_body.h"
#include "core/net/http_answer.h"
#include "core/net/service_address.h"

#include "platform/clock.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>
#include <limits>
#include <openssl/evp.h>
#include <stdexcept>

namespace corvane {

namespace {

constexpr int kDigestHexLength = 40;
constexpr const char *kRefusal = "breach range address must be an https address";
constexpr int kPrefixLength = 5;
constexpr int kSuffixLength = kDigestHexLength - kPrefixLength;
constexpr std::int64_t kMaxCount = std::numeric_limits<std::int64_t>::max();

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

std::string upperAscii(QStringView text)
{
    std::string out;
    out.reserve(std::size_t(text.size()));
    for (QChar c : text) {
        const char16_t u = c.unicode();
        out.push_back(char(u >= 'a' && u <= 'z' ? u - 'a' + 'A' : u));
    }
    return out;
}

std::string upperAscii(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// A count after ":" in a text answer: decimal digits, clamped to the largest count; anything
// else (empty, signed, not a number) counts as one occurrence, so a line that names a suffix
// never makes its password look clean.
std::int64_t readCount(QStringView text)
{
    if (text.isEmpty())
        return 1;
    std::int64_t n = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < '0' || u > '9')
            return 1;
        const int digit = u - '0';
        n = n > (kMaxCount - digit) / 10 ? kMaxCount : n * 10 + digit;
    }
    return n;
}

RangeCounts parseJsonAnswer(const QString &body)
{
    const QByteArray utf8 = body.toUtf8();
    const auto unreadable = [] { return BreachCheckException("unreadable answer"); };
    // The parser takes a zero byte for the end of the text and would ignore what follows it
    // (a cut or garbled answer); no JSON text holds one.
    if (utf8.contains('\0'))
        throw unreadable();
    const Json parsed = parseJson(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (parsed.is_discarded() || !parsed.is_object())
        throw unreadable();
    const auto data = parsed.find("data");
    if (data == parsed.end() || !data->is_object())
        throw unreadable();
    const auto suffixes = data->find("suffixes");
    if (suffixes == data->end() || !suffixes->is_object())
        throw unreadable();
    RangeCounts counts;
    for (const auto &[suffix, value] : suffixes->items()) {
        std::int64_t count = 0;
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            count = u > std::uint64_t(kMaxCount) ? kMaxCount : std::int64_t(u);
        } else if (value.is_number_integer()) {
            count = value.get<std::int64_t>();
        } else if (value.is_number_float()) {
            const double d = value.get<double>();
            // A count of -1 or less is refused below; it must not reach the conversion, which
            // is undefined for a value outside int64 (-1e300).
            if (d <= -1.0)
                throw unreadable();
            count = d >= 9.2e18 ? kMaxCount : std::int64_t(d); // truncated towards zero
        } else {
            throw unreadable();
        }
        // A negative count is no count at all: it would hide a listed suffix.
        if (count < 0)
            throw unreadable();
        counts[upperAscii(suffix)] = count;
    }
    return counts;
}

RangeCounts parseTextAnswer(const QString &body)
{
    RangeCounts counts;
    bool anyLine = false;
    for (QStringView line : QStringView(body).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(u':');
        const QStringView suffix = (colon < 0 ? line : line.left(colon)).trimmed();
        // Every line must look like a range line. A captive portal's page, an error text or
        // a truncated answer is not a range answer, and must not read as "not breached".
        if (suffix.size() != kSuffixLength || !std::all_of(suffix.begin(), suffix.end(), isHexDigit))
            throw BreachCheckException("unreadable answer");
        QStringView count;
        if (colon >= 0) {
            count = line.mid(colon + 1);
            const qsizetype next = count.indexOf(u':');
            if (next >= 0)
                count = count.left(next);
            count = count.trimmed();
        }
        counts[upperAscii(suffix)] = readCount(count);
        anyLine = true;
    }
    if (!anyLine)
        throw BreachCheckException("unreadable answer");
    return counts;
}

// The body as text by its declared character set (UTF-8 when none is declared). A set this
// build cannot decode, or bytes that are not valid in it, make the answer unreadable.
QString decodeBody(const QByteArray &bytes, const QByteArray &contentType)
{
    const QByteArray charset = charsetOf(contentType);
    QStringDecoder decoder(charset.isEmpty() ? "utf-8" : charset.constData());
    if (!decoder.isValid())
        throw BreachCheckException("unreadable answer");
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw BreachCheckException("unreadable answer");
    return text;
}

} // namespace

BreachCheckException::BreachCheckException(const std::string &reason, std::optional<int> status)
    : CorvaneError("range query failed (" + (status ? std::to_string(*status) : reason) + ")"), m_status(status)
{
}

BreachEndpoints BreachEndpoints::configured()
{
    return {QStringLiteral(CORVANE_BREACH_PRIMARY_BASE), QStringLiteral(CORVANE_BREACH_FALLBACK_BASE)};
}

RangeCounts parseRangeAnswer(const QString &body)
{
    const QStringView start = QStringView(body).trimmed();
    if (start.startsWith(u'{'))
        return parseJsonAnswer(body);
    return parseTextAnswer(body);
}

BreachChecker::BreachChecker() : BreachChecker(BreachEndpoints::configured())
{
}

BreachChecker::BreachChecker(BreachEndpoints endpoints, Scheduler *scheduler, BreachLimits limits)
    : m_endpoints{checkedServiceBase(std::move(endpoints.primaryBase), kRefusal), checkedServiceBase(std::move(endpoints.fallbackBase), kRefusal)}
    , m_scheduler(scheduler ? scheduler : &Scheduler::qt())
    , m_limits(limits)
    , m_http(std::make_unique<QNetworkAccessManager>())
{
    m_http->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

BreachChecker::~BreachChecker()
{
    close();
}

BreachChecker &BreachChecker::shared()
{
    // Deliberately never destroyed: badges may look up until the process ends, and its
    // HTTP client must not outlive the application object in a static destructor.
    static BreachChecker *const instance = new BreachChecker();
    return *instance;
}

void BreachChecker::close()
{
    if (m_closed)
        return;
    m_closed = true;
    // Aborting finishes each reply at once; its lookup resumes, sees the checker closed and
    // fails with "closed".
    const QList<QNetworkReply *> replies = m_inFlight.values();
    for (QNetworkReply *reply : replies)
        reply->abort();
    // Later, not now: close() may run inside the finished signal of one of its replies.
    m_http.release()->deleteLater();
}

SecretBytes BreachChecker::digestOf(const QString &password)
{
    // UTF-8 straight into a zeroing buffer: at most three bytes per UTF-16 code unit.
    SecretBytes utf8(std::size_t(password.size()) * 3);
    QStringEncoder encoder(QStringConverter::Utf8);
    char *const begin = reinterpret_cast<char *>(utf8.data());
    char *const end = encoder.appendToBuffer(begin, password);

    SecretBytes md(EVP_MAX_MD_SIZE);
    unsigned int mdLength = 0;
    if (EVP_Digest(begin, std::size_t(end - begin), md.data(), &mdLength, EVP_sha1(), nullptr) != 1 || mdLength != 20)
        throw std::runtime_error("SHA-1 failed");

    static constexpr char kHex[] = "0123456789ABCDEF";
    SecretBytes hex(kDigestHexLength);
    for (unsigned int i = 0; i < mdLength; ++i) {
        hex[2 * i] = std::uint8_t(kHex[md[i] >> 4]);
        hex[2 * i + 1] = std::uint8_t(kHex[md[i] & 0xF]);
    }
    return hex;
}

QCoro::Task<std::int64_t> BreachChecker::breachCount(const QString &password)
{
    return countForDigest(digestOf(password));
}

QCoro::Task<bool> BreachChecker::isBreached(const QString &password)
{
    auto counted = breachCount(password);
    const std::int64_t count = co_await counted;
    co_return count > 0;
}

QCoro::Task<IdSet> BreachChecker::checkAll(std::span<const ItemRef> items)
{
    std::vector<Lookup> lookups;
    for (const ItemRef &ref : items) {
        if (const std::optional<QString> password = passwordOf(*ref.item))
            lookups.push_back(Lookup{ref.id, digestOf(*password)});
    }
    return checkDigests(std::move(lookups));
}

QCoro::Task<IdSet> BreachChecker::checkDigests(std::vector<Lookup> lookups)
{
    IdSet breached;
    for (Lookup &lookup : lookups) {
        auto counted = countForDigest(std::move(lookup.digest));
        const std::int64_t count = co_await counted;
        if (count > 0)
            breached.insert(lookup.id);
    }
    co_return breached;
}

QCoro::Task<std::int64_t> BreachChecker::countForDigest(SecretBytes digest)
{
    const std::string_view hex = digest.view();
    auto ranged = range(QString::fromLatin1(hex.data(), kPrefixLength));
    const std::shared_ptr<const RangeCounts> counts = co_await ranged;
    const auto it = counts->find(hex.substr(kPrefixLength));
    co_return it == counts->end() ? 0 : it->second;
}

QCoro::Task<std::shared_ptr<const RangeCounts>> BreachChecker::range(QString prefix)
{
    if (const auto cached = m_cache.constFind(prefix); cached != m_cache.constEnd())
        co_return *cached;

    std::optional<RangeCounts> counts;
    try {
        auto primary = fetch(m_endpoints.primaryBase + u'/' + prefix);
        counts.emplace(co_await primary);
    } catch (const std::exception &) {
        // Any failure of the cloud endpoint leads to the public service.
    }
    if (!counts) {
        auto fallback = fetch(m_endpoints.fallbackBase + u'/' + prefix);
        counts.emplace(co_await fallback);
    }
    auto stored = std::make_shared<const RangeCounts>(std::move(*counts));
    m_cache.insert(prefix, stored);
    co_return stored;
}

QCoro::Task<RangeCounts> BreachChecker::fetch(QString address)
{
    if (m_closed)
        throw BreachCheckException("closed");

    QNetworkRequest request(QUrl(address, QUrl::StrictMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Accept", "application/json, text/plain");
    request.setRawHeader("Add-Padding", "true");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(tls);

    QNetworkReply *raw = m_http->get(request);
    m_inFlight.insert(raw);
    // The reply goes when this lookup ends, however it ends.
    struct Release {
        BreachChecker *checker;
        QPointer<QNetworkReply> reply;
        QNetworkReply *key;
        ~Release()
        {
            checker->m_inFlight.remove(key);
            if (reply)
                reply->deleteLater();
        }
    } release{this, raw, raw};

    auto body = CappedBody::watch(raw, m_limits.maxAnswerBytes);
    const QPointer<QNetworkReply> guard(raw);
    std::unique_ptr<TimerHandle> deadline = m_scheduler->oneShot(m_limits.timeout, [body] { body->timeOut(); });

    co_await raw;
    deadline.reset();

    if (m_closed || !guard)
        throw BreachCheckException("closed");
    if (body->tooLarge())
        throw BreachCheckException("too large");
    if (body->timedOut())
        throw BreachCheckException("timeout");
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(raw->error()) || !status.isValid())
        throw BreachCheckException("network");
    if (status.toInt() != 200)
        throw BreachCheckException("status", status.toInt());
    // A 200 whose body broke off or could not be decoded (a decompression bomb, say) is no
    // answer: reading the part that came would miss the suffixes that did not.
    if (raw->error() != QNetworkReply::NoError)
        throw BreachCheckException("network");
    if (!body->readRest())
        throw BreachCheckException("too large");

    co_return parseRangeAnswer(decodeBody(body->body(), raw->rawHeader("Content-Type")));
}

} // namespace corvane
