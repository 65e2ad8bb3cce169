#include "app/history_recording.h"

#include "catalog/model_names.h"
#include "modes/job_runner.h"
#include "platform/message_display.h"

#include <QAction>
#include <QRegularExpression>

namespace larkspan {
namespace {

QString KindName(JobKind kind) {
    switch (kind) {
    case JobKind::Chat:
        return QStringLiteral("chat");
    case JobKind::Image:
        return QStringLiteral("image");
    case JobKind::ImageEdit:
        return QStringLiteral("image edit");
    case JobKind::Audio:
        return QStringLiteral("speech"); // the store tells a cloned voice by its input
    case JobKind::Video:
        return QStringLiteral("video");
    case JobKind::Model:
        break; // a model of the catalogue: the store keeps its owner/name
    }
    return QStringLiteral("other");
}

// The owner/name of the model a request runs, when the program knows it: the Models
// page names it; a preset version id at the head of a mode's body tells it.
QString KnownModel(const PredictionRequest& request) {
    if (!request.model.isEmpty())
        return request.model;
    static const QRegularExpression version(QStringLiteral("^\\{\"version\": ?\"([0-9a-f]+)\""));
    return PresetModelOfVersion(version.match(request.body).captured(1));
}

} // namespace

HistoryRecording::HistoryRecording(JobRunner& runner, QAction* keepItem, MessageDisplay& messages,
                                   QObject* parent)
    : QObject(parent), runner_(runner), keepItem_(keepItem), messages_(messages) {
    runner_.SetListener(this);
    connect(keepItem_, &QAction::toggled, this, [this] { OpenWhenKept(); });
    // Queued from the store's thread; shown as the window's other warnings are.
    const auto warn = [this](const QString& text) {
        messages_.ShowMessage(text, QStringLiteral("WARNING"), MessageDisplay::Icon::Warning);
    };
    connect(&store_, &HistoryStore::problem, this, warn);
    // A Delete the file cannot take (a newer version's, open read-only) is said, not lost.
    connect(&store_, &HistoryStore::notDeleted, this, warn);
}

HistoryRecording::~HistoryRecording() {
    runner_.SetListener(nullptr);
}

void HistoryRecording::Start(const QString& dataFolder) {
    dataFolder_ = dataFolder;
    OpenWhenKept();
}

void HistoryRecording::OpenWhenKept() {
    // While the history is not kept its file is not even created, and nothing is
    // followed in the background.
    if (dataFolder_.isEmpty())
        return;
    if (!keepItem_->isChecked()) {
        follower_.StopAll();
        return;
    }
    store_.Open(dataFolder_);
    // What an earlier run (or the time the history was not kept) left unfinished.
    follower_.FollowUnfinished(runner_.Job().id);
}

void HistoryRecording::Delete(const QStringList& ids) {
    if (!store_.IsOpened() && !dataFolder_.isEmpty())
        store_.Open(dataFolder_);
    store_.Delete(ids);
}

bool HistoryRecording::Keeping() const {
    return keepItem_->isChecked() && store_.IsOpened();
}

void HistoryRecording::JobCreated(const PredictionJob& job, const PredictionRequest& request,
                                  const QString& answer) {
    if (Keeping())
        store_.RecordCreated({job.id, KindName(job.kind), request.endpoint, request.body, answer,
                              KnownModel(request)});
}

void HistoryRecording::JobStatusChanged(const PredictionJob& job, const QString& answer) {
    if (Keeping())
        store_.RecordStatus(job.id, answer);
}

void HistoryRecording::JobEnded(const PredictionJob& job, const QString& answer,
                                const QString& output) {
    if (Keeping())
        store_.RecordEnd(job.id, answer, job.kind == JobKind::Chat ? output : QString());
}

void HistoryRecording::ResultFileReady(const PredictionJob& job, int n, const QString& path) {
    if (Keeping())
        store_.KeepFile(job.id, n, path);
}

void HistoryRecording::JobLeft(const PredictionJob& job) {
    if (Keeping())
        follower_.Follow(job.id, KindName(job.kind));
}

} // namespace larkspan
