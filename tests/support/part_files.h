#pragma once

// What a download leaves in a folder: the files there, and the part files in the folder
// the downloads into it keep their part files in.

#include "replicate/prediction_client.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace larkspan::test {

// The part files of downloads into `folder`, by name.
inline QStringList PartFilesOf(const QString& folder) {
    return QDir(PartialDownloadsFolder(folder))
        .entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The files in `folder` (hidden ones too), followed by its part files, each as
// "<part-file folder's name>/<name>".
inline QStringList FilesLeftIn(const QString& folder) {
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    const QString parts = QFileInfo(PartialDownloadsFolder(folder)).fileName();
    for (const QString& name : PartFilesOf(folder))
        left << parts + QLatin1Char('/') + name;
    return left;
}

} // namespace larkspan::test
