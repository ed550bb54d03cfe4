#pragma once
// Releases signed with the published test seed and served over TLS by the loopback service,
// with an update client that trusts that service and short limits.

#include "core/updates/app_updates.h"
#include "core/updates/update_install.h"
#include "release_entry/release_signing.h"
#include "support/fake_cloud.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>

namespace corvane::testing {

inline const SecretBytes &testSeed()
{
    static const SecretBytes seed = release::readSeedFile(QStringLiteral(CORVANE_TEST_DATA "/updates/test-only-signing-seed.txt"));
    return seed;
}

// The public half of the test seed: the key of test builds.
inline QString testPublicKey()
{
    return release::publicKeyOf(testSeed());
}

// A release of `body` at `url`, signed for `platform` with the test seed.
inline ReleaseInfo signedRelease(const QByteArray &body, const QUrl &url, const QString &version = QStringLiteral("1.3.0"),
                                 std::optional<std::int64_t> build = std::nullopt,
                                 const QString &platform = QStringLiteral("linux"))
{
    const release::FileDigest digest = release::digestOf(body);
    ReleaseInfo r;
    r.version = version;
    r.build = build;
    r.url = url;
    r.sha256 = digest.sha256;
    r.size = digest.size;
    r.edSignature = release::signMessage(updateManifest(build, digest.sha256, digest.size, version, platform).toUtf8(), testSeed());
    return r;
}

// The loopback service over TLS and a client that trusts it.
struct UpdateService {
    FakeCloud cloud;
    std::shared_ptr<UpdateHttpClient> client = makeClient();

    std::shared_ptr<UpdateHttpClient> makeClient(UpdateLimits limits = shortLimits())
    {
        auto c = std::make_shared<UpdateHttpClient>(limits);
        c->addCaCertificateForTesting(cloud.caCertificatePem());
        return c;
    }

    static UpdateLimits shortLimits()
    {
        UpdateLimits l;
        l.feedTimeout = std::chrono::milliseconds(1500);
        l.headerTimeout = std::chrono::milliseconds(1500);
        l.idleTimeout = std::chrono::milliseconds(1500);
        return l;
    }

    QUrl url(const std::string &path) const { return QUrl(cloud.baseUrl() + QString::fromStdString(path)); }

    // Serves `body` at `path` and answers its signed release.
    ReleaseInfo publish(const std::string &path, const QByteArray &body, const QString &version = QStringLiteral("1.3.0"))
    {
        cloud.serveFile(path, std::make_shared<const std::string>(body.toStdString()));
        return signedRelease(body, url(path), version);
    }

    void serveFeed(const Json &answer, int status = 200)
    {
        FakeCloud::Scripted s;
        s.status = status;
        s.body = dumpCompact(answer);
        cloud.serve(FakeCloud::kReleaseFeedPath, std::move(s));
    }
};

} // namespace corvane::testing
