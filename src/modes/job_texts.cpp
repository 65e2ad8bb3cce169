/*
 * Builds the English status, progress and summary texts for jobs, purely from the arguments:
 * nothing is stored, so calls need no order. Larger texts are put together from smaller ones: the
 * job line joins the kind's name and the clock, both transfer texts share one helper, and the
 * failure summary extends the finished one. JobRunner passes the poll texts on through its
 * pollTrouble signal.
 */
#include "modes/job_texts.h"

#include <QLocale>

namespace larkspan {
namespace {

// The C locale keeps the decimal point whatever the user's locale is. The traditional format
// divides by 1024 yet writes kB and MB, so 1536 bytes give "1.5 kB".
QString Size(qint64 bytes) {
    // Bytes below a kilobyte are counted exactly; larger sizes get one decimal.
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// What the result of a job of `kind` is called in a notification.
QString ResultName(JobKind kind) {
    switch (kind) {
    case JobKind::Chat:
        return QStringLiteral("Answer");
    case JobKind::Image:
    case JobKind::ImageEdit:
        return QStringLiteral("Picture");
    case JobKind::Audio:
        return QStringLiteral("Speech");
    case JobKind::Video:
        return QStringLiteral("Video");
    case JobKind::Model:
        return QStringLiteral("Result");
    }
    // Reached only by a value outside the enumerators; with no default label, a compiler can warn
    // when a new kind is not handled above.
    return QString();
}

} // namespace

QString JobKindName(JobKind kind) {
    switch (kind) {
    case JobKind::Chat:
        return QStringLiteral("Chat");
    case JobKind::Image:
        return QStringLiteral("Image");
    case JobKind::ImageEdit:
        return QStringLiteral("Edit Image");
    case JobKind::Audio:
        return QStringLiteral("Speech");
    case JobKind::Video:
        return QStringLiteral("Video");
    case JobKind::Model:
        return QStringLiteral("Model");
    }
    return QString();
}

QString ElapsedText(qint64 ms) {
    // Part seconds are dropped: 161999 ms is 161 s and shows "2:41". From an hour on the minutes
    // are padded too, so 3725 s gives "1:02:05".
    const qint64 seconds = qMax<qint64>(ms, 0) / 1000;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 % 60;
    const QString secondsText = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secondsText);
}

QString JobLine(JobKind kind, qint64 elapsedMs) {
    return JobKindName(kind) + QStringLiteral(" \u2014 ") + ElapsedText(elapsedMs);
}

namespace {

QString TransferText(QString text, qint64 done, qint64 total) {
    text += Size(done);
    if (total > 0) {
        // 100 % only when every byte is there, never by rounding up.
        const qint64 percent = qMin<qint64>(done * 100 / total, 100);
        // A total of 0 or less skips this, which also avoids dividing by zero. The division
        // truncates: 1999 of 2000 bytes show 99 %.
        text += QStringLiteral(" of %1 (%2 %)").arg(Size(total)).arg(percent);
    }
    return text;
}

} // namespace

QString UploadText(qint64 sent, qint64 total) {
    return TransferText(QStringLiteral("Uploading "), sent, total);
}

QString DownloadText(qint64 received, qint64 total, bool complete) {
    return TransferText(complete ? QStringLiteral("Downloaded ") : QStringLiteral("Downloading "),
                        received, total);
}

QString FinishedSummary(JobKind kind, JobOutcome outcome) {
    switch (outcome) {
    case JobOutcome::Succeeded:
        return ResultName(kind) + QStringLiteral(" ready");
    case JobOutcome::Failed:
        return ResultName(kind) + QStringLiteral(" failed");
    case JobOutcome::Canceled:
        return ResultName(kind) + QStringLiteral(" canceled");
    }
    return QString();
}

QString FailedSummary(JobKind kind, const QString& reason) {
    const QString summary = FinishedSummary(kind, JobOutcome::Failed);
    // The reason is appended, not passed through arg(), so a "%1" inside it stays as it is.
    return reason.isEmpty() ? summary : summary + QStringLiteral(" \u2014 ") + reason;
}

QString PollTroubleText(int httpStatus, qint64 waitMs, qint64 pollIntervalMs) {
    const bool answeredWithError = httpStatus != 0 && (httpStatus < 200 || httpStatus > 299);
    const QString what = answeredWithError
                             ? QStringLiteral("The service answered %1").arg(httpStatus)
                             : QStringLiteral("Invalid answer");
    // A wait no longer than the interval, including 0 for none asked, delays polling by about one
    // tick at most, so no time is named.
    if (waitMs <= pollIntervalMs)
        return what + QStringLiteral(" \u2014 still trying");
    // With an interval of 3000, a wait of 3001 ms comes here and becomes 4 s; exactly 30000 stays
    // 30.
    const qint64 seconds = (waitMs + 999) / 1000;
    return what + QStringLiteral(" \u2014 trying again in %1 s").arg(seconds);
}

QString PollStoppedText() {
    return QStringLiteral("No answer \u2014 polling stopped");
}

QString UnknownPredictionText() {
    return QStringLiteral("The service no longer knows this prediction.");
}

} // namespace larkspan
