/*
 * Turns an input field's text into the address a prediction can use. InputAddress runs the steps:
 * LocalInputPath looks for a local file, LocalInputProblem checks it, and the client uploads it.
 * An empty string means "no local file" from the first and "no problem" from the second.
 */
#include "modes/local_input.h"

#include "replicate/prediction_client.h"
#include "replicate/text_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace larkspan {

QString LocalInputPath(const QString& fieldText) {
    const QString text = TrimText(fieldText);
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl address(text);
        return address.isValid() && address.isLocalFile() ? address.toLocalFile() : QString();
    }
    return !text.isEmpty() && QDir::isAbsolutePath(text) ? text : QString();
}

QString LocalInputProblem(const QString& path) {
    const QFileInfo info(path);
    // The trial open catches a file that passes the attribute checks but still cannot be opened;
    // the temporary QFile closes it again at once.
    if (!info.isFile() || !info.isReadable() || !QFile(path).open(QIODevice::ReadOnly))
        return QStringLiteral("The file \"%1\" does not exist or cannot be read.").arg(path);
    // A file of exactly 104857600 bytes still passes.
    if (info.size() > kMaxUploadBytes)
        return QStringLiteral("The file \"%1\" is larger than 100 MiB, the most the service "
                              "takes. Please choose a smaller file.")
            .arg(path);
    return QString();
}

std::optional<QString> InputAddress(const QString& fieldText, PredictionClient& client,
                                    const QString& token, MessageDisplay& messages,
                                    int* answeredStatus) {
    // Cleared first, so that the returns before the upload leave 0.
    if (answeredStatus)
        *answeredStatus = 0;
    const QString path = LocalInputPath(fieldText);
    if (path.isEmpty())
        return fieldText;
    const QString problem = LocalInputProblem(path);
    if (!problem.isEmpty()) {
        messages.ShowMessage(problem, QStringLiteral("WARNING"), MessageDisplay::Icon::Warning);
        return std::nullopt;
    }
    return client.UploadFile(token, path, answeredStatus);
}

} // namespace larkspan
