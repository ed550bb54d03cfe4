#pragma once
// The TLS settings of the clients of the maker's services: TLS 1.2 or later and the system's
// certificate authorities, plus those a test build adds for its loopback test service.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <stdexcept>

namespace corvane {

inline QSslConfiguration serviceTlsConfiguration(const QList<QSslCertificate> &extraCas)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (!extraCas.isEmpty())
        tls.addCaCertificates(extraCas);
    return tls;
}

// The certificates in PEM data; std::invalid_argument when it holds none.
inline QList<QSslCertificate> certificatesFromPem(const QByteArray &pem)
{
    QList<QSslCertificate> certs = QSslCertificate::fromData(pem, QSsl::Pem);
    if (certs.isEmpty())
        throw std::invalid_argument("no certificate in PEM data");
    return certs;
}

} // namespace corvane
