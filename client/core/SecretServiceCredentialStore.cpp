/*
 * Reads, writes and removes credentials through keychain jobs, each awaited in a coroutine. The
 * first job that fails, a missing entry on read or removal aside, switches the object to its
 * in-memory map, and nothing switches it back. The object may be destroyed while a job runs, so
 * each operation checks a QPointer before it touches members again.
 */
#include "SecretServiceCredentialStore.h"

#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>

namespace nivola::client {

Q_LOGGING_CATEGORY(lcCredentials, "credentials")

namespace {

struct JobDeleter
{
    // The coroutine resumes from the job's own finished signal, so deleting the job at once would
    // destroy the sender while it is still emitting.
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <typename JobT>
std::unique_ptr<JobT, JobDeleter> makeJob(const QString& service, const QString& key)
{
    std::unique_ptr<JobT, JobDeleter> job(new JobT(service));
    // The job must outlive its finished signal, since error() and textData() are read afterwards;
    // the unique_ptr is its one owner.
    job->setAutoDelete(false);
    // Makes the library report an error instead of storing the secret in plain text.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<> run(QKeychain::Job* job)
{
    // The wait is set up before the start, so a job that finishes at once is not missed.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

} // namespace

SecretServiceCredentialStore::SecretServiceCredentialStore(QString serviceName, QObject* parent)
    : CredentialStore(parent), m_service(std::move(serviceName))
{}

void SecretServiceCredentialStore::fallBackToMemory(const QString& reason)
{
    // Several jobs may fail one after another; the warning and the signal still come once.
    if (m_memoryOnly)
        return;
    m_memoryOnly = true;
    qCWarning(lcCredentials) << "Secret Service unavailable; tokens are kept in memory for this run only:"
                             << reason;
    emit secureStorageUnavailable();
}

QCoro::Task<std::optional<QString>> SecretServiceCredentialStore::readRaw(QString key)
{
    if (!m_memoryOnly) {
        const QPointer<SecretServiceCredentialStore> self(this);
        auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
        co_await run(job.get());
        if (!self)
            co_return std::nullopt;
        if (job->error() == QKeychain::NoError)
            co_return job->textData();
        // A missing entry is an ordinary answer, so the Secret Service stays in use.
        if (job->error() == QKeychain::EntryNotFound)
            co_return std::nullopt;
        fallBackToMemory(job->errorString());
    }
    const auto it = m_memory.constFind(key);
    co_return it == m_memory.cend() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<> SecretServiceCredentialStore::writeRaw(QString key, QString value)
{
    if (!m_memoryOnly) {
        auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
        job->setTextData(value);
        const QPointer<SecretServiceCredentialStore> self(this);
        co_await run(job.get());
        if (!self || job->error() == QKeychain::NoError)
            co_return;
        fallBackToMemory(job->errorString());
    }
    // Also reached right after a failed write, so the value the keychain did not take is kept for
    // this run.
    m_memory.insert(key, value);
}

QCoro::Task<> SecretServiceCredentialStore::removeRaw(QString key)
{
    // Cleared before any waiting, whichever mode is active. An entry the keychain does not know
    // counts as removed.
    m_memory.remove(key);
    if (m_memoryOnly)
        co_return;
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    const QPointer<SecretServiceCredentialStore> self(this);
    co_await run(job.get());
    if (self && job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fallBackToMemory(job->errorString());
}

} // namespace nivola::client
