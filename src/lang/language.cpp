#include "lang/language.h"

#include "platform/error.h"
#include "platform/regular_file.h"
#include "platform/shipped_files.h"
#include "platform/text_decoding.h"
#include "replicate/text_tools.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <cerrno>

namespace larkspan {
namespace {

// Written once at start-up by LoadLanguage, read by every lookup afterwards.
LanguageState g_language;

char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
}

// Equal when only the case of the ASCII letters A to Z differs.
bool EqualsIgnoringAsciiCase(const QString& a, const QString& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (AsciiLower(a.at(i).unicode()) != AsciiLower(b.at(i).unicode())) {
            return false;
        }
    }
    return true;
}

// The wildcard "*lang.txt", matched the way the Windows file system does it: without
// regard to the case of the letters.
bool MatchesLanguageFilePattern(const QString& name) {
    static const QString kSuffix = QStringLiteral("lang.txt");
    return name.size() >= kSuffix.size() &&
           EqualsIgnoringAsciiCase(name.right(kSuffix.size()), kSuffix);
}

// The lines of "LanguageCodes.csv". A file that cannot be read, or is no regular file,
// gives no lines.
QStringList ReadCodeTableLines(const QString& path) {
    const RegularFileRead file = ReadRegularFile(path);
    return file.Ok() ? CodeTableLines(file.bytes) : QStringList();
}

// The lines of a language file (LanguageFileLines). Anything else is an error for the
// caller.
QStringList ReadLanguageFileLines(const QString& path) {
    const RegularFileRead file = ReadRegularFile(path);
    if (file.result == RegularFileRead::Result::CannotRead) {
        throw Error(QStringLiteral("Cannot read the language file \"%1\": %2")
                        .arg(QDir::toNativeSeparators(path), file.error));
    }
    if (!file.Ok()) {
        const QString reason =
            file.result == RegularFileRead::Result::Missing ? qt_error_string(ENOENT) : file.error;
        throw Error(QStringLiteral("Cannot open the language file \"%1\": %2")
                        .arg(QDir::toNativeSeparators(path), reason));
    }
    const std::optional<QStringList> lines = LanguageFileLines(file.bytes);
    if (!lines) {
        throw Error(QStringLiteral("The language file \"%1\" is not valid UTF-8 text.")
                        .arg(QDir::toNativeSeparators(path)));
    }
    return *lines;
}

// The entries of `folder` that match "*lang.txt" and are not folders, in the order in
// which the file system lists them; hidden and system entries count.
QStringList ListLanguageFiles(const QString& folder) {
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        if (!entry.isDir() && MatchesLanguageFilePattern(entry.fileName())) {
            names.append(entry.fileName());
        }
    }
    return names;
}

} // namespace

QString ChooseFromCodeTable(const QStringList& tableLines, const QString& userLanguageId,
                            const QStringList& languageFiles) {
    for (const QString& line : tableLines) {
        const qsizetype comma = line.indexOf(u',');
        if (comma < 0) {
            continue;
        }
        if (TrimText(line.left(comma)) != userLanguageId) {
            continue;
        }
        const QString chosen = TrimText(line.mid(comma + 1));
        for (const QString& listed : languageFiles) {
            if (EqualsIgnoringAsciiCase(listed, chosen)) {
                return listed;
            }
        }
        return {};
    }
    return {};
}

QStringList CodeTableLines(const QByteArray& bytes) {
    return SplitTextLines(DecodeDefault(bytes));
}

std::optional<QStringList> LanguageFileLines(const QByteArray& bytes) {
    const std::optional<QString> text = DecodeUtf8(bytes);
    if (!text) {
        return std::nullopt;
    }
    return SplitTextLines(*text);
}

QString TranslationIn(const QStringList& languageLines, const QString& key) {
    const QString prefix = u'{' + key + u'}';
    for (const QString& line : languageLines) {
        if (line.startsWith(prefix)) {
            const QString translation = line.mid(line.indexOf(u'}') + 1);
            return translation.isEmpty() ? key : translation;
        }
    }
    return key;
}

void LoadLanguage(const QString& fileName) {
    LoadLanguage(fileName, ShippedFilePath(QStringLiteral("Languages")), UserInterfaceLanguageId());
}

void LoadLanguage(const QString& fileName, const QString& languagesFolder,
                  const QString& userLanguageId) {
    g_language = LanguageState{};
    g_language.LanguagesFolder = languagesFolder;
    if (!QFileInfo(languagesFolder).isDir()) {
        return;
    }
    g_language.LanguageFiles = ListLanguageFiles(languagesFolder);

    QString name = fileName;
    const QString tablePath = languagesFolder + QStringLiteral("/LanguageCodes.csv");
    if (TrimText(fileName).isEmpty() && QFileInfo::exists(tablePath)) {
        const QString chosen = ChooseFromCodeTable(ReadCodeTableLines(tablePath), userLanguageId,
                                                   g_language.LanguageFiles);
        if (!chosen.isEmpty()) {
            name = chosen;
        }
    }

    // A blank name never names a file, and a name is only ever a file inside the folder.
    if (TrimText(name).isEmpty() || name.contains(u'/') || name.contains(u'\\')) {
        return;
    }
    const QString path = languagesFolder + u'/' + name;
    if (!QFileInfo(path).isFile()) {
        return;
    }
    g_language.LanguageFilePath = path;
    g_language.LanguageLines = ReadLanguageFileLines(path);
}

QString TranslateText(const QString& key) {
    if (g_language.LanguageFilePath.isEmpty()) {
        return key;
    }
    return TranslationIn(g_language.LanguageLines, key);
}

const LanguageState& CurrentLanguage() {
    return g_language;
}

} // namespace larkspan
