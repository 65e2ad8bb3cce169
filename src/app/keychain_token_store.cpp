#include "keychain_token_store.h"

#include "platform/build_settings.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace larkspan {
namespace {

// Starts `job` and waits for it in a local event loop. User input waits meanwhile, so
// no handler can run again while the store is being asked.
void RunJob(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false); // never a plain-text file in place of the store
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

TokenStore::Result Outcome(const QKeychain::Job& job, QString& error) {
    switch (job.error()) {
    case QKeychain::NoError:
        return TokenStore::Result::Ok;
    case QKeychain::EntryNotFound:
        return TokenStore::Result::NotFound;
    default:
        error = job.errorString();
        if (error.isEmpty())
            error = QStringLiteral("The secret store is not available.");
        return TokenStore::Result::Unavailable;
    }
}

} // namespace

KeychainTokenStore::KeychainTokenStore(const QString& service, const QString& entry)
    : service_(service), entry_(entry.isEmpty() ? TokenEntryName() : entry) {}

QString KeychainTokenStore::DefaultServiceName() {
    return QStringLiteral("ZORVANE Larkspan");
}

TokenStore::Result KeychainTokenStore::Read(QString& token, QString& error) {
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(entry_);
    RunJob(job);
    const Result result = Outcome(job, error);
    token = result == Result::Ok ? job.textData() : QString();
    return result;
}

void KeychainTokenStore::ReadLater(ReadDone done) {
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(entry_);
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never a plain-text file in place of the store
    // Queued: the store starts its next job only after this one has reported its end to
    // everybody, and `done` may ask the store again (to move an old token into it).
    QObject::connect(
        job, &QKeychain::Job::finished, job,
        [job, done = std::move(done)] {
            job->deleteLater();
            QString error;
            const Result result = Outcome(*job, error);
            done(result, result == Result::Ok ? job->textData() : QString(), error);
        },
        Qt::QueuedConnection);
    job->start();
}

TokenStore::Result KeychainTokenStore::Write(const QString& token, QString& error) {
    QKeychain::WritePasswordJob job(service_);
    job.setKey(entry_);
    job.setTextData(token);
    RunJob(job);
    return Outcome(job, error);
}

TokenStore::Result KeychainTokenStore::Remove(QString& error) {
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(entry_);
    RunJob(job);
    // Some stores call the removal of an entry that is not there an error, others do
    // not; either way no token is stored afterwards.
    const Result result = Outcome(job, error);
    return result == Result::NotFound ? Result::Ok : result;
}

} // namespace larkspan
