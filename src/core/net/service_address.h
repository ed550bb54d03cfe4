#pragma once
// The addresses the clients talk to: https only, with a host and nothing after the path.
// Test builds also accept plain http to a loopback address, for the in-process test services.

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <stdexcept>

namespace corvane {

// `base` without trailing slashes; throws std::invalid_argument(`refusal`) for anything else.
inline QString checkedServiceBase(QString base, const char *refusal)
{
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base, QUrl::StrictMode);
    bool ok = url.isValid() && !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
    if (ok && url.scheme() != QLatin1String("https")) {
#if CORVANE_TEST_BUILD
        ok = url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
#else
        ok = false;
#endif
    }
    if (!ok)
        throw std::invalid_argument(refusal);
    return base;
}

} // namespace corvane
