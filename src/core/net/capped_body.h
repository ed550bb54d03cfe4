#pragma once
// The body of an HTTP answer, read under a byte cap as it arrives. The cloud client, the
// breach range check and the release feed read their answers this way; each keeps its own
// time limits and turns the outcome into its own errors.
#include <QByteArray>
#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>

namespace corvane {

class CappedBody {
public:
    // For the caller's timers: an idle limit restarts on progress and stops on refusal.
    struct Hooks {
        std::function<void()> progressed; // headers within the cap, or a chunk taken under it
        std::function<void()> refused;    // the cap was passed and the reply is being aborted
    };

    // Reads `reply`'s body from now on: call it right after sending, before the event loop
    // runs. An announced Content-Length over `cap` is refused before any body comes; so is a
    // body that grows past it. Refused, the body is emptied and whatever arrives later is
    // dropped.
    static std::shared_ptr<CappedBody> watch(QNetworkReply *reply, qint64 cap, Hooks hooks = {})
    {
        std::shared_ptr<CappedBody> body(new CappedBody(reply, cap, std::move(hooks)));
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, body] { body->headersCame(reply); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body] { body->chunkCame(reply); });
        return body;
    }

    // A caller's time limit passed: aborts the reply, when it is still there, and says why.
    void timeOut()
    {
        if (!m_reply)
            return;
        m_timedOut = true;
        m_reply->abort();
    }

    bool tooLarge() const { return m_tooLarge; }
    bool timedOut() const { return m_timedOut; }

    // Once the reply has finished: adds what is still unread. False when the body passes the
    // cap, as it may when the last bytes came with the end of the reply.
    [[nodiscard]] bool readRest()
    {
        if (m_tooLarge)
            return false;
        if (m_reply)
            m_body += m_reply->readAll();
        if (m_body.size() <= m_cap)
            return true;
        m_tooLarge = true;
        m_body.clear();
        return false;
    }

    const QByteArray &body() const { return m_body; }

private:
    CappedBody(QNetworkReply *reply, qint64 cap, Hooks hooks)
        : m_reply(reply)
        , m_cap(cap)
        , m_hooks(std::move(hooks))
    {
    }

    void headersCame(QNetworkReply *reply)
    {
        if (m_tooLarge)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_cap) {
            refuse(reply);
            return;
        }
        if (m_hooks.progressed)
            m_hooks.progressed();
    }

    void chunkCame(QNetworkReply *reply)
    {
        // Read even when refused, so that the reply does not buffer what is dropped.
        const QByteArray chunk = reply->readAll();
        if (m_tooLarge)
            return;
        m_body += chunk;
        if (m_body.size() > m_cap) {
            refuse(reply);
            return;
        }
        if (m_hooks.progressed)
            m_hooks.progressed();
    }

    void refuse(QNetworkReply *reply)
    {
        m_tooLarge = true;
        m_body.clear();
        if (m_hooks.refused)
            m_hooks.refused();
        // Not from inside the reply's own signals: the network stack is not re-entrant.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    QPointer<QNetworkReply> m_reply;
    qint64 m_cap;
    Hooks m_hooks;
    QByteArray m_body;
    bool m_timedOut = false;
    bool m_tooLarge = false;
};

} // namespace corvane
