#include "core/crypto/kdf.h"

#include "core/crypto/argon2.h"
#include "core/base/secret_string.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThread>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include <climits>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>

namespace corvane {

KdfException::KdfException(std::string message)
    : CorvaneError("KdfException(" + message + ")"), m_message(std::move(message))
{
}

void MasterKeys::dispose() noexcept
{
    authKey.wipe();
    wrapKey.wipe();
}

// ---- parameters -----------------------------------------------------------------------

void checkKdfParams(const KdfParams &params, std::size_t saltSize)
{
    if (params.algo != "argon2id")
        throw KdfException("unsupported kdf " + params.algo);
    // Lanes first: the memory floor depends on them.
    if (params.p < 1 || params.p > kMaxKdfLanes)
        throw KdfException("kdf parameter p (lanes) out of range: " + std::to_string(params.p) + " (1 to "
                           + std::to_string(kMaxKdfLanes) + ")");
    if (params.m < 8 * params.p || params.m > kMaxKdfMemoryKiB)
        throw KdfException("kdf parameter m (memory KiB) out of range: " + std::to_string(params.m) + " ("
                           + std::to_string(8 * params.p) + " to " + std::to_string(kMaxKdfMemoryKiB) + ")");
    if (params.t < 1 || params.t > kMaxKdfPasses)
        throw KdfException("kdf parameter t (passes) out of range: " + std::to_string(params.t) + " (1 to "
                           + std::to_string(kMaxKdfPasses) + ")");
    if (saltSize < kKdfMinSaltSize)
        throw KdfException("kdf salt too short: " + std::to_string(saltSize) + " bytes (at least 8)");
}

// ---- normalisation --------------------------------------------------------------------

SecretBytes normalizePassword(const QString &password)
{
    if (password.isEmpty())
        return SecretBytes();
    if (password.size() > INT32_MAX / 8)
        throw std::invalid_argument("password too long");
    const auto *src = reinterpret_cast<const UChar *>(password.utf16());
    const auto srcLen = int32_t(password.size());

    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2 *nfkc = unorm2_getNFKCInstance(&err);
    if (U_FAILURE(err))
        throw std::runtime_error("NFKC normaliser unavailable");

    // Our own buffers, so every copy of the password is ours to wipe. Most passwords keep
    // their length; compatibility decompositions can grow it, and then ICU says by how much.
    int32_t capacity = srcLen + 16;
    SecretBytes wide(std::size_t(capacity) * sizeof(UChar));
    int32_t wideLen = unorm2_normalize(nfkc, src, srcLen, reinterpret_cast<UChar *>(wide.data()), capacity, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        err = U_ZERO_ERROR;
        capacity = wideLen;
        wide = SecretBytes(std::size_t(capacity) * sizeof(UChar));
        wideLen = unorm2_normalize(nfkc, src, srcLen, reinterpret_cast<UChar *>(wide.data()), capacity, &err);
    }
    if (U_FAILURE(err))
        throw std::runtime_error("NFKC normalisation failed");

    // At most three UTF-8 bytes per UTF-16 unit.
    SecretBytes utf8Buf(std::size_t(wideLen) * 3);
    int32_t utf8Len = 0;
    int32_t substitutions = 0;
    u_strToUTF8WithSub(reinterpret_cast<char *>(utf8Buf.data()), int32_t(utf8Buf.size()), &utf8Len,
                       reinterpret_cast<const UChar *>(wide.data()), wideLen, 0xFFFD, &substitutions, &err);
    if (U_FAILURE(err))
        throw std::runtime_error("UTF-8 encoding of the password failed");
    return SecretBytes(ByteSpan(utf8Buf.data(), std::size_t(utf8Len)));
}

// ---- HKDF -----------------------------------------------------------------------------

SecretBytes hkdfSha256(ByteSpan key, std::string_view label)
{
    // Fetching the algorithm is the costly part; the fetched object is shareable across threads.
    static EVP_KDF *const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        throw std::runtime_error("HKDF unavailable");
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf), &EVP_KDF_CTX_free);
    if (!ctx)
        throw std::bad_alloc();
    // An empty salt: HMAC pads it to a block of zeros, the same as 32 zero bytes.
    static const unsigned char noByte = 0;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>("SHA256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                          const_cast<std::uint8_t *>(key.empty() ? &noByte : key.data()),
                                          key.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                          const_cast<char *>(label.empty() ? "" : label.data()), label.size()),
        OSSL_PARAM_construct_end()};
    SecretBytes out(kKdfKeySize);
    // Freeing the context clears OpenSSL's copy of the key.
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1)
        throw std::runtime_error("HKDF derivation failed");
    return out;
}

// ---- Argon2id -------------------------------------------------------------------------

SecretBytes argon2idBlocking(const KdfParams &params, ByteSpan password, ByteSpan salt)
{
    checkKdfParams(params, salt.size());
    argon2::Inputs in;
    in.password = password;
    in.salt = salt;
    in.memoryKiB = std::uint32_t(params.m);
    in.passes = std::uint32_t(params.t);
    in.lanes = std::uint32_t(params.p);
    // Our AVX2 build is several times faster than the system's portable libargon2, which
    // remains for processors without AVX2; both give the same bytes.
    return argon2::simdAvailable() ? argon2::hashSimd(in) : argon2::hashReference(in);
}

namespace {

struct Argon2Outcome {
    SecretBytes key;
    std::exception_ptr error;
};

// One derivation, one thread: nothing is shared with the caller but the outcome, which
// the thread fills before it completes the promise.
class Argon2Thread final : public QThread {
public:
    Argon2Thread(KdfParams params, SecretBytes password, ByteVector salt, std::shared_ptr<Argon2Outcome> outcome,
                 QPromise<void> promise)
        : m_params(std::move(params)), m_password(std::move(password)), m_salt(std::move(salt)),
          m_outcome(std::move(outcome)), m_promise(std::move(promise))
    {
        setObjectName(QLatin1String(kArgon2ThreadName));
    }

protected:
    void run() override
    {
        // The kernel keeps 15 characters of a thread name; Qt would cut the object name to
        // "corvant-argon2i", which reads like the other Argon2 variant.
#if defined(__linux__)
        pthread_setname_np(pthread_self(), "corvant-argon2");
#endif
        try {
            m_outcome->key = argon2idBlocking(m_params, m_password, m_salt);
        } catch (...) {
            m_outcome->error = std::current_exception();
        }
        m_password.clear();
        m_promise.finish();
    }

private:
    KdfParams m_params;
    SecretBytes m_password;
    ByteVector m_salt;
    std::shared_ptr<Argon2Outcome> m_outcome;
    QPromise<void> m_promise;
};

} // namespace

QCoro::Task<SecretBytes> argon2id(KdfParams params, SecretBytes password, ByteVector salt)
{
    // Bad parameters fail here, before a thread or any block memory exists.
    checkKdfParams(params, salt.size());

    auto outcome = std::make_shared<Argon2Outcome>();
    QPromise<void> promise;
    QFuture<void> done = promise.future();
    promise.start();
    auto *thread = new Argon2Thread(std::move(params), std::move(password), std::move(salt), outcome,
                                    std::move(promise));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    // A thread that could not be created never finishes: fail now rather than wait forever.
    if (!thread->isRunning() && !thread->isFinished()) {
        delete thread;
        throw KdfException("argon2id failed: no worker thread");
    }

    co_await done;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if (done.isCanceled() || outcome->key.size() != kKdfKeySize)
        throw KdfException("argon2id failed: the worker ended without a result");
    co_return std::move(outcome->key);
}

QCoro::Task<MasterKeys> deriveMasterKeys(QString password, ByteVector salt, KdfParams params)
{
    const WipeOnExit wipePassword(password);
    // The normalised bytes move into the worker, which wipes them; if the parameters are
    // refused first, they are wiped with the derivation's frame.
    SecretBytes normalized = normalizePassword(password);
    QCoro::Task<SecretBytes> derivation = argon2id(std::move(params), std::move(normalized), std::move(salt));
    SecretBytes root = co_await std::move(derivation);
    MasterKeys keys(hkdfSha256(root, kAuthKeyLabel), hkdfSha256(root, kWrapKeyLabel));
    co_return std::move(keys);
}

} // namespace corvane
