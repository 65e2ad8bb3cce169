/*
 * Builds two fixed lists, afresh on each call and independent of each other.
 */
#include "modes/voices.h"

namespace larkspan {

QStringList SampleVoices() {
    QStringList voices{QStringLiteral("announcer")};
    const char* const codes[] = {"de", "en", "es", "fr", "hi", "it", "ja",
                                 "ko", "pl", "pt", "ru", "tr", "zh"};
    // The codes form the outer loop, so a language's voices stay together: de_speaker_9 is
    // followed by en_speaker_0.
    for (const char* code : codes)
        for (int n = 0; n <= 9; ++n)
            voices << QStringLiteral("%1_speaker_%2").arg(QLatin1String(code)).arg(n);
    return voices;
}

// These codes do not match those of SampleVoices: Chinese is zh-cn here and zh there, ar, cs, hu
// and nl occur only here, and hi only there.
QStringList SpeechLanguages() {
    return {QStringLiteral("Arabic [ar]"),     QStringLiteral("Chinese [zh-cn]"),
            QStringLiteral("Czech [cs]"),      QStringLiteral("Dutch [nl]"),
            QStringLiteral("English [en]"),    QStringLiteral("French [fr]"),
            QStringLiteral("German [de]"),     QStringLiteral("Hungarian [hu]"),
            QStringLiteral("Italian [it]"),    QStringLiteral("Japanese [ja]"),
            QStringLiteral("Korean [ko]"),     QStringLiteral("Polish [pl]"),
            QStringLiteral("Portuguese [pt]"), QStringLiteral("Russian [ru]"),
            QStringLiteral("Spanish [es]"),    QStringLiteral("Turkish [tr]")};
}

} // namespace larkspan
