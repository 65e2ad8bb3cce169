#include "feedback/feedback_text.h"

#include <QRegularExpression>

namespace larkspan {

QString ChoiceLabel(const QString& englishText, const QString& caption) {
    if (caption == englishText)
        return englishText;
    return englishText + QStringLiteral(" (") + caption + QLatin1Char(')');
}

QString FeedbackText(const QString& choiceLabel, const QString& body) {
    if (choiceLabel.isEmpty())
        return body;
    return choiceLabel + QLatin1Char('\r') + body;
}

bool IsValidEmailAddress(const QString& address) {
    // Perl-compatible syntax. Without the Unicode option the letter ranges are ASCII
    // only. "$" would also match before a final line feed; a trimmed address never
    // ends with one, and the whole-text check below holds either way.
    static const QRegularExpression pattern(
        QStringLiteral("^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$"));
    const QRegularExpressionMatch match = pattern.match(address);
    return match.hasMatch() && match.capturedLength() == address.size();
}

QStringList FeedbackFields(const FeedbackInfo& info, const QString& feedbackText,
                           const QString& email) {
    QStringList fields{QStringLiteral("cmd=feedback"), QStringLiteral("appname=") + info.appTitle,
                       QStringLiteral("version=") + info.appVersion,
                       QStringLiteral("feedback=") + feedbackText};
    if (!email.isEmpty())
        fields.append(QStringLiteral("email=") + email);
    return fields;
}

} // namespace larkspan
