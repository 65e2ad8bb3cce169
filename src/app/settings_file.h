#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace larkspan {

// The settings store over "settings.ini": an INI file in UTF-8 with a byte-order
// mark and CR LF line ends. The whole file is held in memory; every write changes
// the value in memory and then replaces the whole file atomically.
// Section and key names are compared without regard to case.
class SettingsFile {
public:
    // Reads `path`. Returns false when the file exists but cannot be read as
    // UTF-8 (the caller then deletes it and opens again, empty). A missing file
    // opens empty.
    bool Open(const QString& path);
    bool IsOpen() const { return open_; }
    QString Path() const { return path_; }

    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
    // A value that does not read as an integer gives `fallback`.
    int ReadInteger(const QString& section, const QString& key, int fallback) const;
    bool HasKey(const QString& section, const QString& key) const;

    // Each of these writes the whole file. On failure the in-memory value stays,
    // false is returned and LastError() says why.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool DeleteKey(const QString& section, const QString& key);
    QString LastError() const { return lastError_; }

private:
    struct Section {
        QString name;
        QList<QPair<QString, QString>> entries;
    };
    bool Save();
    Section* FindSection(const QString& name);
    const Section* FindSection(const QString& name) const;

    QString path_;
    bool open_ = false;
    QList<Section> sections_;
    QString lastError_;
};

} // namespace larkspan
