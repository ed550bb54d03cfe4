#pragma once
// The platform's authentication prompt. Linux has none that we can drive: it answers
// "not supported" and the prompt completes with false.

#include "core/base/task.h"
#include <QString>
#include <functional>
#include <memory>

namespace corvane {

class BiometricPrompt {
public:
    virtual ~BiometricPrompt() = default;
    virtual QCoro::Task<bool> isSupported() = 0;
    // Any credential the platform offers; true on success.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;
};

std::unique_ptr<BiometricPrompt> makePlatformBiometricPrompt();

// The model's prompt function: asks support first, false on "not supported" or any failure.
using BiometricPromptFn = std::function<QCoro::Task<bool>(QString reason)>;
BiometricPromptFn makeBiometricPromptFn(std::shared_ptr<BiometricPrompt> prompt);

} // namespace corvane
