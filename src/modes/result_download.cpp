/*
 * Fetches a job's result file by giving the client a byte bound and a noun, both chosen from the
 * job's kind. Neither switch has a default, so a compiler that warns about unhandled enumerators
 * points here when a kind is added.
 */
#include "modes/result_download.h"

#include "replicate/prediction_client.h"

namespace larkspan {
namespace {

// What a refusal calls the result.
QString ResultWord(JobKind kind) {
    switch (kind) {
    case JobKind::Audio:
        return QStringLiteral("speech file");
    case JobKind::Video:
        return QStringLiteral("video clip");
    case JobKind::Model:
        return QStringLiteral("file");
    case JobKind::Chat:
    case JobKind::Image:
    case JobKind::ImageEdit:
        break;
    }
    return QStringLiteral("picture");
}

} // namespace

qint64 ResultSizeLimit(JobKind kind) {
    switch (kind) {
    case JobKind::Audio:
        return kMaxSpeechBytes;
    case JobKind::Video:
    case JobKind::Model:
        return kMaxClipBytes;
    case JobKind::Chat:
    case JobKind::Image:
    case JobKind::ImageEdit:
        break;
    }
    // Chat, Image and ImageEdit end here, at 64 * 1024 * 1024 = 67,108,864 bytes.
    return kMaxPictureBytes;
}

void DownloadResult(PredictionClient& client, JobKind kind, const QString& url,
                    const QString& path) {
    client.DownloadToFile(url, path, ResultSizeLimit(kind), ResultWord(kind));
}

} // namespace larkspan
