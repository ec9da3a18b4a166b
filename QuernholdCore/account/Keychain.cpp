#include "Keychain.h"

#include "AppConfig.h"

#include "runtime/Log.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {

// Runs one job to its end. The job is owned here and deleted afterwards.
template<typename Job>
QCoro::Task<std::unique_ptr<Job>> runJob(std::unique_ptr<Job> job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    auto *raw = job.get();
    raw->start();
    co_await qCoro(raw, &QKeychain::Job::finished);
    co_return std::move(job);
}

bool isAbsent(QKeychain::Error error)
{
    return error == QKeychain::EntryNotFound;
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(QString service) : service_(std::move(service)) {}

std::shared_ptr<KeychainStore> SecretServiceKeychain::standard()
{
    static const std::shared_ptr<KeychainStore> store = std::make_shared<SecretServiceKeychain>(AppConfig::appID());
    return store;
}

QCoro::Task<KeychainRead> SecretServiceKeychain::read(QString account)
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service_);
    job->setKey(account);
    job = co_await runJob(std::move(job));
    KeychainRead result;
    if (job->error() == QKeychain::NoError) {
        result.status = KeychainRead::Status::Found;
        result.data = job->binaryData();
    } else if (isAbsent(job->error())) {
        result.status = KeychainRead::Status::NotFound;
    } else {
        result.status = KeychainRead::Status::Unavailable;
        Log::error(Log::auth(), "Keychain read failed: %{public}s", job->errorString());
    }
    co_return result;
}

QCoro::Task<void> SecretServiceKeychain::write(QString account, QByteArray data)
{
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service_);
    job->setKey(account);
    job->setBinaryData(data);
    job = co_await runJob(std::move(job));
    if (job->error() != QKeychain::NoError) {
        Log::error(Log::auth(), "Keychain write failed: %{public}s", job->errorString());
        throw KeychainError(-int(job->error()));
    }
}

QCoro::Task<bool> SecretServiceKeychain::remove(QString account)
{
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(service_);
    job->setKey(account);
    job = co_await runJob(std::move(job));
    const bool gone = job->error() == QKeychain::NoError || isAbsent(job->error());
    if (!gone)
        Log::error(Log::auth(), "Keychain delete failed: %{public}s", job->errorString());
    co_return gone;
}

QString Keychain::sessionAccount(const QString &userId)
{
    return QStringLiteral("cloud-session.") + userId;
}
