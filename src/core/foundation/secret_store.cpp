/*
 * Turns QtKeychain's asynchronous jobs into blocking calls. Each method first checks for a session
 * bus, then sets up a job on the heap and hands it to runJob, which starts it, waits on a local
 * event loop and reports the outcome. A timeout shows as finished being false, so callers test
 * that besides the error.
 */
#include "core/foundation/secret_store.h"

#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

namespace
{
    struct JobOutcome
    {
        bool finished = false;
        QKeychain::Error error = QKeychain::OtherError;
        QString text;
    };

    // Without a session bus no secret store can answer; asking would only wait.
    bool sessionBusReachable()
    {
        return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
    }

    // Runs the job and waits for its end; the job deletes itself even when it
    // ends after the wait gave up.
    template <typename JobType>
    JobOutcome runJob(JobType *job, int timeoutMs)
    {
        auto outcome = std::make_shared<JobOutcome>();
        QEventLoop loop;
        // The loop is also the connection's context object: when runJob returns after a timeout,
        // destroying the loop drops the connection, and a late finish cannot reach the dead loop.
        QObject::connect(job, &QKeychain::Job::finished, &loop, [outcome, &loop](QKeychain::Job *finishedJob) {
            outcome->finished = true;
            outcome->error = finishedJob->error();
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finishedJob))
                outcome->text = read->textData();
            loop.quit();
        });
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        job->setAutoDelete(true);
        job->start();
        // A job that finishes inside start has already called quit, which does nothing before
        // exec; without this check the wait would last until the timer. While waiting, user input
        // is held back but other events are still handled, so other code can run before this
        // returns.
        if (!outcome->finished)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        return *outcome;
    }
}

KeychainSecretStore::KeychainSecretStore(QString serviceName, int timeoutMs)
    : m_serviceName(std::move(serviceName))
    , m_timeoutMs(timeoutMs)
{
}

bool KeychainSecretStore::writeSecret(const QString &key, const QString &secret)
{
    if (!sessionBusReachable())
        return false;
    auto *job = new QKeychain::WritePasswordJob(m_serviceName);
    job->setKey(key);
    job->setTextData(secret);
    const JobOutcome outcome = runJob(job, m_timeoutMs);
    // After a timeout this is false although the job goes on and may still store the secret.
    return outcome.finished && outcome.error == QKeychain::NoError;
}

std::optional<QString> KeychainSecretStore::readSecret(const QString &key)
{
    if (!sessionBusReachable())
        return std::nullopt;
    auto *job = new QKeychain::ReadPasswordJob(m_serviceName);
    job->setKey(key);
    const JobOutcome outcome = runJob(job, m_timeoutMs);
    if (!outcome.finished || outcome.error != QKeychain::NoError)
        return std::nullopt;
    return outcome.text;
}

void KeychainSecretStore::deleteSecret(const QString &key)
{
    if (!sessionBusReachable())
        return;
    auto *job = new QKeychain::DeletePasswordJob(m_serviceName);
    job->setKey(key);
    // The outcome is ignored, but the call still waits, for up to the timeout.
    runJob(job, m_timeoutMs);
}
