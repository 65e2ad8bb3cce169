#pragma once

#include <QString>

namespace larkspan {

// The API token in the platform's per-user secret store. The token is never
// written in the clear anywhere; when no store works it lives in memory only.
class TokenStore {
public:
    enum class Result { Ok, NotFound, Unavailable };

    virtual ~TokenStore() = default;
    // Blocking calls; `error` receives the store's own words on Unavailable.
    virtual Result Read(QString& token, QString& error) = 0;
    virtual Result Write(const QString& token, QString& error) = 0;
    virtual Result Remove(QString& error) = 0;
};

} // namespace larkspan
