#pragma once

#include "replicate/http_transport.h"

#include <QString>

#include <atomic>

// Where the models' cover pictures are kept on disk, which of their addresses may be
// fetched, and the request that fetches one.
namespace larkspan {

// A cover larger than this is refused as it arrives, and nothing of it is kept.
inline constexpr qint64 kMaxCoverBytes = 16ll * 1024 * 1024;
// A cover download ends when nothing arrives for this long.
inline constexpr int kCoverSilenceMs = 30000;

// The folder of the kept covers: $XDG_CACHE_HOME/ZORVANE/Larkspan/covers/ (the
// platform's cache folder where there is no XDG_CACHE_HOME); ends with a separator.
QString CoverCacheFolder();
// The file that keeps the cover of `url`: named by the SHA-256 of the address, so
// that nothing of the address steers the path.
QString CoverCachePath(const QString& url);

// Why the cover at `url` is not fetched (empty when it may be): it must be an https
// address, or an http one on this computer when the API base is on this computer too
// (a local stand-in).
QString CoverAddressProblem(const QString& url, const QString& apiBase);

// The GET of a cover: no token (covers are public), bounded in size and silence,
// redirects followed to https only. `abort` ends it soon after it turns true.
HttpRequest CoverRequest(const QString& url, const std::atomic<bool>* abort);

} // namespace larkspan
