#include "Keychain.h"

#include "AppConfig.h"

#include "runtime/Log.h"

#include "runtime/Completion.h"

#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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

// Whether the Secret Service holds the item in a locked collection. Reading
// such an item needs an unlock prompt; when none can be shown, the read
// reports "not found", which must not be taken for "signed out". The search
// sees locked items too. None when the service cannot be asked.
QCoro::Task<std::optional<bool>> isLockedItem(QString service, QString account)
{
    using Attributes = QMap<QString, QString>;
    static const int registered = [] {
        qDBusRegisterMetaType<Attributes>();
        return 0;
    }();
    Q_UNUSED(registered);
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // The attributes under which the keychain library files its items.
    search << QVariant::fromValue(Attributes{{QStringLiteral("user"), account}, {QStringLiteral("server"), service}});
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(search, 10'000));
    Completion<void> done;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &watcher, [done]() mutable { done.set(); });
    co_await done.wait();
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = watcher;
    if (reply.isError())
        co_return std::nullopt;
    co_return !reply.argumentAt<1>().isEmpty();
}

} // namespace

QString KeychainError::advice() const
{
    // The statuses are the secret store's errors, negated (see write()).
    if (status_ == -int(QKeychain::NoBackendAvailable))
        return QStringLiteral("No keyring is running on this computer. Start your desktop's keyring (its secret "
                              "service), then try again.");
    // A dismissed unlock prompt, a refused access, a locked keyring, and a
    // session bus on which no secret service answers all end as the same
    // "other" error, so the advice covers them together.
    return QStringLiteral("Unlock your keyring when your computer asks, and allow Quernhold to use it, or start "
                          "your desktop's keyring if none is running. Then try again.");
}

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
        const std::optional<bool> locked = co_await isLockedItem(service_, account);
        if (locked == false) {
            result.status = KeychainRead::Status::NotFound;
        } else {
            result.status = KeychainRead::Status::Unavailable;
            Log::error(Log::auth(), "Keychain read failed: %{public}s",
                       locked ? QStringLiteral("the keyring is locked")
                              : QStringLiteral("the secret service does not answer"));
        }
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
