// The failures of an installation, the signed manifest, and the verified download.

#include "core/updates/update_install.h"

#include "core/net/http_answer.h"
#include "core/updates/install_support.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <sodium.h>

#include <algorithm>
#include <exception>

namespace corvane {

namespace {

using namespace install_detail;

// Creates `folder` (its parents as needed) as a new private folder; an entry already in its
// place, a link included, is an error and is left alone.
void makePrivateFolder(const QString &folder)
{
    // Only the last segment is made below; for "/tmp/a/b" this first makes "/tmp/a" as needed, and
    // mkdir then makes "b" alone.
    const QFileInfo info(folder);
    if (!QDir().mkpath(info.absolutePath()))
        throw IoError("cannot create the folder " + describe(info.absolutePath()));
    // isSymLink is tested besides exists because exists follows the link: a dangling link reports
    // false from exists yet still holds the name.
    if (info.exists() || info.isSymLink())
        throw IoError("the download folder already exists: " + describe(folder));
    // mkdir returns false when the name is already taken, so an entry that appears between the
    // test above and here is refused rather than reused.
    if (!QDir().mkdir(folder, kPrivateFolder))
        throw IoError("cannot create the download folder " + describe(folder));
}

// One download under way: the file, the running digest and count, and why it stopped.
struct Transfer {
    QString path;
    QFile file;
    // Fed the same bytes in the same order as the file, so the final digest describes exactly what
    // was written.
    crypto_hash_sha256_state digest{};
    qint64 received = 0;
    // The announced size; take() refuses the block that goes past it.
    qint64 size = 0;
    // Kept at 1 or more (the download sets it to max(1, limit)); a 0 would keep the loops in
    // take() and drain() from advancing.
    qint64 blockSize = 1;
    ProgressFn progress;
    bool started = false; // the 200 answer arrived and the file is open
    bool timedOut = false;
    // Only the first failure is kept; fail() drops later ones, such as an error caused by the
    // abort that the first one set off.
    std::optional<UpdateInstallException> failure;

    void fail(UpdateInstallException e)
    {
        if (!failure)
            failure = std::move(e);
    }

    // Status and headers: only 200 opens the file.
    void begin(QNetworkReply *reply)
    {
        // begin() runs on metaDataChanged, on every readyRead and once more after the reply ends,
        // so it does nothing once it has started or failed, and the file is opened only once.
        if (started || failure)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status yet: a later call decides, rather than failing now.
        if (!status.isValid())
            return;
        // Every other status fails, redirects and partial content included; 404 reads "download:
        // HTTP 404".
        if (status.toInt() != 200) {
            fail(UpdateInstallException(UpdateFailure::download, "HTTP " + std::to_string(status.toInt())));
            return;
        }
        file.setFileName(path);
        // O_EXCL: nothing that appeared in the private folder meanwhile is followed.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)) {
            fail(UpdateInstallException(UpdateFailure::download, "cannot write " + describe(path) + ": "
                                                                     + describe(file.errorString())));
            return;
        }
        // Set only after the open succeeds, so drain() is never reached with a closed file.
        started = true;
        if (progress)
            progress(0, size);
    }

    // Hashes and writes `bytes` block by block; false once the transfer has failed.
    bool take(const QByteArray &bytes)
    {
        // Each block is counted before it is hashed or written, so the block that crosses the size
        // is refused whole: with size 10, blockSize 4 and 12 bytes, blocks one and two are written
        // and the third takes received to 12 and fails.
        for (qsizetype at = 0; at < bytes.size(); at += blockSize) {
            const qsizetype n = std::min<qsizetype>(blockSize, bytes.size() - at);
            received += n;
            if (received > size) {
                fail(UpdateInstallException(UpdateFailure::checksum, "larger than announced"));
                return false;
            }
            crypto_hash_sha256_update(&digest, reinterpret_cast<const unsigned char *>(bytes.constData() + at),
                                      static_cast<unsigned long long>(n));
            // A short write fails as download; the digest then goes unused, because the failure
            // ends the transfer.
            if (file.write(bytes.constData() + at, n) != n) {
                fail(UpdateInstallException(UpdateFailure::download, describe(file.errorString())));
                return false;
            }
            if (progress)
                progress(received, size);
        }
        return true;
    }

    // Reads what has arrived, in blocks of at most blockSize bytes.
    bool drain(QNetworkReply *reply)
    {
        // Reading at most blockSize at a time keeps the rest in the reply's buffer; an empty read
        // ends the loop instead of spinning.
        while (reply->bytesAvailable() > 0) {
            const QByteArray block = reply->read(std::min<qint64>(blockSize, reply->bytesAvailable()));
            if (block.isEmpty())
                break;
            if (!take(block))
                return false;
        }
        return true;
    }
};

} // namespace

QString folderSafeVersion(const QString &version)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString s = version.trimmed();
    // " 1.2 beta/3 " becomes "1.2_beta_3": trimmed first, then the blank and the slash replaced.
    s.replace(unsafe, QStringLiteral("_"));
    return s;
}

// ---- failures -------------------------------------------------------------------------------

const char *updateFailureName(UpdateFailure failure)
{
    switch (failure) {
    case UpdateFailure::incomplete: return "incomplete";
    case UpdateFailure::signature: return "signature";
    case UpdateFailure::download: return "download";
    case UpdateFailure::checksum: return "checksum";
    case UpdateFailure::notWritable: return "notWritable";
    case UpdateFailure::authenticode: return "authenticode";
    case UpdateFailure::extract: return "extract";
    case UpdateFailure::launch: return "launch";
    }
    // A value outside the listed kinds, such as one cast from an integer, reads as "launch".
    return "launch";
}

// what() carries the kind's name, joined to the message only when there is one; message() keeps
// the bare text, e.g. "HTTP 404".
UpdateInstallException::UpdateInstallException(UpdateFailure failure, std::string message)
    : CorvaneError(message.empty() ? std::string(updateFailureName(failure))
                                   : std::string(updateFailureName(failure)) + ": " + message)
    , m_failure(failure)
    , m_message(std::move(message))
{
}

// ---- manifest and signature -----------------------------------------------------------------

QString updateManifest(std::optional<std::int64_t> build, const QString &sha256, std::int64_t size,
                       const QString &version, const QString &platform)
{
    // These exact bytes are what the signature covers: a change to any line, the lower-casing of
    // sha256 or the 0 for a missing build makes every existing signature fail.
    return QStringLiteral("corvane-update-v1\n") + QStringLiteral("platform=") + platform + QLatin1Char('\n')
        + QStringLiteral("version=") + version + QLatin1Char('\n') + QStringLiteral("build=")
        + QString::number(build.value_or(0)) + QLatin1Char('\n') + QStringLiteral("sha256=") + sha256.toLower()
        + QLatin1Char('\n') + QStringLiteral("size=") + QString::number(size) + QLatin1Char('\n');
}

bool verifyEd25519(const QByteArray &message, const QString &signature, const QString &publicKey)
{
    // A failed initialisation reads as an invalid signature rather than an error.
    if (sodium_init() < 0)
        return false;
    const std::optional<QByteArray> key = strictBase64(publicKey);
    const std::optional<QByteArray> sig = strictBase64(signature);
    // The lengths are checked first because libsodium reads fixed-size buffers: 32 bytes of key
    // and 64 of signature.
    if (!key || !sig || key->size() != crypto_sign_PUBLICKEYBYTES || sig->size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig->constData()),
                                       reinterpret_cast<const unsigned char *>(message.constData()),
                                       static_cast<unsigned long long>(message.size()),
                                       reinterpret_cast<const unsigned char *>(key->constData()))
        == 0;
}

// ---- the verified download ------------------------------------------------------------------

QString downloadFileName(const QUrl &url)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    static const QRegularExpression dotsOnly(QStringLiteral("^\\.*$"));
    // The last segment of the path as sent, then decoded: an encoded "/" stays in the name
    // (and becomes "_"), it never makes a segment of its own.
    const QString encoded = url.path(QUrl::FullyEncoded);
    // The split uses the encoded path, so "%2F" is no separator: "/files/a%2Fb.exe" gives
    // "a/b.exe", then "a_b.exe". With no "/" at all, lastIndexOf gives -1 and the whole path is
    // taken.
    QString name = QUrl::fromPercentEncoding(encoded.mid(encoded.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
    name.replace(unsafe, QStringLiteral("_"));
    // The pattern also matches the empty text, so a path ending in "/" falls back too, as "." and
    // ".." do.
    if (dotsOnly.match(name).hasMatch())
        return QStringLiteral("corvane-update");
    return name;
}

void _discard(QFile *writer, const QString &file)
{
    if (writer && writer->isOpen())
        writer->close();
    const QFileInfo info(file);
    // A dangling link fails exists(), hence the isSymLink test; remove() deletes the link itself.
    if (info.exists() || info.isSymLink())
        QFile::remove(file);
}

QCoro::Task<QString> downloadVerifiedUpdate(std::shared_ptr<UpdateHttpClient> client, DownloadPlan plan,
                                            ProgressFn onProgress, ReleaseInfo release)
{
    // Any missing field or a scheme other than https fails before anything else is done.
    if (!release.url || release.url->scheme() != QLatin1String("https") || !release.sha256 || !release.size
        || !release.edSignature)
        throw UpdateInstallException(UpdateFailure::incomplete);
    // Nothing is made or sent before the release is known to come from the maker.
    const QString manifest = updateManifest(release.build, *release.sha256, *release.size, release.version, plan.platform);
    // The manifest is built from the release's own claims and plan.platform, so a release signed
    // for another platform fails here.
    if (!verifyEd25519(manifest.toUtf8(), *release.edSignature, plan.publicKey))
        throw UpdateInstallException(UpdateFailure::signature);
    if (sodium_init() < 0)
        throw UpdateInstallException(UpdateFailure::download, "no hash function");

    // This runs outside the try below, so its IoError passes on unwrapped and no cleanup runs for
    // it.
    makePrivateFolder(plan.folder);

    // Shared because the reply's handlers capture it by value, which keeps it alive as long as
    // they exist.
    auto transfer = std::make_shared<Transfer>();
    transfer->path = QDir(plan.folder).filePath(downloadFileName(*release.url));
    transfer->size = *release.size;
    transfer->blockSize = std::max<qint64>(1, client->limits().blockSize);
    transfer->progress = std::move(onProgress);
    crypto_hash_sha256_init(&transfer->digest);

    std::exception_ptr error;
    try {
        const UpdateLimits limits = client->limits();
        QNetworkReply *raw = client->network().get(client->request(*release.url));
        OwnedReply reply(raw);
        // The body is taken as it arrives; the reply holds little of it at any time.
        raw->setReadBufferSize(std::max<qint64>(transfer->blockSize * 4, qint64(1) << 20));

        // Headers within one limit, then at most the idle limit between bytes.
        auto *timer = new QTimer(raw);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, raw, [raw, transfer] {
            // Set before the abort, so the end reports "timed out" instead of the abort's
            // transport error.
            transfer->timedOut = true;
            raw->abort();
        });
        // Aborting from inside the reply's own signals is deferred: the network stack is not
        // re-entrant. What arrives meanwhile is dropped.
        const auto stop = [raw, timer] {
            timer->stop();
            QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
        };
        // On a failed start the transfer stops; otherwise the header limit gives way to the idle
        // limit.
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, transfer, timer, limits, stop] {
            transfer->begin(raw);
            if (transfer->failure)
                stop();
            else
                timer->start(limits.idleTimeout);
        });
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, transfer, timer, limits, stop] {
            if (transfer->failure || transfer->timedOut) {
                // After a failure or a time-out, incoming data is read away so it does not pile up
                // before the queued abort runs.
                raw->readAll();
                return;
            }
            transfer->begin(raw);
            // Data that arrives before a status is known, or that fails to drain, is dropped and
            // stops the transfer.
            if (transfer->failure || !transfer->started || !transfer->drain(raw)) {
                raw->readAll();
                stop();
                return;
            }
            // Every batch received restarts the idle limit.
            timer->start(limits.idleTimeout);
        });
        timer->start(limits.headerTimeout);
        co_await raw;
        timer->stop();

        // The recorded failure is checked first, then the time-out, then the transport, so the
        // first cause wins over the error the abort leaves behind.
        if (transfer->failure)
            throw *transfer->failure;
        if (transfer->timedOut)
            throw UpdateInstallException(UpdateFailure::download, "timed out");
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || isTransportFailure(raw->error()))
            throw UpdateInstallException(UpdateFailure::download, describe(raw->errorString()));
        // Takes any headers or bytes still left in the reply that no signal has handled yet.
        transfer->begin(raw);
        if (!transfer->failure && transfer->started)
            transfer->drain(raw);
        if (transfer->failure)
            throw *transfer->failure;
        // Flushed before closing, so a failed write shows as a download failure and not after the
        // folder is handed on.
        if (!transfer->file.flush())
            throw UpdateInstallException(UpdateFailure::download, describe(transfer->file.errorString()));
        transfer->file.close();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // Every failure inside the try removes the file and the folder; rmdir removes the folder
        // only once it is empty.
        _discard(&transfer->file, transfer->path);
        QDir().rmdir(plan.folder);
        try {
            std::rethrow_exception(error);
        } catch (const UpdateInstallException &) {
            throw;
        } catch (const std::exception &e) {
            throw UpdateInstallException(UpdateFailure::download, e.what());
        }
    }

    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&transfer->digest, digest);
    const QString hex = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
    // A short body, or a digest other than the announced one (compared in lower case), fails as
    // checksum with no message; an overlong body has already failed in take().
    if (transfer->received != *release.size || hex != release.sha256->toLower()) {
        _discard(&transfer->file, transfer->path);
        QDir().rmdir(plan.folder);
        throw UpdateInstallException(UpdateFailure::checksum);
    }
    co_return transfer->path;
}

} // namespace corvane
