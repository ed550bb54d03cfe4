#include "core/updates/app_updates.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/locale_prefs.h"
#include "core/net/capped_body.h"
#include "core/net/http_answer.h"
#include "core/net/service_address.h"
#include "core/net/tls.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>

#include <limits>
#include <stdexcept>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0.0.0"
#endif
#ifndef CORVANE_BUILD_TOKEN
#define CORVANE_BUILD_TOKEN ""
#endif
#ifndef CORVANE_RELEASE_CHANNEL
#define CORVANE_RELEASE_CHANNEL "stable"
#endif
#ifndef CORVANE_PLATFORM
#define CORVANE_PLATFORM ""
#endif
#ifndef CORVANE_TEST_CA_FILE
#define CORVANE_TEST_CA_FILE ""
#endif

namespace corvane {

namespace {

bool isUpdatePlatform(const QString &platform)
{
    return platform == QLatin1String("windows") || platform == QLatin1String("linux") || platform == QLatin1String("macos");
}

const QRegularExpression &versionPattern()
{
    // [0-9], not \d: a version is ASCII digits only (\d would take Arabic-Indic digits too).
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,6})\\.([0-9]{1,6})\\.([0-9]{1,6})(?:[-+][0-9A-Za-z.+-]*)?$"));
    return re;
}

const QRegularExpression &tokenPattern()
{
    static const QRegularExpression re(QStringLiteral("^b[0-9a-z]{4}$"));
    return re;
}

const QRegularExpression &digestPattern()
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return re;
}

const std::string *textOf(const Json &object, const char *key)
{
    const Json *v = jsonMember(object, key);
    return v && v->is_string() ? &v->get_ref<const std::string &>() : nullptr;
}

// A JSON integer that fits 64 bits; none for any other value.
std::optional<std::int64_t> integerOf(const Json &object, const char *key)
{
    const Json *v = jsonMember(object, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto n = v->get<std::uint64_t>();
        if (n > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(n);
    }
    if (v->is_number_integer())
        return v->get<std::int64_t>();
    return std::nullopt;
}

ReleaseNotes readNotes(const Json &object)
{
    ReleaseNotes notes;
    const Json *v = jsonMember(object, "notes");
    if (!v || !v->is_object())
        return notes;
    for (auto it = v->begin(); it != v->end(); ++it) {
        if (!it.value().is_string())
            continue;
        const QString value = qstr(it.value().get_ref<const std::string &>()).trimmed();
        if (value.isEmpty())
            continue;
        const QString key = qstr(it.key()).toLower();
        auto same = std::find_if(notes.begin(), notes.end(), [&](const auto &n) { return n.first == key; });
        if (same != notes.end())
            same->second = value;
        else
            notes.emplace_back(key, value);
    }
    return notes;
}

[[noreturn]] void feedFailure(const std::string &what)
{
    throw StateError(what);
}

} // namespace

// ---- build identity -------------------------------------------------------------------------

QString AppBuild::version()
{
    return QStringLiteral(CORVANE_VERSION);
}

AppBuildInfo AppBuildInfo::current()
{
    return AppBuildInfo{AppBuild::version(), QStringLiteral(CORVANE_PLATFORM), StoreChannels::current(),
                        QStringLiteral(CORVANE_BUILD_TOKEN), QStringLiteral(CORVANE_RELEASE_CHANNEL)};
}

QString AppBuildInfo::display() const
{
    return versionLabel(version, buildToken);
}

bool AppBuildInfo::updatesEnabled() const
{
    return storeChannel == StoreChannel::direct && isUpdatePlatform(platform);
}

QString versionLabel(const QString &version, const std::optional<QString> &token)
{
    const QString t = token ? token->trimmed() : QString();
    if (t.isEmpty())
        return version;
    return version + QStringLiteral(" \u00B7 ") + t;
}

// ---- versions -------------------------------------------------------------------------------

std::optional<SemVer> SemVer::tryParse(const QString &text)
{
    const QRegularExpressionMatch m = versionPattern().match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    return SemVer(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

bool SemVer::isOlder(const QString &current, const QString &other)
{
    const std::optional<SemVer> a = tryParse(current);
    const std::optional<SemVer> b = tryParse(other);
    return a && b && a->compareTo(*b) < 0;
}

int SemVer::compareTo(const SemVer &other) const
{
    if (m_major != other.m_major)
        return m_major < other.m_major ? -1 : 1;
    if (m_minor != other.m_minor)
        return m_minor < other.m_minor ? -1 : 1;
    if (m_patch != other.m_patch)
        return m_patch < other.m_patch ? -1 : 1;
    return 0;
}

QString SemVer::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(m_major).arg(m_minor).arg(m_patch);
}

size_t qHash(const SemVer &v, size_t seed) noexcept
{
    return qHashMulti(seed, v.major(), v.minor(), v.patch());
}

// ---- releases -------------------------------------------------------------------------------

std::optional<ReleaseInfo> ReleaseInfo::fromJson(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const std::string *version = textOf(value, "version");
    if (!version || !SemVer::tryParse(qstr(*version)))
        return std::nullopt;

    ReleaseInfo r;
    r.version = qstr(*version);
    r.build = integerOf(value, "build");
    if (const std::string *t = textOf(value, "build_token"); t && tokenPattern().match(qstr(*t)).hasMatch())
        r.buildToken = qstr(*t);
    r.notes = readNotes(value);
    if (const std::string *u = textOf(value, "url")) {
        const QUrl url(qstr(*u), QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
            r.url = url;
    }
    if (const std::string *d = textOf(value, "sha256"); d && digestPattern().match(qstr(*d)).hasMatch())
        r.sha256 = qstr(*d).toLower();
    if (const std::optional<std::int64_t> size = integerOf(value, "size"); size && *size >= 1)
        r.size = size;
    if (const std::string *s = textOf(value, "ed_signature"); s && !s->empty())
        r.edSignature = qstr(*s);
    return r;
}

QString ReleaseInfo::notesFor(const QString &languageCode) const
{
    return pickNotes(notes, languageCode);
}

QString pickNotes(const ReleaseNotes &notes, const QString &languageCode)
{
    ReleaseNotes reduced;
    for (const auto &[key, text] : notes) {
        const QString value = text.trimmed();
        if (value.isEmpty())
            continue;
        const QString code = normalizeLanguageCode(key);
        auto same = std::find_if(reduced.begin(), reduced.end(), [&](const auto &n) { return n.first == code; });
        if (same != reduced.end())
            same->second = value;
        else
            reduced.emplace_back(code, value);
    }
    const auto noteOf = [&reduced](const QString &code) -> std::optional<QString> {
        for (const auto &[key, value] : reduced)
            if (key == code)
                return value;
        return std::nullopt;
    };
    for (const QString &code : {normalizeLanguageCode(languageCode), QStringLiteral("en"), QStringLiteral("fr")})
        if (std::optional<QString> note = noteOf(code))
            return *note;
    return reduced.empty() ? QString() : reduced.front().second;
}

ReleaseCheck ReleaseCheck::fromJson(const Json &object, const QString &currentVersion)
{
    const Json *data = jsonMember(object, "data");
    const Json &o = data && data->is_object() ? *data : object;
    ReleaseCheck check;
    if (const Json *latest = jsonMember(o, "latest"))
        check.latest = ReleaseInfo::fromJson(*latest);
    const std::string *minimum = textOf(o, "minimum_supported");
    const bool newer = check.latest && SemVer::isOlder(currentVersion, check.latest->version);
    const Json *offer = jsonMember(o, "update_available");
    check.updateAvailable = newer && !(offer && offer->is_boolean() && !offer->get<bool>());
    check.required = newer && minimum && SemVer::isOlder(currentVersion, qstr(*minimum));
    return check;
}

// ---- the update client ----------------------------------------------------------------------

UpdateHttpClient::UpdateHttpClient(UpdateLimits limits)
    : m_limits(limits)
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

UpdateHttpClient::~UpdateHttpClient() = default;

std::shared_ptr<UpdateHttpClient> UpdateHttpClient::forBuild()
{
    auto client = std::make_shared<UpdateHttpClient>();
#if CORVANE_TEST_BUILD
    const QString caFile = QStringLiteral(CORVANE_TEST_CA_FILE);
    if (!caFile.isEmpty()) {
        // Without it the loopback service is simply not trusted: the checks then fail.
        QFile file(caFile);
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw IoError("cannot read " + caFile.toStdString());
            client->addCaCertificateForTesting(file.readAll());
        } catch (const std::exception &e) {
            logLine("test certificate authority not trusted: " + describeError(e));
        }
    }
#endif
    return client;
}

QNetworkRequest UpdateHttpClient::request(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setSslConfiguration(serviceTlsConfiguration(m_extraCas));
    return request;
}

#if CORVANE_TEST_BUILD
void UpdateHttpClient::addCaCertificateForTesting(const QByteArray &pem)
{
    m_extraCas += certificatesFromPem(pem);
}
#endif

// ---- the feed -------------------------------------------------------------------------------

HttpReleaseFetcher::HttpReleaseFetcher(std::shared_ptr<UpdateHttpClient> client, const QString &serviceBase)
    : m_client(std::move(client))
    , m_baseUrl(serviceBase)
{
    if (m_baseUrl.endsWith(QLatin1Char('/')))
        m_baseUrl.chop(1);
    if (!m_baseUrl.endsWith(QLatin1String("/v1")))
        m_baseUrl += QLatin1String("/v1");
}

QUrl HttpReleaseFetcher::uriFor(const AppBuildInfo &build) const
{
    // Each value is encoded in full: a "+" in a version ("1.2.0+7") must not read as a blank.
    const auto value = [](const QString &v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    const QString query = QStringLiteral("platform=%1&channel=%2&version=%3")
                              .arg(value(build.platform), value(build.releaseChannel), value(build.version));
    QUrl url(m_baseUrl + QStringLiteral("/app/releases"));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

QCoro::Task<ReleaseCheck> HttpReleaseFetcher::fetch(AppBuildInfo build)
{
    if (!build.updatesEnabled())
        throw StateError("updates disabled for this build");
    // The feed lives under the cloud service's address, which must be https.
    checkedServiceBase(m_baseUrl, "release feed base must be an https address");
    // Nothing of this fetcher is touched after the first wait: the exchange holds the client.
    auto exchanging = exchange(m_client, uriFor(build), build.version);
    co_return co_await std::move(exchanging);
}

QCoro::Task<ReleaseCheck> HttpReleaseFetcher::exchange(std::shared_ptr<UpdateHttpClient> client, QUrl url,
                                                       QString currentVersion)
{
    QNetworkRequest request = client->request(url);
    request.setRawHeader("Accept", "application/json");
    QNetworkReply *raw = client->network().get(request);
    OwnedReply reply(raw);

    // One limit for the whole exchange, body included; the body is bounded as it arrives.
    auto body = CappedBody::watch(raw, client->limits().maxFeedBytes);
    auto *timer = new QTimer(raw);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, raw, [body] { body->timeOut(); });
    timer->start(client->limits().feedTimeout);
    co_await raw;
    timer->stop();

    if (body->tooLarge())
        throw FormatException("too large");
    if (body->timedOut())
        feedFailure("timed out");
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isTransportFailure(raw->error()))
        feedFailure(raw->errorString().toStdString());
    if (status.toInt() != 200)
        feedFailure("HTTP " + std::to_string(status.toInt()));
    if (!body->readRest())
        throw FormatException("too large");

    // Strict UTF-8 whatever the answer declares: a feed in another set is not a feed.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder(body->body());
    if (decoder.hasError())
        throw FormatException("not UTF-8");
    const QByteArray utf8 = text.toUtf8();
    // A zero byte would end the parser's text early; no JSON text holds one.
    if (utf8.contains('\0'))
        throw FormatException("not JSON");
    const Json parsed = parseJson(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (parsed.is_discarded())
        throw FormatException("not JSON");
    if (!parsed.is_object())
        throw FormatException("not an object");
    co_return ReleaseCheck::fromJson(parsed, currentVersion);
}

} // namespace corvane
