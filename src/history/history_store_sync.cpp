/*
 * Carries the calls for following and importing over to the writer's thread. Calls that give an
 * answer go through one helper that blocks until the writer has run them; the others copy their
 * arguments into a queued task and return at once. Tasks run in the order they are posted, so a
 * read waits behind the writes queued before it from the same thread. Reads need only an opened
 * history, while writes are dropped once recording has stopped.
 */
#include "history/history_store.h"

#include "history/history_writer.h"

namespace larkspan {
namespace {

// Runs `read` on the writer's thread and waits for its answer. The caller is another
// thread than the store's (a follower's or an importer's worker).
template <typename Result, typename Read>
Result AskWriter(HistoryWriter* writer, bool opened, Read read, Result none = Result()) {
    if (!opened)
        return none;
    Result result = none;
    // The task may refer to this frame's variables because the frame is blocked until the task has
    // finished. Called from the writer's own thread, the wait would never end.
    QMetaObject::invokeMethod(
        writer, [&result, &read, writer] { result = read(*writer); },
        Qt::BlockingQueuedConnection);
    return result;
}

} // namespace

QList<UnfinishedPrediction> HistoryStore::UnfinishedPredictions() {
    return AskWriter<QList<UnfinishedPrediction>>(
        writer_, IsOpened(), [](HistoryWriter& writer) { return writer.Unfinished(); });
}

void HistoryStore::SetNotFollowed(const QString& id, bool notFollowed) {
    if (!IsOpened() || !IsRecording())
        return;
    QMetaObject::invokeMethod(
        writer_, [writer = writer_, id, notFollowed] { writer->SetFollow(id, notFollowed); },
        Qt::QueuedConnection);
}

bool HistoryStore::IsNotFollowed(const QString& id) {
    return AskWriter<bool>(writer_, IsOpened(),
                           [&id](HistoryWriter& writer) { return writer.NotFollowed(id); });
}

void HistoryStore::AddKeptFile(const QString& id, int n, const QString& relativePath) {
    if (!IsOpened() || !IsRecording())
        return;
    QMetaObject::invokeMethod(
        writer_, [writer = writer_, id, n, relativePath] { writer->AddFile(id, n, relativePath); },
        Qt::QueuedConnection);
}

void HistoryStore::RecordAnswer(const QString& id, const QString& answer) {
    if (!IsOpened() || !IsRecording())
        return;
    QMetaObject::invokeMethod(
        writer_, [writer = writer_, id, answer] { writer->Answer(id, answer); },
        Qt::QueuedConnection);
}

bool HistoryStore::SaveImportedPage(const QList<ImportedPrediction>& page,
                                    const ImportState& state) {
    // Capturing by reference is enough, as the page outlives the blocking call. With recording off
    // the answer is false and nothing is posted.
    return AskWriter<bool>(writer_, IsOpened() && IsRecording(), [&](HistoryWriter& writer) {
        return writer.SavePage(page, state);
    });
}

ImportState HistoryStore::ReadImportState() {
    return AskWriter<ImportState>(writer_, IsOpened(),
                                  [](HistoryWriter& writer) { return writer.ReadImportState(); });
}

StoredResults HistoryStore::Results(const QString& id) {
    return AskWriter<StoredResults>(writer_, IsOpened(),
                                    [&id](HistoryWriter& writer) { return writer.Results(id); });
}

} // namespace larkspan
