/*
 * Maps a job kind to a fixed lower-case word; a kind without a case here, such as Model, gets a
 * null string instead.
 */
#include "modes/prediction_job.h"

namespace larkspan {

QString JobKindName(JobKind kind) {
    switch (kind) {
    case JobKind::Chat:
        return QStringLiteral("chat");
    case JobKind::Image:
        return QStringLiteral("image");
    case JobKind::ImageEdit:
        return QStringLiteral("imageedit");
    case JobKind::Audio:
        return QStringLiteral("audio");
    case JobKind::Video:
        return QStringLiteral("video");
    }
    return QString();
}

} // namespace larkspan
