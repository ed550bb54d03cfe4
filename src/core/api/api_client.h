#pragma once
// Client of the cloud service. This file holds the token state; the endpoints are added with
// the cloud client work.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

struct TokenPair {
    QString access;
    QString refresh;
    bool operator==(const TokenPair &) const = default;
};

class ApiClient {
public:
    // Called with every refreshed token pair; completes when the pair is stored.
    using TokenCallback = std::function<QCoro::Task<void>(TokenPair)>;

    explicit ApiClient(QString base = QStringLiteral(CORVANE_API_BASE), TokenCallback onTokens = {});
    ~ApiClient();

    const QString &base() const { return m_base; }
    const std::optional<TokenPair> &tokens() const { return m_tokens; }
    void setTokens(std::optional<TokenPair> tokens) { m_tokens = std::move(tokens); }
    void setTokenCallback(TokenCallback cb) { m_onTokens = std::move(cb); }

private:
    QString m_base;
    TokenCallback m_onTokens;
    std::optional<TokenPair> m_tokens;
};

} // namespace corvane
