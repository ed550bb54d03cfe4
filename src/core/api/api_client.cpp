#include "core/api/api_client.h"

namespace corvane {

ApiClient::ApiClient(QString base, TokenCallback onTokens)
    : m_base(std::move(base)), m_onTokens(std::move(onTokens))
{
}

ApiClient::~ApiClient() = default;

} // namespace corvane
