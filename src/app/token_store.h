#pragma once

#include "app/settings_file.h"

#include <QString>

#include <functional>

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

    // Read's result, token and error for ReadLater.
    using ReadDone = std::function<void(Result result, const QString& token, const QString& error)>;
    // Asks for the token without waiting for the store: `done` runs on this thread with
    // what Read would give, once the store has answered. A store that answers at once
    // may run it before returning (as this default does).
    virtual void ReadLater(ReadDone done) {
        QString token;
        QString error;
        const Result result = Read(token, error);
        done(result, token, error);
    }
};

// The token for the token field at start-up.
struct StartupToken {
    QString token;               // the text for the token field
    bool cannotRemember = false; // no store works: tell the user, once, that the token
                                 // cannot be remembered on this machine
    QString storeError;          // the store's own words when cannotRemember
    QString settingsError;       // a failed rewrite of the settings file, else empty
};

// Reads the token from `store` and moves an old "Key" value of the settings into it.
// - The store holds a token: that token. A leftover "Key" line (a token in the clear)
//   is removed, since the store already keeps the token safe.
// - The store holds none and the settings have a non-empty "Key": that value. It is
//   written to the store and the "Key" line is removed only once the store confirmed the
//   write; while no store works the line stays as it is.
// - The store does not work: the "Key" value (possibly empty), with cannotRemember set.
// StartupTokenFromRead does the same with a read of the store that has already been made.
inline StartupToken StartupTokenFromRead(SettingsFile& settings, TokenStore& store,
                                         TokenStore::Result read, const QString& stored,
                                         QString error) {
    const QString keyName = QStringLiteral("Key");
    StartupToken result;
    const QString oldKey = settings.ReadString(kSettingsSection, keyName, QString());

    if (read == TokenStore::Result::Unavailable) {
        result.token = oldKey;
        result.cannotRemember = true;
        result.storeError = error;
        return result;
    }
    if (read == TokenStore::Result::Ok && !stored.isEmpty()) {
        result.token = stored;
    } else if (!oldKey.isEmpty()) {
        result.token = oldKey;
        if (store.Write(oldKey, error) != TokenStore::Result::Ok) {
            result.cannotRemember = true;
            result.storeError = error;
            return result; // the "Key" line stays until a store keeps the token
        }
    }
    if (settings.HasKey(kSettingsSection, keyName) &&
        !settings.DeleteKey(kSettingsSection, keyName))
        result.settingsError = settings.LastError();
    return result;
}

inline StartupToken LoadStartupToken(SettingsFile& settings, TokenStore& store) {
    QString stored;
    QString error;
    const TokenStore::Result read = store.Read(stored, error);
    return StartupTokenFromRead(settings, store, read, stored, error);
}

} // namespace larkspan
