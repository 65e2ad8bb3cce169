#pragma once

#include <QString>
#include <QStringList>

// What the feedback window sends, made from what the user entered. No widgets here.
namespace larkspan {

// What the feedback window needs of the program's identity.
struct FeedbackInfo {
    QString productName; // ProductName: the window's caption begins with it
    QString appTitle;    // AppTitle, CompanyName + " - " + ProductName: field "appname"
    QString appVersion;  // AppVersion, "major.minor": field "version"
};

// The English words of the two choices, which the service always receives.
inline constexpr char kLikeText[] = "I like it!";
inline constexpr char kDislikeText[] = "I dislike it!";

// The most characters the feedback text box holds, line breaks counted as CR LF.
constexpr int kFeedbackTextMaxChars = 10000;
// The most characters of the e-mail field.
constexpr int kEmailMaxChars = 100;

// The label of a choice: the English words, followed by " (" + the panel's caption +
// ")" when the caption (the words in the user's language) differs from them.
QString ChoiceLabel(const QString& englishText, const QString& caption);

// The text field "feedback": the label of the chosen choice and a single CR before the
// body, or the body alone when no choice is made (an empty `choiceLabel`).
QString FeedbackText(const QString& choiceLabel, const QString& body);

// Whether `address` (already trimmed) is an e-mail address the window accepts: the whole
// text matches ^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$ (ASCII only).
bool IsValidEmailAddress(const QString& address);

// The request fields, in the order sent: cmd, appname, version, feedback and, when
// `email` is not empty, email.
QStringList FeedbackFields(const FeedbackInfo& info, const QString& feedbackText,
                           const QString& email);

} // namespace larkspan
