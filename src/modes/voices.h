#pragma once

#include <QStringList>

namespace larkspan {

// The sample voices of the speech page, in the order of its list: "announcer", then
// for each of the language codes de, en, es, fr, hi, it, ja, ko, pl, pt, ru, tr, zh the
// ten voices code + "_speaker_0" to code + "_speaker_9" (131 in all).
QStringList SampleVoices();

// The languages of cloned speech, in the order of their list, each with its code in
// brackets: "Arabic [ar]" ... "Turkish [tr]" (16 in all).
QStringList SpeechLanguages();

} // namespace larkspan
