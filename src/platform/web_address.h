#pragma once

#include <QString>

namespace larkspan {

// True for an absolute http:// or https:// address with a host, read strictly (no
// guessing as a browser's address bar does). Addresses that come from outside are
// fetched or opened only when this holds: a file:, smb: or desktop-file address
// would make the downloader or the desktop's opener do something else entirely.
bool IsWebAddress(const QString& address);

} // namespace larkspan
