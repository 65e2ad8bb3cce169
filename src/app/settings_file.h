#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace larkspan {

// Name of the one section that the client uses.
inline const QString kSettingsSection = QStringLiteral("Settings");

// The settings store over "settings.ini": an INI file in UTF-8 with a byte-order mark
// and CR LF line ends. The whole file is held in memory; every write changes the value
// in memory and then replaces the whole file atomically (a crash or a full disk never
// leaves a truncated file). Section and key names are compared without regard to case.
// Sections, keys, comments and blank lines that the client does not know are kept, in
// their order, when the file is rewritten.
class SettingsFile {
public:
    // Reads `path`. A missing file opens empty. Returns false, and stays closed, when
    // something other than a regular file is at the path, or the file cannot be read,
    // or is not valid UTF-8 (Failure() says which).
    bool Open(const QString& path);
    // The same with `bytes` taken as the content of the file at `path`, which is not
    // read; later writes replace that file.
    bool Read(const QString& path, const QByteArray& bytes);
    bool IsOpen() const { return open_; }

    enum class OpenFailure { None, NotAFile, Unreadable, NotUtf8 };
    // Why the last Open or Read left the store closed.
    OpenFailure Failure() const { return failure_; }

    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
    // A value that does not read as a decimal integer gives `fallback`.
    int ReadInteger(const QString& section, const QString& key, int fallback) const;
    bool HasKey(const QString& section, const QString& key) const;

    // Each of these changes the value in memory and writes the whole file. On failure
    // (or when the store was never opened) the in-memory value stays, false is returned
    // and LastError() says why. Line breaks in a value are replaced by blanks, since a
    // value is one line of the file.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    // Removes the key's line; a key that is not there needs no write and gives true.
    bool DeleteKey(const QString& section, const QString& key);
    QString LastError() const { return lastError_; }

    // The file's text as it is written: byte-order mark, CR LF line ends.
    QByteArray Serialize() const;

private:
    struct Line {
        bool isEntry = false;
        QString key;   // isEntry: the key, spelled as in the file
        QString value; // isEntry: the value; otherwise the raw line (comment, blank)
    };
    struct Section {
        QString name; // empty for lines before the first section header
        bool hasHeader = true;
        QList<Line> lines;
    };

    bool Save();
    Section* FindSection(const QString& name);
    const Section* FindSection(const QString& name) const;
    static int FindEntry(const Section& section, const QString& key);

    QString path_;
    bool open_ = false;
    OpenFailure failure_ = OpenFailure::None;
    QList<Section> sections_;
    QString lastError_;
};

// Opens the settings store over `path`. A file that is not UTF-8 is first kept as
// "<path>.bak" (replacing an older backup), and the returned notice, for the user,
// says where it went; a file that cannot be read is deleted without a notice. Either
// way the store then opens empty. A file that is not UTF-8 and cannot be kept is left
// as it is, with the store closed (nothing is written in this run), and the notice
// says so. Returns an empty text when there is nothing to say.
// Throws larkspan::Error when the store cannot be opened, and when the path holds no
// regular file (a folder, a FIFO, a device), which is left as it is.
QString OpenSettingsFile(SettingsFile& settings, const QString& path);

} // namespace larkspan
