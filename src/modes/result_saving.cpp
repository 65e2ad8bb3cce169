#include "modes/result_saving.h"

#include "platform/error.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace larkspan {

void CopyResultFile(const QString& source, const QString& target) {
    const auto failed = [&](const QString& reason) {
        return Error(QStringLiteral("The file could not be saved to %1: %2")
                         .arg(QDir::toNativeSeparators(target), reason));
    };

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw failed(in.errorString());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw failed(out.errorString());

    // The whole source is read before the target is replaced, so saving onto the
    // result file itself leaves it intact.
    constexpr qint64 kChunk = 1 << 16;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            throw failed(in.errorString());
        if (out.write(chunk) != chunk.size())
            throw failed(out.errorString());
    }
    if (in.error() != QFileDevice::NoError)
        throw failed(in.errorString());
    if (!out.commit())
        throw failed(out.errorString());
}

} // namespace larkspan
