#include "platform/links.h"

#include "core/base/log.h"
#include "core/base/secret_string.h"
#include "platform/paths.h"

#include <QCoroLocalSocket>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <chrono>
#include <cstring>

#if defined(Q_OS_LINUX)
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace corvane {

// ---- the maker's web pages ----

CorvaneLinks CorvaneLinks::under(const QString &siteBase)
{
    QString base = siteBase;
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const auto page = [&base](const char *path) { return QUrl(base + QLatin1String(path), QUrl::StrictMode); };
    return CorvaneLinks{page("/support"), page("/terms"), page("/privacy"), page("/account/delete")};
}

const CorvaneLinks &CorvaneLinks::get()
{
    static const CorvaneLinks links = under(QStringLiteral(CORVANE_SITE_BASE));
    return links;
}

namespace {

LinkOpener &openerSlot()
{
    static LinkOpener slot;
    return slot;
}

} // namespace

void installLinkOpener(LinkOpener opener)
{
    openerSlot() = std::move(opener);
}

namespace detail {
void resetLinkOpenerForTesting()
{
    openerSlot() = {};
}
} // namespace detail

QCoro::Task<bool> openExternalLink(QUrl link)
{
    // Only web pages leave the application: a link of another scheme could start any
    // program that registered for it.
    const LinkOpener opener = openerSlot();
    if (!opener || !link.isValid() || link.scheme() != QLatin1String("https") || link.host().isEmpty())
        co_return false;
    try {
        QCoro::Task<bool> opening = opener(std::move(link));
        co_return co_await std::move(opening);
    } catch (...) {
        co_return false;
    }
}

// ---- incoming links ----

std::optional<QString> takeLinkArgument(int &argc, char **argv)
{
    static constexpr char kScheme[] = "corvane:";
    std::optional<QString> link;
    int kept = argc > 0 ? 1 : 0; // argv[0] is the program
    for (int i = kept; i < argc; ++i) {
        char *arg = argv[i];
        const std::size_t length = arg ? std::strlen(arg) : 0;
        if (length >= sizeof kScheme - 1 && qstrnicmp(arg, kScheme, sizeof kScheme - 1) == 0) {
            if (!link)
                link = QString::fromLocal8Bit(arg, qsizetype(length));
            // volatile: the compiler must not drop a write to memory that is not read again.
            volatile char *bytes = arg;
            for (std::size_t k = 0; k < length; ++k)
                bytes[k] = 0;
            continue;
        }
        argv[kept++] = arg;
    }
    for (int i = kept; i < argc; ++i)
        argv[i] = nullptr;
    argc = kept;
    return link;
}

namespace {

const QByteArray kHeader = QByteArrayLiteral("corvane-link/1\n");

// The text of a hand-off message without the header, or none for anything malformed: not
// our header, not UTF-8, or a control character (a link is one line of printable text).
std::optional<QString> messageLink(const QByteArray &message)
{
    if (!message.startsWith(kHeader))
        return std::nullopt;
    const QByteArrayView body = QByteArrayView(message).sliced(kHeader.size());
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(body);
    if (decode.hasError())
        return std::nullopt;
    for (QChar c : std::as_const(text))
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return std::nullopt;
    return text;
}

// The bytes a hand-off of `link` sends: the header and the link in UTF-8.
qsizetype handOffSize(const QString &link)
{
    QByteArray body = link.toUtf8();
    const qsizetype size = kHeader.size() + body.size();
    wipeString(body);
    return size;
}

bool samePeerUser(QLocalSocket *peer)
{
#if defined(Q_OS_LINUX)
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return false;
    return cred.uid == ::getuid();
#else
    // Elsewhere the socket's own permissions (owner only) are the check.
    (void)peer;
    return true;
#endif
}

} // namespace

SingleInstance::Place SingleInstance::defaultPlace()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QByteArray digest =
        QCryptographicHash::hash(QDir::cleanPath(appSupportDir()).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return Place{folder, QStringLiteral("corvane-") + QString::fromLatin1(digest)};
}

SingleInstance::SingleInstance(Place place, std::optional<QString> initialLink, QObject *parent)
    : LinkSource(parent), m_place(std::move(place)), m_initialLink(std::move(initialLink))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server) {
        m_server->close();
        QLocalServer::removeServer(socketPath());
    }
}

QString SingleInstance::socketPath() const
{
    return QDir(m_place.folder).filePath(m_place.name + QStringLiteral(".sock"));
}

QString SingleInstance::lockPath() const
{
    return QDir(m_place.folder).filePath(m_place.name + QStringLiteral(".lock"));
}

std::optional<QString> SingleInstance::takeInitialLink()
{
    return std::exchange(m_initialLink, std::nullopt);
}

QCoro::Task<SingleInstance::Role> SingleInstance::claim()
{
    auto lock = std::make_unique<QLockFile>(lockPath());
    // A lock left by a process that no longer runs is taken over by QLockFile itself.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        co_return listen() ? Role::primary : Role::alone;
    }
    if (lock->error() != QLockFile::LockFailedError) {
        logLine(std::string("single instance: the lock file cannot be used; running without hand-off"));
        co_return Role::alone;
    }

    // Another instance runs. It may still be starting: give it a moment to listen. A link
    // longer than a message may be is refused here, before any connection: the other
    // instance would drop it anyway, and this one would wait for an answer that never comes.
    QString link = takeInitialLink().value_or(QString());
    if (const qsizetype size = handOffSize(link); size > kMaxMessage) {
        logLine("single instance: the link is too long to hand off (" + std::to_string(size) + " bytes, at most "
                + std::to_string(kMaxMessage) + "); it is dropped");
        wipeString(link);
        co_return Role::handedOff;
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
        QCoro::Task<bool> sending = handOff(socketPath(), link);
        if (co_await std::move(sending))
            co_return Role::handedOff;
        QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(100));
        co_await std::move(pause);
    }
    // Never a second instance on the same vault file: two writers would lose changes.
    logLine(std::string("single instance: another instance holds the lock but does not answer"));
    co_return Role::handedOff;
}

bool SingleInstance::listen()
{
    QDir().mkpath(m_place.folder);
    const QString path = socketPath();
    // The lock is ours, so a socket file left here belongs to an instance that has ended.
    QLocalServer::removeServer(path);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        logLine("single instance: cannot listen (" + server->errorString().toStdString() + "); running without hand-off");
        delete server;
        return false;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    m_server = server;
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *peer = m_server ? m_server->nextPendingConnection() : nullptr) {
        if (m_peers >= kMaxPeers || !samePeerUser(peer)) {
            if (m_peers < kMaxPeers)
                logLine(std::string("single instance: refused a connection of another user"));
            peer->abort();
            peer->deleteLater();
            continue;
        }
        ++m_peers;
        peer->setReadBufferSize(kMaxMessage + 1);
        auto *deadline = new QTimer(peer);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, peer, [peer] { peer->abort(); });
        deadline->start(kPeerDeadlineMs);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readPeer(peer); });
        connect(peer, &QLocalSocket::disconnected, this, [this, peer] { finishPeer(peer); });
        readPeer(peer);
        if (peer->state() == QLocalSocket::UnconnectedState)
            finishPeer(peer);
    }
}

void SingleInstance::readPeer(QLocalSocket *peer)
{
    if (peer->property("corvane.done").toBool())
        return;
    if (peer->bytesAvailable() > kMaxMessage) {
        logLine(std::string("single instance: dropped an over-long hand-off message"));
        peer->setProperty("corvane.done", true);
        QByteArray junk = peer->readAll();
        wipeString(junk);
        peer->abort();
    }
}

void SingleInstance::finishPeer(QLocalSocket *peer)
{
    if (peer->property("corvane.finished").toBool())
        return;
    peer->setProperty("corvane.finished", true);
    --m_peers;
    peer->deleteLater();
    if (peer->property("corvane.done").toBool() || !peer->isOpen())
        return;
    QByteArray message = peer->readAll();
    if (message.size() > kMaxMessage) {
        wipeString(message);
        return;
    }
    std::optional<QString> link = messageLink(message);
    wipeString(message);
    if (!link) {
        logLine(std::string("single instance: ignored a malformed hand-off message"));
        return;
    }
    if (link->isEmpty())
        Q_EMIT activationRequested();
    else
        Q_EMIT linkReceived(*link);
}

QCoro::Task<bool> SingleInstance::handOff(QString socketPath, QString link)
{
    QByteArray body = link.toUtf8();
    QByteArray message = kHeader + body;
    wipeString(body);
    const qint64 expected = message.size();
    if (expected > kMaxMessage) {
        wipeString(message);
        co_return false;
    }
    QLocalSocket socket;
    QCoro::Task<bool> connecting = qCoro(socket).connectToServer(socketPath, QIODevice::ReadWrite, std::chrono::milliseconds(1000));
    if (!co_await std::move(connecting)) {
        wipeString(message);
        co_return false;
    }
    const qint64 written = socket.write(message);
    wipeString(message);
    bool complete = written == expected;
    while (complete && socket.bytesToWrite() > 0) {
        QCoro::Task<std::optional<qint64>> flushing = qCoro(socket).waitForBytesWritten(std::chrono::milliseconds(1000));
        if (!co_await std::move(flushing))
            complete = false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        QCoro::Task<bool> closing = qCoro(socket).waitForDisconnected(std::chrono::milliseconds(1000));
        co_await std::move(closing);
    }
    co_return complete;
}

} // namespace corvane
