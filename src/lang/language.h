#pragma once

#include <QString>

namespace larkspan {

// Chooses and loads the interface language from the "Languages" folder beside the
// executable. An empty `fileName` chooses automatically from the user's interface
// language through "LanguageCodes.csv". Throws larkspan::Error when the chosen
// language file cannot be read (then every lookup gives its key).
void LoadLanguage(const QString& fileName);

// The loaded language's text for the English `key`, or `key` itself.
QString TranslateText(const QString& key);

} // namespace larkspan
