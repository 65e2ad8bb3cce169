#pragma once

#include <QString>

namespace larkspan {

// True for an absolute http:// or https:// address with a host, read strictly (no
// guessing as a browser's address bar does). Addresses that come from outside are
// fetched or opened only when this holds: a file:, smb: or desktop-file address
// would make the downloader or the desktop's opener do something else entirely.
bool IsWebAddress(const QString& address);

// True for an address whose scheme is https, in any case.
bool IsHttpsAddress(const QString& address);

// True when the address's host is this computer: "localhost", an IPv4 address in
// 127.0.0.0/8 or the IPv6 address ::1 (also written out in full).
bool IsLoopbackAddress(const QString& address);

} // namespace larkspan
