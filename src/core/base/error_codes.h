#pragma once
// The codes that failures carry and that callers decide on: the cloud service's error codes
// (and the two the client makes itself), the model's refusals and the sealing failures. Every
// comparison goes through these names, so a code is spelled once.

namespace corvane::errc {

// ApiException::code(): what the service answers, and what the client reports itself.
inline constexpr const char *kOffline = "offline";                   // no answer arrived
inline constexpr const char *kUnauthenticated = "unauthenticated";   // no token pair held
inline constexpr const char *kResponseTooLarge = "response_too_large";
inline constexpr const char *kInvalidCredentials = "invalid_credentials";
inline constexpr const char *kTotpRequired = "totp_required";
inline constexpr const char *kTotpInvalid = "totp_invalid";
inline constexpr const char *kInvalidTotp = "invalid_totp";
inline constexpr const char *kEmailCodeRequired = "email_code_required";
inline constexpr const char *kInvalidCode = "invalid_code";
inline constexpr const char *kEmailTaken = "email_taken";
inline constexpr const char *kEmailUnverified = "email_unverified";
// Made by the model from an account's answer.
inline constexpr const char *kVaultMismatch = "vault_mismatch";
inline constexpr const char *kVaultMissing = "vault_missing";

// StateError::what(): the model refuses an operation in its current state.
inline constexpr const char *kNoVault = "no vault";
inline constexpr const char *kVaultExists = "vault exists";
inline constexpr const char *kLocked = "locked";
inline constexpr const char *kThrottled = "throttled";
inline constexpr const char *kRecoveryKeyWrong = "recovery_key_wrong";
inline constexpr const char *kNoRecovery = "no_recovery";
inline constexpr const char *kBiometricsUnsupported = "biometrics unsupported"; // no platform prompt

// SealException::code(): why a sealed string did not open.
inline constexpr const char *kCorrupted = "corrupted";                    // not base64, too short, not JSON
inline constexpr const char *kUnsupportedVersion = "unsupported_version"; // the first byte is not 1
inline constexpr const char *kWrongKey = "wrong_key"; // the tag does not verify: key, label or bytes

} // namespace corvane::errc
