#pragma once

#include <QByteArray>
#include <QString>

namespace larkspan {

// A multipart/form-data body and the Content-Type header that names its boundary.
struct MultipartBody {
    QByteArray contentType;
    QByteArray bytes;
};

// The form the service's file store takes: one part named "content" holding `content`,
// with its file name and content type. The boundary is random and never occurs in
// `content`.
MultipartBody MultipartFileBody(const QString& fileName, const QByteArray& contentType,
                                const QByteArray& content);

} // namespace larkspan
