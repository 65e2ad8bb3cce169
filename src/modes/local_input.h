#pragma once

#include "platform/message_display.h"

#include <QString>

#include <optional>

namespace larkspan {

class PredictionClient;

// A local file is sent to the service before the prediction that takes it: the file is
// uploaded, and the prediction's input carries the address the service gave back.

// Files above this size are refused before anything is sent.
inline constexpr qint64 kMaxUploadBytes = 100ll * 1024 * 1024;

// The local file that an input field's text names: an absolute path or a file: address,
// blanks around it ignored. Empty for anything else (a web address, a relative name,
// blanks).
QString LocalInputPath(const QString& fieldText);

// Why the file at `path` cannot be sent (it is missing, is no regular file, cannot be
// read, or is larger than kMaxUploadBytes), naming the path; empty when it can.
QString LocalInputProblem(const QString& path);

// The address a prediction's input gets for an input field's text: the upload's
// address for a local file, else the text unchanged. Nothing when a local file could
// not be sent; the reason has been shown on `messages` (or by the client), and
// `answeredStatus` (when given) holds the HTTP status the upload was answered with (0:
// none, or no upload).
std::optional<QString> InputAddress(const QString& fieldText, PredictionClient& client,
                                    const QString& token, MessageDisplay& messages,
                                    int* answeredStatus = nullptr);

} // namespace larkspan
