#pragma once

#include <QString>

#include <memory>

class QSettings;
class QVariant;
class QThread;

namespace larkspan {

// The update check's state between runs: a small per-user key-value store, section
// "Settings", kept apart from settings.ini and the data folder (so "Reset to
// Defaults..." leaves it alone). Natively it is the platform's per-user settings
// store: $XDG_CONFIG_HOME/<company>/<product>.conf on Linux, a key under
// HKEY_CURRENT_USER\Software on Windows.
//
// Every write is flushed at once and checked: the store is opened on the check's
// thread, which has no event loop to flush it later.
class UpdateStore {
public:
    static std::unique_ptr<UpdateStore> OpenNative();
    // An INI file at `path`, for tests and tools.
    static std::unique_ptr<UpdateStore> OpenFile(const QString& path);
    ~UpdateStore();
    UpdateStore(const UpdateStore&) = delete;
    UpdateStore& operator=(const UpdateStore&) = delete;

    // False when the store could not be read (the reads then give their defaults).
    bool IsOk() const;
    QString Location() const;

    // A value that is missing or unreadable gives `fallback`; so does an integer
    // value that does not read as an integer.
    QString ReadString(const QString& name, const QString& fallback = QString()) const;
    int ReadInteger(const QString& name, int fallback) const;

    // Write and flush; throw larkspan::Error when the store could not be written.
    void WriteString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, int value);

    // Hands the store to another thread (call from the thread that owns it).
    void MoveToThread(QThread* thread);

private:
    explicit UpdateStore(std::unique_ptr<QSettings> settings);
    void Write(const QString& name, const QVariant& value);

    std::unique_ptr<QSettings> settings_;
};

} // namespace larkspan
