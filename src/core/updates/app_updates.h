#pragma once
// Which build is running, how version texts compare, and the release feed that tells whether a
// newer release of this platform and release channel exists.
//
// The feed is asked with one GET of "<base>/v1/app/releases?platform=..&channel=..&version=.."
// and "Accept: application/json". Only status 200 is read, as strict UTF-8 JSON of at most
// 1 MiB, within 15 seconds for the whole exchange; redirects are not followed. What the feed
// says is never trusted for installing: a release is installed only when its signed manifest
// verifies (update_install.h).
//
// Everything runs on the UI thread; fetch() completes later.

#include "core/base/json.h"
#include "core/base/task.h"
#include "core/store_channel.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkRequest;

namespace corvane {

// The build's own version text ("1.2.0").
struct AppBuild {
    static QString version();
};

// The build identity: fixed when the program is built.
struct AppBuildInfo {
    QString version;
    QString platform; // "windows", "linux", "macos"; any other system's name turns updates off
    StoreChannel storeChannel = StoreChannel::direct;
    QString buildToken; // may be empty
    QString releaseChannel;

    // The identity this program was built with.
    static AppBuildInfo current();

    // versionLabel(version, buildToken): "1.2.0 · b7k2q".
    QString display() const;
    // A directly distributed build for one of the three update platforms. Every update
    // operation asks this first and does nothing (or answers no result) when it is false.
    bool updatesEnabled() const;
};

// The version, then " · " and the trimmed token when there is one.
QString versionLabel(const QString &version, const std::optional<QString> &token);

// A release version: three numbers of one to six ASCII digits. A "-" or "+" suffix is accepted
// and ignored, so 1.2.0-beta and 1.2.0+7 equal 1.2.0.
class SemVer {
public:
    SemVer(int major, int minor, int patch) : m_major(major), m_minor(minor), m_patch(patch) {}

    // The trimmed text must be the whole of "<n>.<n>.<n>" with an optional suffix; leading
    // zeros are allowed (01.002.3 is 1.2.3).
    static std::optional<SemVer> tryParse(const QString &text);
    // True only when both texts parse and `current` is below `other`.
    static bool isOlder(const QString &current, const QString &other);

    int major() const { return m_major; }
    int minor() const { return m_minor; }
    int patch() const { return m_patch; }
    int compareTo(const SemVer &other) const;
    bool operator==(const SemVer &other) const { return compareTo(other) == 0; }
    QString toString() const;

private:
    int m_major;
    int m_minor;
    int m_patch;
};

size_t qHash(const SemVer &v, size_t seed = 0) noexcept;

// Notes by language tag, in the feed's order (lower-cased tags, trimmed texts).
using ReleaseNotes = std::vector<std::pair<QString, QString>>;

// One release of the feed. A field that breaks its rule is none; the release stays.
struct ReleaseInfo {
    QString version;                      // as sent, surrounding blanks included
    std::optional<std::int64_t> build;    // any JSON integer that fits 64 bits
    std::optional<QString> buildToken;    // ^b[0-9a-z]{4}$, untrimmed
    ReleaseNotes notes;
    std::optional<QUrl> url;              // https with a host
    std::optional<QString> sha256;        // 64 hexadecimal digits, held in lower case
    std::optional<std::int64_t> size;     // bytes, at least 1
    std::optional<QString> edSignature;   // base64 of the Ed25519 signature, not empty

    // None unless `value` is an object whose "version" is a text SemVer accepts.
    static std::optional<ReleaseInfo> fromJson(const Json &value);

    QString label() const { return versionLabel(version, buildToken); }
    QString notesFor(const QString &languageCode) const;
    // Everything a verified download needs.
    bool complete() const { return url && sha256 && size && edSignature; }
};

// The note for a language: keys cut before "-" or "_" and lower-cased ("no" and "nn" read as
// "nb"), then the code's note, else English, else French, else the first; "" when none.
QString pickNotes(const ReleaseNotes &notes, const QString &languageCode);

// The answer of one feed request.
struct ReleaseCheck {
    std::optional<ReleaseInfo> latest;
    bool updateAvailable = false;
    bool required = false;

    // Reads the object (or its "data" object) against the running version.
    static ReleaseCheck fromJson(const Json &object, const QString &currentVersion = AppBuild::version());
};

// Bounds of the update client's exchanges. Production keeps the defaults; tests shorten them.
struct UpdateLimits {
    std::chrono::milliseconds feedTimeout{15000};     // the whole feed exchange
    qint64 maxFeedBytes = qint64(1) << 20;            // the feed's body
    std::chrono::milliseconds headerTimeout{30000};   // a download: until status and headers
    std::chrono::milliseconds idleTimeout{30000};     // a download: longest pause between bytes
    qint64 blockSize = qint64(64) * 1024;             // a download is hashed and written in blocks
};

// The HTTP client of the update flow, kept for the life of the process: the feed and the
// downloads go through it. Redirects are never followed and nothing is cached.
class UpdateHttpClient {
public:
    explicit UpdateHttpClient(UpdateLimits limits = {});
    ~UpdateHttpClient();
    UpdateHttpClient(const UpdateHttpClient &) = delete;
    UpdateHttpClient &operator=(const UpdateHttpClient &) = delete;

    // The client of this build: in test builds it also trusts the certificate authority of the
    // file named by the CORVANE_TEST_CA_FILE setting.
    static std::shared_ptr<UpdateHttpClient> forBuild();

    QNetworkAccessManager &network() { return *m_network; }
    const UpdateLimits &limits() const { return m_limits; }
    void setLimits(UpdateLimits limits) { m_limits = limits; }
    // A GET request for `url` with TLS 1.2 or later and the trusted authorities.
    QNetworkRequest request(const QUrl &url) const;

#if CORVANE_TEST_BUILD
    // Trusts one more certificate authority (PEM) on top of the system's.
    void addCaCertificateForTesting(const QByteArray &pem);
#endif

private:
    UpdateLimits m_limits;
    QList<QSslCertificate> m_extraCas;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

class ReleaseFetcher {
public:
    virtual ~ReleaseFetcher() = default;
    virtual QCoro::Task<ReleaseCheck> fetch(AppBuildInfo build) = 0;
};

class HttpReleaseFetcher final : public ReleaseFetcher {
public:
    // `serviceBase` is the cloud service address; the feed base drops one trailing "/" and
    // ends with "/v1".
    HttpReleaseFetcher(std::shared_ptr<UpdateHttpClient> client, const QString &serviceBase);

    const QString &baseUrl() const { return m_baseUrl; }
    // "<base>/app/releases?platform=..&channel=..&version=..", each a percent-encoded value.
    QUrl uriFor(const AppBuildInfo &build) const;
    // Fails with StateError "updates disabled for this build" (nothing sent), "HTTP <status>",
    // "timed out" or the transport's text, FormatException for a body that is not UTF-8 JSON
    // ("not an object" for another JSON value, "too large" past the size limit).
    QCoro::Task<ReleaseCheck> fetch(AppBuildInfo build) override;

private:
    static QCoro::Task<ReleaseCheck> exchange(std::shared_ptr<UpdateHttpClient> client, QUrl url, QString currentVersion);

    std::shared_ptr<UpdateHttpClient> m_client;
    QString m_baseUrl;
};

} // namespace corvane
