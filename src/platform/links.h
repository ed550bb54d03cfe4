#pragma once
// Links in and out of the application.
//
// Out: the maker's web pages (CorvaneLinks), opened in the system browser through one
// process-wide opener that the entry point installs (installLinkOpener) and every caller
// reaches through openExternalLink.
//
// In: "corvane://" links. The first start takes its link from the command line; a later start
// hands its link to the running instance over a per-user local socket and ends, so one
// process owns the vault file. A recovery link carries the recovery key: nothing here logs a
// link or any part of it, and the argument is wiped from argv as soon as it is read.

#include "core/base/task.h"
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace corvane {

// ---- the maker's web pages ----

struct CorvaneLinks {
    QUrl support;
    QUrl terms;
    QUrl privacy;
    QUrl deleteAccount;

    // The pages under the build's site address, made once.
    static const CorvaneLinks &get();
    // The pages under `siteBase` (an https address without a trailing slash is expected; one
    // trailing slash is tolerated).
    static CorvaneLinks under(const QString &siteBase);
};

// Hands a link to an external application; true when it was handed over.
using LinkOpener = std::function<QCoro::Task<bool>(QUrl link)>;

// Fills the opener slot: the entry point installs the platform's URL launcher
// (platform/gui/link_opener.h) once, tests or a platform without a launcher another opener.
// The slot is never emptied again.
void installLinkOpener(LinkOpener opener);

// Opens an https link outside the application. False at once when no opener is installed or
// the link is not https; false when the opener fails. Never throws.
QCoro::Task<bool> openExternalLink(QUrl link);

namespace detail {
// Empties the opener slot, so that a test can see the state before installLinkOpener().
void resetLinkOpenerForTesting();
} // namespace detail

// ---- incoming links ----

// Where links come from: the one the application was started with, then later ones.
class LinkSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The starting link, handed out once (a second call answers none).
    virtual std::optional<QString> takeInitialLink() = 0;

Q_SIGNALS:
    void linkReceived(const QString &link);
    // A later start without a link: the user asked for the application again.
    void activationRequested();
};

// The first argument that starts with "corvane:" (any letter case), removed from argv: the
// remaining arguments move down, argc shrinks, and the bytes of every such argument are
// overwritten with zeros so that the link does not stay in the process's argument memory.
std::optional<QString> takeLinkArgument(int &argc, char **argv);

// One instance per user and vault folder. The primary instance holds a lock file and listens
// on a local socket (mode 0600, in the user's runtime folder); a later start finds the lock
// taken, sends its link to the socket and is told to end.
class SingleInstance final : public LinkSource {
    Q_OBJECT
public:
    // Longest message a peer may send: the header line and a link. A recovery link with the
    // longest e-mail address and a kit is far below it.
    static constexpr qsizetype kMaxMessage = 4096;
    // A peer that has not finished its message by then is dropped.
    static constexpr int kPeerDeadlineMs = 5000;
    static constexpr int kMaxPeers = 8;

    struct Place {
        QString folder; // the user's runtime folder
        QString name;   // the base name of the socket and lock files
    };
    // The runtime folder and a name derived from the application support folder, so that
    // each vault folder has its own instance.
    static Place defaultPlace();

    enum class Role {
        primary,   // this process runs the application and receives later links
        handedOff, // another instance runs and has the link: this process ends
        alone,     // no single-instance channel could be set up: run without one
    };

    SingleInstance(Place place, std::optional<QString> initialLink, QObject *parent = nullptr);
    ~SingleInstance() override;

    QCoro::Task<Role> claim();

    QString socketPath() const;
    QString lockPath() const;
    std::optional<QString> takeInitialLink() override;

    // Sends `link` (empty: only ask for the window) to the instance listening at
    // `socketPath`. True when the message was written completely.
    static QCoro::Task<bool> handOff(QString socketPath, QString link);

private:
    bool listen();
    void accept();
    void readPeer(QLocalSocket *peer);
    void finishPeer(QLocalSocket *peer);

    Place m_place;
    std::optional<QString> m_initialLink;
    std::unique_ptr<QLockFile> m_lock;
    QPointer<QLocalServer> m_server;
    int m_peers = 0;
};

} // namespace corvane
