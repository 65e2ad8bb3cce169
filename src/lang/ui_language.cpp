#include "lang/language.h"

#include <QLocale>

#include <unicode/uloc.h>

namespace larkspan {
namespace {

constexpr std::uint16_t kEnglishUnitedStates = 1033;

std::uint16_t LanguageIdOf(const char* icuLocale) {
    // uloc_getLCID puts a sort order above the low 16 bits (for example for
    // "de_DE@collation=phonebook"); the language id is the low 16 bits.
    return std::uint16_t(uloc_getLCID(icuLocale) & 0xFFFF);
}

// A language id names a specific language and region when its sub-language bits are
// set; "de" (7) only names the language.
bool IsSpecific(std::uint16_t id) {
    return (id >> 10) != 0;
}

} // namespace

std::uint16_t WindowsLanguageId(const QString& bcp47Tag) {
    const QByteArray tag = bcp47Tag.toUtf8();
    char locale[ULOC_FULLNAME_CAPACITY] = {};
    int32_t parsed = 0;
    UErrorCode status = U_ZERO_ERROR;
    uloc_forLanguageTag(tag.constData(), locale, sizeof locale, &parsed, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || locale[0] == '\0') {
        return 0;
    }

    char language[ULOC_LANG_CAPACITY] = {};
    char script[ULOC_SCRIPT_CAPACITY] = {};
    char country[ULOC_COUNTRY_CAPACITY] = {};
    status = U_ZERO_ERROR;
    uloc_getLanguage(locale, language, sizeof language, &status);
    uloc_getScript(locale, script, sizeof script, &status);
    uloc_getCountry(locale, country, sizeof country, &status);
    if (U_FAILURE(status)) {
        return LanguageIdOf(locale);
    }

    if (country[0] != '\0') {
        const std::uint16_t id = LanguageIdOf(locale);
        if (IsSpecific(id)) {
            return id;
        }
    } else {
        // No region: take the one the language is most likely used in ("zh" → "CN").
        char likely[ULOC_FULLNAME_CAPACITY] = {};
        status = U_ZERO_ERROR;
        uloc_addLikelySubtags(locale, likely, sizeof likely, &status);
        if (U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
            uloc_getCountry(likely, country, sizeof country, &status);
        }
        if (U_FAILURE(status)) {
            country[0] = '\0';
        }
    }
    if (language[0] == '\0' || country[0] == '\0') {
        return LanguageIdOf(locale);
    }

    // Language, script and region alone, without variants or keywords; then without the
    // script, which ICU's table only knows for the languages written in several scripts
    // ("sr_Latn_RS" has an id, "de_Latn_DE" only gives that of "de").
    QByteArrayList candidates;
    if (script[0] != '\0') {
        candidates.append(QByteArray(language) + '_' + script + '_' + country);
    }
    candidates.append(QByteArray(language) + '_' + country);
    for (const QByteArray& candidate : candidates) {
        const std::uint16_t id = LanguageIdOf(candidate.constData());
        if (IsSpecific(id)) {
            return id;
        }
    }
    return LanguageIdOf(locale);
}

QString UserInterfaceLanguageId() {
    for (const QString& tag : QLocale::system().uiLanguages()) {
        if (const std::uint16_t id = WindowsLanguageId(tag)) {
            return QString::number(id);
        }
    }
    return QString::number(kEnglishUnitedStates);
}

} // namespace larkspan
