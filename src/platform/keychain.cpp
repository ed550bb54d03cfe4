#include "platform/keychain.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace corvane {

namespace {

const QString kService = QStringLiteral("Corvane");

template <typename JobT>
QCoro::Task<JobT *> runJob(JobT *job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job;
}

class KeychainBackend final : public SecretBackend {
public:
    QCoro::Task<BackendRead> read(QString key) override
    {
        auto *job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(key);
        co_await runJob(job);
        BackendRead r;
        if (job->error() == QKeychain::NoError) {
            r.status = BackendStatus::ok;
            r.value = job->textData();
        } else if (job->error() == QKeychain::EntryNotFound) {
            r.status = BackendStatus::notFound;
        }
        job->deleteLater();
        co_return r;
    }

    QCoro::Task<BackendStatus> write(QString key, QString value) override
    {
        auto *job = new QKeychain::WritePasswordJob(kService);
        job->setKey(key);
        job->setTextData(value);
        co_await runJob(job);
        const auto status = job->error() == QKeychain::NoError ? BackendStatus::ok : BackendStatus::failed;
        job->deleteLater();
        co_return status;
    }

    QCoro::Task<BackendStatus> remove(QString key) override
    {
        auto *job = new QKeychain::DeletePasswordJob(kService);
        job->setKey(key);
        co_await runJob(job);
        BackendStatus status = BackendStatus::failed;
        if (job->error() == QKeychain::NoError)
            status = BackendStatus::ok;
        else if (job->error() == QKeychain::EntryNotFound)
            status = BackendStatus::notFound;
        job->deleteLater();
        co_return status;
    }
};

} // namespace

std::unique_ptr<SecretBackend> makeKeychainBackend()
{
    return std::make_unique<KeychainBackend>();
}

} // namespace corvane
