/*
 * Passes each change of the history to a writer that lives on a thread of its own, so callers do
 * not wait for the writing. Calls are posted to the writer's event queue and run there in the
 * order they were made. Open has to come first: until then records, files and deletions are
 * dropped, and records and files also while recording is off. The writer's signals are passed on
 * as the store's own, and Flush waits until the queue has been worked off.
 */
#include "history/history_store.h"

#include "history/history_writer.h"

#include <QFile>

#include <memory>

namespace larkspan {

HistoryStore::HistoryStore(QObject* parent) : QObject(parent) {
    writer_ = new HistoryWriter(recording_);
    writer_->moveToThread(&thread_);
    thread_.setObjectName(QStringLiteral("history"));
    // The writer's signal comes from its thread; it reaches this one's listeners queued.
    connect(writer_, &HistoryWriter::problem, this, &HistoryStore::problem);
    connect(writer_, &HistoryWriter::changed, this, &HistoryStore::predictionChanged);
    connect(writer_, &HistoryWriter::deleted, this, &HistoryStore::predictionsDeleted);
    connect(writer_, &HistoryWriter::notDeleted, this, &HistoryStore::notDeleted);
    thread_.start();
}

HistoryStore::~HistoryStore() {
    Flush();
    // Close runs on the writer's thread and is waited for. Only then may the event loop end,
    // because a call still queued after that would not run. Once wait returns, no thread is using
    // the writer and it can be deleted from here.
    QMetaObject::invokeMethod(writer_, &HistoryWriter::Close, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete writer_;
}

void HistoryStore::Open(const QString& dataFolder) {
    if (IsOpened())
        return;
    dataFolder_ = dataFolder;
    // Records made right after this line up behind it, so the writer has handled Open before it
    // sees them.
    QMetaObject::invokeMethod(
        writer_, [writer = writer_, dataFolder] { writer->Open(dataFolder); },
        Qt::QueuedConnection);
}

void HistoryStore::RecordCreated(const CreatedPrediction& prediction) {
    if (!IsOpened() || !IsRecording())
        return;
    QMetaObject::invokeMethod(
        writer_, [writer = writer_, prediction] { writer->Created(prediction); },
        Qt::QueuedConnection);
}

void HistoryStore::RecordStatus(const QString& id, const QString& answer) {
    if (!IsOpened() || !IsRecording())
        return;
    QMetaObject::invokeMethod(
        writer_, [writer = writer_, id, answer] { writer->Status(id, answer); },
        Qt::QueuedConnection);
}

void HistoryStore::RecordEnd(const QString& id, const QString& answer, const QString& chatAnswer) {
    if (!IsOpened() || !IsRecording())
        return;
    QMetaObject::invokeMethod(
        writer_,
        [writer = writer_, id, answer, chatAnswer] { writer->End(id, answer, chatAnswer); },
        Qt::QueuedConnection);
}

void HistoryStore::KeepFile(const QString& id, int n, const QString& path) {
    if (!IsOpened() || !IsRecording())
        return;
    // Opened here, read there: whatever replaces or removes the file meanwhile (the
    // next result of the same kind), the open file still holds these bytes.
    auto source = std::make_shared<QFile>(path);
    if (!source->open(QIODevice::ReadOnly)) {
        qWarning("history: result %s cannot be read: %s", qPrintable(path),
                 qPrintable(source->errorString()));
        return;
    }
    // Only the thread an object belongs to may hand it on, so this happens here, before the call
    // is posted. The lambda's shared pointer keeps the file open until the writer has had its
    // turn.
    source->moveToThread(&thread_);
    QMetaObject::invokeMethod(
        writer_, [writer = writer_, id, n, source] { writer->Keep(id, n, source); },
        Qt::QueuedConnection);
}

void HistoryStore::Delete(const QStringList& ids) {
    // Queued even when nothing can be written: the writer says why it deleted nothing.
    if (!IsOpened())
        return;
    QMetaObject::invokeMethod(
        writer_, [writer = writer_, ids] { writer->Delete(ids); }, Qt::QueuedConnection);
}

void HistoryStore::Flush() {
    // The empty call gets its turn after everything posted before it, so its return means that
    // work is done. Called on the writer's own thread, it would wait for itself forever.
    QMetaObject::invokeMethod(
        writer_, [] {}, Qt::BlockingQueuedConnection);
}

} // namespace larkspan
