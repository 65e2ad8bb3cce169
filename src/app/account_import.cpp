/*
 * Runs two kinds of background work for the window and brings their results back to it. An import
 * gets a std::thread of its own per run, while result fetches queue on one long-lived QThread.
 * Neither worker touches the strip or emits signals itself: each posts a queued call to this
 * object, so running_ is used on the window's thread alone and needs no lock. The workers share
 * only the two atomic flags and the store with the window's side.
 */
#include "app/account_import.h"

#include "app/job_strip.h"
#include "history/history_store.h"
#include "history_sync/account_importer.h"
#include "history_sync/quiet_messages.h"
#include "platform/build_settings.h"
#include "platform/message_display.h"
#include "replicate/curl_transport.h"
#include "replicate/prediction_client.h"

#include <QPushButton>

namespace larkspan {

QString ImportingText(int count) {
    return QStringLiteral("Importing \u2014 %1 predictions").arg(count);
}

// Failed and any value outside the enum share the last text, so outcome Done with count 300 gives
// "Imported — 300 predictions".
QString ImportEndedText(int outcome, int count) {
    switch (AccountImporter::Outcome(outcome)) {
    case AccountImporter::Outcome::Done:
        return QStringLiteral("Imported \u2014 %1 predictions").arg(count);
    case AccountImporter::Outcome::Canceled:
        return QStringLiteral("Import canceled \u2014 %1 predictions").arg(count);
    case AccountImporter::Outcome::Failed:
        break;
    }
    return QStringLiteral("Import stopped \u2014 %1 predictions").arg(count);
}

AccountImport::AccountImport(HistoryStore& store, JobStrip& strip, MessageDisplay& messages,
                             TokenSource token, QObject* parent)
    : QObject(parent), store_(store), strip_(strip), messages_(messages),
      token_(std::move(token)) {
    connect(&strip_, &JobStrip::importCancelClicked, this, &AccountImport::Cancel);
    // Made without a parent, because Qt refuses to move an object that has one to another thread;
    // the finished signal deletes it instead.
    fetcher_ = new QObject;
    fetcher_->moveToThread(&fetchThread_);
    connect(&fetchThread_, &QThread::finished, fetcher_, &QObject::deleteLater);
    fetchThread_.setObjectName(QStringLiteral("history results"));
    fetchThread_.start();
}

AccountImport::~AccountImport() {
    // Both flags go up before the join, or it would wait for the whole import and for a running
    // download.
    cancel_.store(true);
    closing_.store(true);
    JoinWorkers();
}

void AccountImport::JoinWorkers() {
    if (importThread_.joinable())
        importThread_.join();
    fetchThread_.quit();
    fetchThread_.wait();
}

void AccountImport::Start() {
    if (running_)
        return;
    // Ended clears running_ but leaves the finished thread joinable, and assigning over a joinable
    // std::thread terminates the program. Joining before cancel_ is reset also keeps an old worker
    // from seeing the flag drop.
    if (importThread_.joinable())
        importThread_.join();
    running_ = true;
    cancel_.store(false);
    strip_.ShowImporting(ImportingText(0));
    const QString token = token_().trimmed();
    const QString base = ReplicateApiBase();
    importThread_ = std::thread([this, token, base] {
        CurlTransport transport;
        QuietMessages quiet;
        PredictionClient client(transport, quiet);
        client.SetAbortFlag(&cancel_, PredictionClient::AbortNotice::Silent);
        AccountImporter importer(client, store_, base, token, cancel_);
        importer.SetProgress([this](int count) {
            QMetaObject::invokeMethod(this, [this, count] { Progress(count); },
                                      Qt::QueuedConnection);
        });
        AccountImporter::Result result = importer.Run();
        if (result.outcome == AccountImporter::Outcome::Failed) {
            const QString why = quiet.TakeLast();
            if (!why.isEmpty())
                result.message += QStringLiteral("\r") + why;
        }
        QMetaObject::invokeMethod(
            this, [this, result] { Ended(int(result.outcome), result.count, result.message); },
            Qt::QueuedConnection);
    });
}

void AccountImport::Cancel() {
    if (!running_)
        return;
    // running_ stays true until the worker's Ended call arrives, so Start does nothing in between.
    cancel_.store(true);
    strip_.cancelImportButton->setEnabled(false);
}

void AccountImport::Progress(int count) {
    if (running_)
        strip_.ShowImporting(ImportingText(count));
}

void AccountImport::Ended(int outcome, int count, const QString& message) {
    // Cleared before the signal, so that a slot connected to importEnded can start another import.
    running_ = false;
    strip_.ShowImportEnded(ImportEndedText(outcome, count));
    emit importEnded(outcome, count, message);
    if (outcome == int(AccountImporter::Outcome::Failed) && !message.isEmpty())
        messages_.ShowMessage(message, QStringLiteral("WARNING"), MessageDisplay::Icon::Warning);
}

void AccountImport::FetchResults(const QString& id) {
    const QString token = token_().trimmed();
    // The fetcher lives on fetchThread_, so this body runs there, one call at a time. It watches
    // closing_ rather than cancel_, so canceling an import leaves fetches alone.
    QMetaObject::invokeMethod(fetcher_, [this, id, token] {
        if (closing_.load())
            return;
        CurlTransport transport;
        QuietMessages quiet;
        PredictionClient client(transport, quiet);
        client.SetAbortFlag(&closing_, PredictionClient::AbortNotice::Silent);
        const OpenedResults opened = FetchResultsWhenOpened(client, store_, token, id);
        QMetaObject::invokeMethod(
            this,
            [this, id, opened] {
                emit resultsFetched(id, opened.paths, opened.gone, opened.message);
            },
            Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

} // namespace larkspan
