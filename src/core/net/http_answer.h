#pragma once
// Reading HTTP answers, shared by the cloud client, the breach range check and the update client.
#include <QByteArray>
#include <QList>
#include <QNetworkReply>

#include <memory>

namespace corvane {

// The charset parameter of a Content-Type header, lower case; empty when none. Both clients
// decode answers by their declared set.

inline QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts[i].trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq < 0 || p.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray v = p.mid(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v.toLower();
    }
    return {};
}

// Whether the exchange itself failed rather than an answer arriving. Qt reports error
// statuses as reply errors too (400 as ProtocolInvalidOperationError, 404 as
// ContentNotFoundError, 407 as ProxyAuthenticationRequiredError, ...): those are answers.
// Network and proxy failures and protocol breakdowns (a body cut short or badly framed) are not.
inline bool isTransportFailure(QNetworkReply::NetworkError e)
{
    const int n = int(e);
    if (n >= 1 && n <= 99)
        return true;
    if (n >= 101 && n <= 199)
        return e != QNetworkReply::ProxyAuthenticationRequiredError;
    return e == QNetworkReply::ProtocolUnknownError || e == QNetworkReply::ProtocolFailure
        || e == QNetworkReply::ContentReSendError;
}

// A reply owned by the code that awaits it. It goes with deleteLater(): the network stack may
// still deliver to it from the event loop in the turn it finished.
struct DeleteLater {
    void operator()(QObject *o) const { o->deleteLater(); }
};
using OwnedReply = std::unique_ptr<QNetworkReply, DeleteLater>;

} // namespace corvane
