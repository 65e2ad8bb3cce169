#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Requests to the maker's web service (update check and feedback) and the small
// pieces of text they are made of. No widgets here.
namespace larkspan {

class HttpTransport;

// Time-outs of the two callers, in milliseconds.
constexpr int kUpdateCheckTimeoutMs = 10000;
constexpr int kFeedbackTimeoutMs = 3000;

// Paths on the maker's host.
inline constexpr char kCheckPath[] = "/php/check2.php";
inline constexpr char kFeedbackPath[] = "/php/feedback.php";

// Whether MakerPost may retry over plain HTTP when HTTPS fails, as built
// (CMake option MAKER_PLAIN_HTTP_FALLBACK, off by default). The plain attempt would
// carry the machine identifier and a user's e-mail address in clear, and whoever
// blocks HTTPS could answer it with any download address.
bool MakerPlainHttpFallbackDefault();

// The fields ("name=value", the name being everything before the first "=") as an
// application/x-www-form-urlencoded body: UTF-8, every byte but the unreserved
// characters (A-Z a-z 0-9 - . _ ~) percent-encoded, fields joined by "&" in order.
QByteArray FormEncode(const QStringList& fields);

// One form post over its own HTTP client: POST to `address` (HTTPS when it begins
// with "https://", in any case; plain HTTP otherwise), no redirects followed. The
// HTTP status is not examined: any answer is the answer. The whole attempt lasts at
// most twice `timeoutMs` (connect plus response). Returns the body decoded by the
// charset the response declares (UTF-8 when it declares none). Throws
// larkspan::Error with the transport's message when no answer arrived.
QString PostForm(const QString& address, const QStringList& fields, int timeoutMs);
// The same, sent through `transport` instead of a transport of its own (the feedback
// window sends through the main window's, which keeps the window responsive).
QString PostForm(const QString& address, const QStringList& fields, int timeoutMs,
                 HttpTransport& transport);

struct MakerPostResult {
    std::optional<QString> answer;       // the answer, when an attempt succeeded
    std::optional<QString> httpsFailure; // the failed HTTPS attempt's message
    std::optional<QString> httpFailure;  // the failed plain-HTTP attempt's message
    bool plainHttpAnswered = false;      // the answer came over plain HTTP
};

// Posts `fields` to "https://" + MakerHost() + `path`; when that fails and
// `allowPlainHttp` is set, once more to "http://" + MakerHost() + `path`. Never throws.
MakerPostResult MakerPost(const QString& path, const QStringList& fields, int timeoutMs,
                          bool allowPlainHttp = MakerPlainHttpFallbackDefault());
// The same, every attempt sent through `transport`. Only larkspan::Error counts as a
// failed attempt; anything else the transport throws reaches the caller.
MakerPostResult MakerPost(const QString& path, const QStringList& fields, int timeoutMs,
                          HttpTransport& transport,
                          bool allowPlainHttp = MakerPlainHttpFallbackDefault());

// The machine's identifier for the update check, or empty text when there is none.
// On Linux this is an application-specific identifier derived from /etc/machine-id
// (HMAC-SHA256 keyed with the machine id over a fixed application id, shaped as a
// version-4 GUID), so the machine id itself never leaves the machine. A file that
// cannot be opened gives empty text; one that cannot be read or is malformed throws
// larkspan::Error.
QString ReadMachineId();
QString ReadMachineId(const QString& machineIdPath); // Linux form, for tests
// The derivation alone: `machineId` is the 16 raw bytes of the machine id.
QString AppSpecificMachineId(const QByteArray& machineId);

// The user's default locale as language-region ("en-US"); "xx" when it cannot be
// named (the C locale, for instance).
QString ReadLocaleCode();

// One line describing the operating system, e.g.
// "Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)".
QString OsDescription();
QString FormatOsDescription(const QString& name, int major, int minor, int build, int servicePack,
                            bool x86_64);
// The PRETTY_NAME of an os-release file's text, unquoted; empty when absent.
QString OsReleasePrettyName(const QByteArray& osRelease);

// The text between "<tag>" and "</tag>" when `line` is exactly that (compared
// case-sensitively, nothing before or after), else empty text.
QString TagValue(const QString& line, const QString& tag);

// What the update check's answer says. Its lines (SplitTextLines): "<version>v</version>",
// "<url>address</url>", a third line, "<result>0</result>" or 1, a fifth line and,
// optionally, "<important>notice</important>".
struct CheckAnswer {
    bool refused = false; // the answer begins with "ERROR"
    bool valid = false;   // not refused, and the fourth line's result is 0 or 1
    QString version;      // the first line's <version>; empty when it has none
    QString url;          // the second line's <url>
    QString notice;       // the sixth line's <important>, as it stands
};
CheckAnswer ReadCheckAnswer(const QString& answer);

// The stored form of the download address, and back. UnscrambleText of anything
// that is not scrambled text (a pair that is not hexadecimal) gives empty text.
QString ScrambleText(const QString& text);
QString UnscrambleText(const QString& text);

} // namespace larkspan
