#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace larkspan {

// Chooses and loads the interface language from the program's "Languages" folder
// (beside the executable, or in the installed data folder: see ShippedFilePath). An
// empty `fileName` chooses automatically from the user's interface language through
// "LanguageCodes.csv". Throws larkspan::Error when the chosen language file cannot be
// read (then every lookup gives its key).
void LoadLanguage(const QString& fileName);

// The same with the folder and the user's interface language identifier (decimal
// text of a Windows LANGID) given by the caller instead of taken from the system.
// `userLanguageId` is only consulted for the automatic choice.
void LoadLanguage(const QString& fileName, const QString& languagesFolder,
                  const QString& userLanguageId);

// The loaded language's text for the English `key`, or `key` itself.
QString TranslateText(const QString& key);

// The file formats, over bytes already read:
// "LanguageCodes.csv": a byte-order mark selects UTF-8 or UTF-16 (either byte order),
// otherwise the system's code page applies, keeping every byte (DecodeDefault).
QStringList CodeTableLines(const QByteArray& bytes);
// The file name that the code table's lines give for `userLanguageId` (the first line
// "id,name" whose trimmed id is it), exactly as `languageFiles` lists it (the letters
// A to Z compared without case); empty when there is none.
QString ChooseFromCodeTable(const QStringList& tableLines, const QString& userLanguageId,
                            const QStringList& languageFiles);
// A language file is UTF-8 text (a byte-order mark at its start is skipped); nothing
// when it is not.
std::optional<QStringList> LanguageFileLines(const QByteArray& bytes);
// The text for `key` in a language file's lines: the rest of the first line that
// begins with "{key}", or `key` itself when there is none or the rest is empty.
QString TranslationIn(const QStringList& languageLines, const QString& key);

// The process-wide language state that LoadLanguage writes and TranslateText reads.
struct LanguageState {
    QString LanguagesFolder;   // the "Languages" folder (ShippedFilePath), no trailing separator
    QStringList LanguageFiles; // "*lang.txt" entries that are not folders, in listing order
    QString LanguageFilePath;  // full path of the loaded file; empty: no language loaded
    QStringList LanguageLines; // the loaded file's lines, in file order
};
const LanguageState& CurrentLanguage();

// The Windows language identifier (16-bit LANGID) of a BCP-47 tag such as "de-DE",
// through ICU. A tag without a region takes the region the language is most likely
// spoken in ("de" gives 1031, as for "de-DE"), since a user's interface language is
// always a specific one. 0 when ICU knows no identifier for the tag.
std::uint16_t WindowsLanguageId(const QString& bcp47Tag);

// The user's interface language identifier in decimal: the Windows language id of
// the first of the system's interface languages that has one; "1033" (English,
// United States) for the C / POSIX locale or when none of them has one.
QString UserInterfaceLanguageId();

} // namespace larkspan
