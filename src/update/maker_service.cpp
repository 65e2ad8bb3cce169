/*
 * Sends form posts to the maker's host, collects the facts about machine, locale and system that
 * go into them, takes the answer apart and converts the download address to and from its stored
 * form. MakerPost builds on PostForm, which encodes the fields with FormEncode and turns a failed
 * exchange into an Error; MakerPost catches that to decide on the next attempt. ScrambleText and
 * UnscrambleText walk the same key sequence, so they have to change together.
 */
#include "update/maker_service.h"

#include "platform/build_settings.h"
#include "platform/error.h"
#include "platform/text_decoding.h"
#include "replicate/curl_transport.h"
#include "replicate/prediction_client.h"
#include "replicate/text_tools.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

#ifdef Q_OS_WIN
#include <QOperatingSystemVersion>
#include <QSettings>
#endif

#include <cstdint>
#include <memory>

namespace larkspan {
namespace {

// The scrambling constants of "CurrentURL". Changing them makes every stored
// download address unreadable (it then reads as another text).
constexpr std::uint16_t kScrambleSeed = 0xC35A;
constexpr std::uint16_t kScrambleMultiplier = 0x7E45;
constexpr std::uint16_t kScrambleAddend = 0x2B19;

// Our application id for the machine identifier: fixed for good, since changing it
// changes the identifier every machine reports.
constexpr unsigned char kMachineAppId[16] = {0x6c, 0x61, 0x72, 0x6b, 0x9e, 0x31, 0x4f, 0x0b,
                                             0xa2, 0x57, 0x1d, 0xc4, 0x83, 0x5e, 0x70, 0x19};

// The next key depends on the stored byte, not the plain one, so both directions compute the same
// sequence. The arithmetic runs in int and reaches at most 65790 * 32325 + 11033 = 2126672783,
// which still fits 32 bits; a larger multiplier could overflow. The cast keeps the low 16 bits.
std::uint16_t NextKey(std::uint16_t key, unsigned char stored) {
    return static_cast<std::uint16_t>((key + stored) * kScrambleMultiplier + kScrambleAddend);
}

int HexDigit(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    return -1;
}

} // namespace

// The macro is tested in this source file alone, so its build setting decides for all callers,
// whatever their own files are compiled with.
bool MakerPlainHttpFallbackDefault() {
#ifdef LARKSPAN_MAKER_PLAIN_HTTP_FALLBACK
    return true;
#else
    return false;
#endif
}

// Only the first "=" separates, so "appname=A & B=C" becomes "appname=A%20%26%20B%3DC". A field
// without "=" is sent as a name with an empty value: "flag" becomes "flag=".
QByteArray FormEncode(const QStringList& fields) {
    QByteArray body;
    for (const QString& field : fields) {
        const qsizetype eq = field.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? field : field.left(eq);
        const QString value = eq < 0 ? QString() : field.mid(eq + 1);
        if (!body.isEmpty())
            body += '&';
        // toPercentEncoding leaves exactly the unreserved characters alone.
        body += name.toUtf8().toPercentEncoding();
        body += '=';
        body += value.toUtf8().toPercentEncoding();
    }
    return body;
}

QString PostForm(const QString& address, const QStringList& fields, int timeoutMs,
                 HttpTransport& transport) {
    HttpRequest request;
    request.method = "POST";
    request.url = address;
    if (address.toLower().startsWith(QLatin1String("https://")))
        request.headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
    request.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    request.body = FormEncode(fields);
    // With the update check's 10000 ms, connecting and waiting for the response get 10 seconds
    // each and the whole exchange 20.
    request.connectTimeoutMs = timeoutMs;
    request.responseTimeoutMs = timeoutMs;
    request.maxRedirects = 0;
    request.httpOnly = true;

    // The transport's time-outs count connecting and silence only; a service that
    // keeps sending a byte now and then is bounded by the whole-exchange limit.
    request.totalTimeoutMs = 2 * timeoutMs;
    // An exchange that did not complete has to become an Error, the one type MakerPost treats as a
    // failed attempt.
    const HttpResponse response = transport.Send(request);
    if (!response.completed)
        throw Error(response.errorMessage);
    return DecodeResponseBody(response);
}

QString PostForm(const QString& address, const QStringList& fields, int timeoutMs) {
    CurlTransport transport;
    return PostForm(address, fields, timeoutMs, transport);
}

// The filled members tell the course of events: the answer alone means HTTPS worked; an answer
// with httpsFailure and plainHttpAnswered means the second attempt worked; both failure texts and
// no answer mean that neither did. With the fallback off, a failure leaves just httpsFailure.
MakerPostResult MakerPost(const QString& path, const QStringList& fields, int timeoutMs,
                          HttpTransport& transport, bool allowPlainHttp) {
    MakerPostResult result;
    try {
        result.answer =
            PostForm(QStringLiteral("https://") + MakerHost() + path, fields, timeoutMs, transport);
        return result;
    } catch (const Error& e) {
        result.httpsFailure = e.Message();
    }
    if (!allowPlainHttp)
        return result;
    try {
        result.answer =
            PostForm(QStringLiteral("http://") + MakerHost() + path, fields, timeoutMs, transport);
        result.plainHttpAnswered = true;
    } catch (const Error& e) {
        result.httpFailure = e.Message();
    }
    return result;
}

MakerPostResult MakerPost(const QString& path, const QStringList& fields, int timeoutMs,
                          bool allowPlainHttp) {
    // Each attempt gets a fresh transport, as PostForm alone would make.
    struct FreshCurlTransport : HttpTransport {
        HttpResponse Send(const HttpRequest& request) override {
            CurlTransport transport;
            return transport.Send(request);
        }
    } transport;
    return MakerPost(path, fields, timeoutMs, transport, allowPlainHttp);
}

QString AppSpecificMachineId(const QByteArray& machineId) {
    // Qt's hash() takes the message first and the key second: the application id is the message,
    // the machine id the key. Swapping them would change every identifier. The 32-byte digest is
    // cut to the 16 bytes of a GUID.
    QByteArray id =
        QMessageAuthenticationCode::hash(
            QByteArray(reinterpret_cast<const char*>(kMachineAppId), sizeof kMachineAppId),
            machineId, QCryptographicHash::Sha256)
            .left(16);
    // A random-based (version 4, RFC 4122 variant) GUID, as systemd shapes its
    // application-specific ids.
    id[6] = static_cast<char>((id[6] & 0x0F) | 0x40);
    // The masks keep the remaining bits of the digest: a byte of 0xFF becomes 0x4F at index 6 and
    // 0xBF at index 8.
    id[8] = static_cast<char>((id[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(id).toString(QUuid::WithoutBraces).toLower();
}

QString ReadMachineId(const QString& machineIdPath) {
    QFile file(machineIdPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // 64 bytes hold the 32 digits and a line break with room to spare, so a longer run of digits
    // is still seen as too long and fails the pattern below.
    const QByteArray text = file.read(64);
    // A failed read also yields few or no bytes, so the error has to be asked for before the
    // emptiness test, which would take it for a machine without an id.
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read %1: %2").arg(machineIdPath, file.errorString()));
    const QByteArray hex = text.trimmed();
    // An image that has not booted yet holds an empty file or "uninitialized": the
    // machine has no id, just as when the file is missing.
    if (hex.isEmpty() || hex == "uninitialized")
        return QString();
    static const QRegularExpression shape(QStringLiteral("^[0-9a-fA-F]{32}$"));
    if (!shape.match(QString::fromLatin1(hex)).hasMatch())
        throw Error(QStringLiteral("%1 does not hold a machine id").arg(machineIdPath));
    // fromHex skips characters that are not hexadecimal; the pattern has to come first to
    // guarantee exactly 16 bytes.
    return AppSpecificMachineId(QByteArray::fromHex(hex));
}

QString ReadMachineId() {
#ifdef Q_OS_WIN
    // Read without write access, in the registry's 64-bit view.
    QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography"),
                  QSettings::Registry64Format);
    if (key.status() != QSettings::NoError)
        return QString();
    // The value is returned as it stands, without the derivation used on the other branch. A
    // missing value converts to empty text, which means no id.
    return key.value(QStringLiteral("MachineGuid")).toString();
#else
    return ReadMachineId(QStringLiteral("/etc/machine-id"));
#endif
}

QString ReadLocaleCode() {
    const QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return QStringLiteral("xx");
    // name() is "language_TERRITORY" ("en_US"), or the language alone when the
    // territory is unknown.
    const QString name = locale.name();
    if (name.isEmpty() || name == QLatin1String("C"))
        return QStringLiteral("xx");
    return QString(name).replace(QLatin1Char('_'), QLatin1Char('-'));
}

QString FormatOsDescription(const QString& name, int major, int minor, int build, int servicePack,
                            bool x86_64) {
    QString text = name;
    if (servicePack > 0)
        text += QStringLiteral(" Service Pack ") + QString::number(servicePack);
    // The name is joined outside this template, so a "%1" inside it cannot be mistaken for a place
    // marker.
    text += QStringLiteral(" (Version %1.%2, Build %3, %4)")
                .arg(major)
                .arg(minor)
                .arg(build)
                .arg(x86_64 ? QStringLiteral("64-bit Edition") : QStringLiteral("32-bit Edition"));
    return text;
}

QString OsReleasePrettyName(const QByteArray& osRelease) {
    for (const QByteArray& rawLine : osRelease.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith("PRETTY_NAME="))
            continue;
        QByteArray value = line.mid(int(sizeof("PRETTY_NAME=") - 1));
        // The size test keeps a lone quotation mark from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // Shell-style escapes inside double quotes: \" \\ \$ \`.
        QByteArray unescaped;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            unescaped += value[i];
        }
        // Decoding waits until the loop is done, because the loop works on bytes and one UTF-8
        // character can span several.
        return Utf8Content(unescaped);
    }
    return QString();
}

QString OsDescription() {
    const bool x86_64 = QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64");
#ifdef Q_OS_WIN
    const QOperatingSystemVersion v = QOperatingSystemVersion::current();
    // The section call keeps what precedes " Version", so "Windows 11 Version 23H2" gives "Windows
    // 11".
    return FormatOsDescription(
        QSysInfo::prettyProductName().section(QLatin1String(" Version"), 0, 0), v.majorVersion(),
        v.minorVersion(), v.microVersion(), 0, x86_64);
#else
    QString name;
    // The second path is tried when the first cannot be opened and also when it gives no name.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            name = OsReleasePrettyName(file.readAll());
            if (!name.isEmpty())
                break;
        }
    }
    if (name.isEmpty())
        name = QSysInfo::kernelType() == QLatin1String("linux") ? QStringLiteral("Linux")
                                                                : QSysInfo::kernelType();
    // The kernel's release ("6.1.0-18-amd64"): major, minor and patch level.
    static const QRegularExpression release(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    // Parts that are absent capture empty text, which toInt turns into 0: "6.1" gives 6, 1 and 0.
    const QRegularExpressionMatch m = release.match(QSysInfo::kernelVersion());
    return FormatOsDescription(name, m.captured(1).toInt(), m.captured(2).toInt(),
                               m.captured(3).toInt(), 0, x86_64);
#endif
}

// For "<version>2.5</version>" the tags take 9 and 10 of the 22 characters, leaving mid(9, 3),
// "2.5". The length test keeps that count from going negative, which mid could read as "to the
// end". An empty element and a line that does not match both give empty text.
QString TagValue(const QString& line, const QString& tag) {
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const QString close = QStringLiteral("</") + tag + QLatin1Char('>');
    if (line.isEmpty() || line.size() < open.size() + close.size() || !line.startsWith(open) ||
        !line.endsWith(close))
        return QString();
    return line.mid(open.size(), line.size() - open.size() - close.size());
}

CheckAnswer ReadCheckAnswer(const QString& answer) {
    CheckAnswer read;
    const QStringList lines = SplitTextLines(answer);
    read.refused = answer.startsWith(QLatin1String("ERROR"));
    // A short answer gives an empty result here and so is not valid. The other fields are filled
    // whatever the verdict, so callers have to look at refused and valid first.
    const QString result =
        lines.size() >= 4 ? TagValue(lines[3], QStringLiteral("result")) : QString();
    read.valid = !read.refused && (result == QLatin1String("0") || result == QLatin1String("1"));
    if (lines.size() >= 1)
        read.version = TagValue(lines[0], QStringLiteral("version"));
    if (lines.size() >= 2)
        read.url = TagValue(lines[1], QStringLiteral("url"));
    if (lines.size() >= 6)
        read.notice = TagValue(lines[5], QStringLiteral("important"));
    return read;
}

// The high byte of the key masks each byte. For "ht", 0x68 ^ 0xC3 gives 0xAB, the next key is
// 0x7672, and 0x74 ^ 0x76 gives 0x02, so "AB02" is stored. The key starts from the seed on each
// call, so equal texts have equal stored forms.
QString ScrambleText(const QString& text) {
    const QByteArray plain = text.toUtf8();
    QByteArray stored(plain.size(), Qt::Uninitialized);
    std::uint16_t key = kScrambleSeed;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const auto byte =
            static_cast<unsigned char>(static_cast<unsigned char>(plain[i]) ^ (key >> 8));
        stored[i] = static_cast<char>(byte);
        key = NextKey(key, byte);
    }
    return QString::fromLatin1(stored.toHex().toUpper());
}

QString UnscrambleText(const QString& text) {
    // Hex digits of either case; no other character reads as one (QString::toUpper
    // would turn some letters into "FF" and the like).
    QByteArray plain;
    std::uint16_t key = kScrambleSeed;
    // Digits are taken in pairs; a single digit left at the end is ignored, while one bad pair
    // discards the whole text.
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return QString();
        const int value = high * 16 + low;
        const auto stored = static_cast<unsigned char>(value);
        plain += static_cast<char>(stored ^ (key >> 8));
        // The key advances with the byte as read, not the plain one just recovered; otherwise
        // every byte after the first would come out wrong.
        key = NextKey(key, stored);
    }
    return Utf8Content(plain);
}

} // namespace larkspan
