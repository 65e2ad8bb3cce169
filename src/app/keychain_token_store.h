#pragma once

#include "app/token_store.h"

#include <QString>

namespace larkspan {

// TokenStore on the desktop's secret store through QtKeychain (the Secret Service on
// Linux, the user-bound protected store on Windows). Never falls back to a plain-text
// file. Each call waits for its job in a local event loop that holds back user input.
class KeychainTokenStore : public TokenStore {
public:
    // The default entry name is TokenEntryName() (LARKSPAN_TOKEN_ENTRY).
    explicit KeychainTokenStore(const QString& service = DefaultServiceName(),
                                const QString& entry = QString());

    static QString DefaultServiceName(); // "ZORVANE Larkspan"
    QString Service() const { return service_; }
    QString Entry() const { return entry_; }

    Result Read(QString& token, QString& error) override;
    Result Write(const QString& token, QString& error) override;
    // Starts a read of the store and returns; `done` runs when the store answers.
    void ReadLater(ReadDone done) override;
    // Ok when no token is stored afterwards, whether or not there was one.
    Result Remove(QString& error) override;

private:
    QString service_;
    QString entry_;
};

} // namespace larkspan
