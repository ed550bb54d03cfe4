#include "platform/biometric.h"

namespace corvane {

namespace {
class UnsupportedPrompt final : public BiometricPrompt {
public:
    QCoro::Task<bool> isSupported() override { co_return false; }
    QCoro::Task<bool> authenticate(QString) override { co_return false; }
};
} // namespace

std::unique_ptr<BiometricPrompt> makePlatformBiometricPrompt()
{
    return std::make_unique<UnsupportedPrompt>();
}

namespace {
// A free coroutine (not a capturing lambda): its frame owns its arguments.
QCoro::Task<bool> askPrompt(std::shared_ptr<BiometricPrompt> prompt, QString reason)
{
    try {
        if (!co_await prompt->isSupported())
            co_return false;
        co_return co_await prompt->authenticate(reason);
    } catch (...) {
        co_return false;
    }
}
} // namespace

BiometricPromptFn makeBiometricPromptFn(std::shared_ptr<BiometricPrompt> prompt)
{
    return [prompt](QString reason) { return askPrompt(prompt, std::move(reason)); };
}

} // namespace corvane
