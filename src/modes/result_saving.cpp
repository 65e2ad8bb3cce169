#include "modes/result_saving.h"

#include "platform/error.h"
#include "platform/save_file.h"

#include <QDir>
#include <QFile>

namespace larkspan {

void CopyResultFile(const QString& source, const QString& target) {
    const auto failed = [&](const QString& reason) {
        return Error(QStringLiteral("The file could not be saved to %1: %2")
                         .arg(QDir::toNativeSeparators(target), reason));
    };

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw failed(in.errorString());
    // The copy replaces the target only once it is complete, so saving onto the result
    // file itself leaves it intact, and a failed save leaves the old file as it was.
    QString error;
    if (!SaveStreamAtomically(target, in, error))
        throw failed(error);
}

} // namespace larkspan
