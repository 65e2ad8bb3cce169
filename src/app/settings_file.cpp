/*
 * Parses an INI file into sections_, a list of sections that each hold their lines, and writes
 * that list back whole after a change. Open sorts out what is at the path and hands the bytes to
 * Read, which fills sections_. Lookups search it through FindSection and FindEntry, and a change
 * ends in Save, which touches the disk only while open_ is set. OpenSettingsFile wraps Open for
 * start-up and turns its failure into a backup, a deletion or a thrown Error. One of the three has
 * to succeed before a write can reach the file.
 */
#include "settings_file.h"

#include "platform/error.h"
#include "platform/regular_file.h"
#include "platform/save_file.h"
#include "platform/text_decoding.h"
#include "replicate/text_tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace larkspan {
namespace {

const QByteArray kByteOrderMark("\xEF\xBB\xBF");
const QString kNotOpen = QStringLiteral("The settings file is not open.");

// A value is one line of the file.
QString OneLine(QString value) {
    // The pair goes first, so that it becomes one blank: "a\r\nb" gives "a b", where replacing the
    // single characters first would give two blanks.
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

} // namespace

bool SettingsFile::Open(const QString& path) {
    path_ = path;
    open_ = false;
    sections_.clear();
    lastError_.clear();
    failure_ = OpenFailure::None;

    const RegularFileRead file = ReadRegularFile(path);
    switch (file.result) {
    case RegularFileRead::Result::Read:
        return Read(path, file.bytes);
    case RegularFileRead::Result::Missing:
        // Nothing is created on disk here; the first successful Save makes the file.
        open_ = true; // a missing file opens empty
        return true;
    case RegularFileRead::Result::NotAFile:
        failure_ = OpenFailure::NotAFile;
        lastError_ = QFileInfo(path).isDir()
                         ? QStringLiteral("The settings file's path is a folder.")
                         : file.error;
        return false;
    default:
        failure_ = OpenFailure::Unreadable;
        lastError_ = file.error;
        return false;
    }
}

// State from an earlier file is dropped before decoding, so a failure leaves no old sections
// behind that a lookup could still find.
bool SettingsFile::Read(const QString& path, const QByteArray& bytes) {
    path_ = path;
    open_ = false;
    sections_.clear();
    lastError_.clear();
    failure_ = OpenFailure::None;

    const std::optional<QString> text = DecodeUtf8(bytes);
    if (!text) {
        failure_ = OpenFailure::NotUtf8;
        lastError_ = QStringLiteral("The settings file is not valid UTF-8.");
        return false;
    }

    const QStringList lines = SplitTextLines(*text);

    Section* current = nullptr;
    for (const QString& raw : lines) {
        const QString trimmed = raw.trimmed();
        // Blanks inside the brackets do not count: "[ Settings ]" gives the name "Settings".
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            sections_.append(Section{trimmed.mid(1, trimmed.size() - 2).trimmed(), true, {}});
            // The pointer goes into the list, and an append may move the elements, so it is taken
            // again after each one.
            current = &sections_.last();
            continue;
        }
        // Lines ahead of the first header get a section without one, which keeps them at the top
        // of the file when it is written back.
        if (!current) {
            sections_.append(Section{QString(), false, {}});
            current = &sections_.last();
        }
        const qsizetype equals = raw.indexOf(QLatin1Char('='));
        const bool comment = trimmed.startsWith(QLatin1Char(';'));
        // The first "=" splits the line and only the key is trimmed: " Key = a=b" gives the key
        // "Key" and the value " a=b". A line such as "=x" has no key and is kept raw, like a
        // comment.
        if (equals > 0 && !comment && !raw.left(equals).trimmed().isEmpty())
            current->lines.append(Line{true, raw.left(equals).trimmed(), raw.mid(equals + 1)});
        else
            current->lines.append(Line{false, QString(), raw});
    }
    open_ = true;
    return true;
}

// Of sections with the same name the first one counts. The section without a header never matches,
// even for an empty name.
SettingsFile::Section* SettingsFile::FindSection(const QString& name) {
    for (Section& section : sections_) {
        if (section.hasHeader && section.name.compare(name, Qt::CaseInsensitive) == 0)
            return &section;
    }
    return nullptr;
}

const SettingsFile::Section* SettingsFile::FindSection(const QString& name) const {
    for (const Section& section : sections_) {
        if (section.hasHeader && section.name.compare(name, Qt::CaseInsensitive) == 0)
            return &section;
    }
    return nullptr;
}

// Returns the index of the first entry with this key, or -1. The index holds only until lines are
// inserted or removed.
int SettingsFile::FindEntry(const Section& section, const QString& key) {
    for (qsizetype i = 0; i < section.lines.size(); ++i) {
        const Line& line = section.lines.at(i);
        if (line.isEntry && line.key.compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QString SettingsFile::ReadString(const QString& section, const QString& key,
                                 const QString& fallback) const {
    const Section* found = FindSection(section);
    if (!found)
        return fallback;
    const int index = FindEntry(*found, key);
    // A key that is present with nothing after "=" gives an empty text, not the fallback.
    return index < 0 ? fallback : found->lines.at(index).value;
}

int SettingsFile::ReadInteger(const QString& section, const QString& key, int fallback) const {
    if (!HasKey(section, key))
        return fallback;
    bool ok = false;
    // Blanks around the number are allowed, so " 42 " gives 42; an empty value, "4x", "0x10" or a
    // number too large for int fails the conversion and gives the fallback.
    const int value = ReadString(section, key, QString()).trimmed().toInt(&ok, 10);
    return ok ? value : fallback;
}

bool SettingsFile::HasKey(const QString& section, const QString& key) const {
    const Section* found = FindSection(section);
    return found && FindEntry(*found, key) >= 0;
}

bool SettingsFile::WriteString(const QString& section, const QString& key, const QString& value) {
    Section* found = FindSection(section);
    if (!found) {
        // A new section starts after a blank line when others precede it.
        if (!sections_.isEmpty()) {
            Section& previous = sections_.last();
            // A last line that is already blank serves as the separator, so no second one is
            // added.
            if (previous.lines.isEmpty() || previous.lines.last().isEntry ||
                !previous.lines.last().value.trimmed().isEmpty())
                previous.lines.append(Line{false, QString(), QString()});
        }
        sections_.append(Section{section, true, {}});
        found = &sections_.last();
    }
    const int index = FindEntry(*found, key);
    if (index >= 0) {
        found->lines[index].value = OneLine(value);
    } else {
        // After the section's last entry, before trailing blank lines and comments.
        qsizetype at = found->lines.size();
        // With the lines entry, blank, comment, this stops at 1 and the new key lands right below
        // the entry. Without any entry it runs down to 0, and the key then goes to the end, below
        // the section's comments.
        while (at > 0 && !found->lines.at(at - 1).isEntry)
            --at;
        if (at == 0)
            at = found->lines.size();
        found->lines.insert(at, Line{true, key, OneLine(value)});
    }
    return Save();
}

bool SettingsFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

bool SettingsFile::DeleteKey(const QString& section, const QString& key) {
    Section* found = FindSection(section);
    const int index = found ? FindEntry(*found, key) : -1;
    // This returns ahead of Save, so deleting an absent key succeeds even on a closed store.
    if (index < 0) {
        lastError_.clear();
        return true;
    }
    found->lines.removeAt(index);
    return Save();
}

QByteArray SettingsFile::Serialize() const {
    QString text;
    for (const Section& section : sections_) {
        if (section.hasHeader)
            text += QLatin1Char('[') + section.name + QStringLiteral("]\r\n");
        for (const Line& line : section.lines) {
            // Key and value are joined without blanks. A value that contains "=" reads back
            // unchanged, because Read splits at the first one.
            if (line.isEntry)
                text += line.key + QLatin1Char('=') + line.value + QStringLiteral("\r\n");
            else
                text += line.value + QStringLiteral("\r\n");
        }
    }
    return kByteOrderMark + text.toUtf8();
}

bool SettingsFile::Save() {
    // This check keeps a file that could not be opened from being overwritten with the empty or
    // partial content in memory.
    if (!open_) {
        lastError_ = kNotOpen;
        return false;
    }
    // The old file stays whole until the new one is complete.
    QString error;
    if (!SaveFileAtomically(path_, Serialize(), error)) {
        lastError_ = QStringLiteral("Cannot write the settings file \"%1\": %2")
                         .arg(QFileInfo(path_).absoluteFilePath(), error);
        return false;
    }
    lastError_.clear();
    return true;
}

namespace {

// Moves a settings file that is about to be replaced to "<path>.bak", in place of an
// older backup. Returns the notice for the user: where the file went, or, when it could
// not be moved, that it stays as it is and why.
struct Backup {
    // False means that the file is still at its path, so the caller must not start a new one
    // there.
    bool kept = false;
    QString notice;
};

Backup KeepBackup(const QString& path) {
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    const QString shownBackup = shown + QStringLiteral(".bak");
    const auto notKept = [&](const QString& reason) {
        return Backup{false,
                      QStringLiteral("The settings file \"%1\" is not UTF-8 text and could not "
                                     "be kept as \"%2\": %3. It is left as it is, and the "
                                     "settings of this run are not saved.")
                          .arg(shown, shownBackup, reason)};
    };
    const QString backup = path + QStringLiteral(".bak");
    QFile old(backup);
    // A rename does not replace an existing file, so the older backup has to go first. exists()
    // follows links and is false for one whose target is gone, hence the separate question;
    // remove() deletes the link itself.
    if ((old.exists() || QFileInfo(backup).isSymLink()) && !old.remove())
        return notKept(old.errorString());
    QFile file(path);
    if (!file.rename(backup))
        return notKept(file.errorString());
    return {true, QStringLiteral("The settings file \"%1\" is not UTF-8 text. It has been kept "
                                 "as \"%2\", and a new settings file has been started.")
                      .arg(shown, shownBackup)};
}

} // namespace

QString OpenSettingsFile(SettingsFile& settings, const QString& path) {
    if (settings.Open(path))
        return QString();
    switch (settings.Failure()) {
    case SettingsFile::OpenFailure::NotUtf8: {
        // Another program may have written it (an editor saving UTF-16, say): its
        // values are kept in the backup for the user. A file that cannot be kept stays
        // where it is, and the store stays closed, so that nothing overwrites it.
        const Backup backup = KeepBackup(path);
        if (!backup.kept)
            return backup.notice;
        // The rename has emptied the path, so this normally takes the missing-file branch and
        // opens empty. If it fails after all, the error below is thrown.
        if (!settings.Open(path))
            break;
        return backup.notice;
    }
    case SettingsFile::OpenFailure::Unreadable:
        // An unreadable file is replaced by an empty one, without a message.
        QFile::remove(path);
        // The result of the removal shows here: a file that could not be deleted fails to open
        // again and leads to the throw.
        if (settings.Open(path))
            return QString();
        break;
    default:
        // A folder, a FIFO or a device is never removed: the error says what it is.
        break;
    }
    // LastError() comes from the latest Open, which after a backup or a deletion is the second
    // attempt.
    throw Error(QStringLiteral("Cannot open the settings file \"%1\": %2")
                    .arg(QFileInfo(path).absoluteFilePath(), settings.LastError()));
}

} // namespace larkspan
