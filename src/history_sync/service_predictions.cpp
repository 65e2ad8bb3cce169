/*
 * Turns the service's JSON into the values the history keeps. ParsePredictionPage reads one page
 * of the list and passes each entry to ReadListedPrediction, which builds the record to import
 * with the kind that GuessKind infers from the output. OutputJson and OutputAddresses work as a
 * pair: the first writes a prediction's output as JSON text, the second reads the web addresses
 * back out of such text. SameOrigin decides whether an address belongs to the service.
 */
#include "history_sync/service_predictions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUrl>

namespace larkspan {
namespace {

// The endings in these lists are lower case and without a dot, as AddressType returns them.
const QStringList kPictureTypes = {QStringLiteral("png"), QStringLiteral("webp"),
                                   QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("gif")};
const QStringList kSoundTypes = {QStringLiteral("wav"), QStringLiteral("mp3"),
                                 QStringLiteral("flac"), QStringLiteral("ogg")};
const QStringList kClipTypes = {QStringLiteral("mp4"), QStringLiteral("webm"),
                                QStringLiteral("mov")};

bool IsWebAddressText(const QString& text) {
    return text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

// A JSON value of any kind (Qt's document holds an object or an array only).
QJsonValue ParseValue(const QString& json) {
    // The brackets make any value a valid document: the text "a" in quotes becomes an array of one
    // string. Broken text, or text with two values such as `1,2`, does not give exactly one
    // element and comes out as null.
    const QJsonDocument document =
        QJsonDocument::fromJson(QStringLiteral("[%1]").arg(json).toUtf8());
    const QJsonArray wrapped = document.array();
    return wrapped.size() == 1 ? wrapped.first() : QJsonValue();
}

// Takes addresses from an array, from an object's values or from a single string, passing over
// anything else and stopping at kMaxOutputAddresses. Nested arrays and objects are not searched.
// The order matters, because KeepOutputFiles numbers the files by it.
QStringList AddressesOf(const QJsonValue& output) {
    QStringList found;
    auto take = [&found](const QJsonValue& value) {
        if (found.size() < kMaxOutputAddresses && value.isString() &&
            IsWebAddressText(value.toString()))
            found.append(value.toString());
    };
    if (output.isArray()) {
        for (const QJsonValue& element : output.toArray())
            take(element);
    } else if (output.isObject()) {
        for (const QJsonValue& value : output.toObject())
            take(value);
    } else {
        take(output);
    }
    return found;
}

// The pieces are joined with nothing between them: ["Hel", "lo"] gives "Hello". An output that is
// not an array gives an empty text, and an element that is not a string adds nothing.
QString JoinedStrings(const QJsonValue& output) {
    QString joined;
    for (const QJsonValue& element : output.toArray())
        joined += element.toString();
    return joined;
}

// A single web address or non-string element disqualifies the whole list, and an empty array is no
// text either.
bool IsTextList(const QJsonValue& output) {
    if (!output.isArray() || output.toArray().isEmpty())
        return false;
    for (const QJsonValue& element : output.toArray())
        if (!element.isString() || IsWebAddressText(element.toString()))
            return false;
    return true;
}

// The query is left out, and the part after the path's last dot is taken: `/a/out.PNG?x=1` gives
// "png". Without a dot the whole path comes back, which matches none of the lists.
QString AddressType(const QString& address) {
    const QString path = QUrl(address).path();
    return path.section(QLatin1Char('.'), -1).toLower();
}

// Fills in the scheme's default port, so an https address with `:443` and one without a port count
// as equal.
int EffectivePort(const QUrl& url) {
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443
                                                                                           : 80);
}

} // namespace

// The text test goes first, since a chat's output is a list of strings without addresses.
// Otherwise the first address alone decides by its ending, and an output without any address is
// "other", even a plain string.
QString GuessKind(const QJsonObject& entry) {
    const QJsonValue output = entry.value(QStringLiteral("output"));
    if (IsTextList(output))
        return QStringLiteral("chat");
    const QStringList addresses = AddressesOf(output);
    if (addresses.isEmpty())
        return QStringLiteral("other");
    const QString type = AddressType(addresses.first());
    if (kPictureTypes.contains(type)) {
        const QJsonObject input = entry.value(QStringLiteral("input")).toObject();
        // A picture made from an input picture counts as an edit; the input must be given as a
        // string under one of these two names.
        const bool edits = input.value(QStringLiteral("input_image")).isString() ||
                           input.value(QStringLiteral("image")).isString();
        return edits ? QStringLiteral("image edit") : QStringLiteral("image");
    }
    if (kSoundTypes.contains(type))
        return QStringLiteral("speech");
    if (kClipTypes.contains(type))
        return QStringLiteral("video");
    return QStringLiteral("other");
}

std::optional<ListedPrediction> ReadListedPrediction(const QJsonObject& entry) {
    const QJsonValue id = entry.value(QStringLiteral("id"));
    if (!id.isString() || id.toString().isEmpty())
        return std::nullopt;
    ListedPrediction listed;
    ImportedPrediction& prediction = listed.prediction;
    prediction.id = id.toString();
    prediction.kind = GuessKind(entry);
    const QString source = entry.value(QStringLiteral("source")).toString();
    prediction.source = source.isEmpty() ? QStringLiteral("api") : source;
    // The whole entry is kept as JSON, because HistoryWriter::InsertImported extracts the model,
    // input and prompt from it.
    prediction.json = QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact));
    if (prediction.kind == QLatin1String("chat"))
        prediction.chatAnswer = JoinedStrings(entry.value(QStringLiteral("output")));
    // The time stands before the id so that comparing positions as text orders them by time; the
    // id settles equal times.
    listed.position =
        entry.value(QStringLiteral("created_at")).toString() + QLatin1Char(' ') + prediction.id;
    return listed;
}

PredictionPage ParsePredictionPage(const QString& text) {
    PredictionPage page;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject root = document.object();
    const QJsonValue results = root.value(QStringLiteral("results"));
    // `valid` stays false here, which tells a broken answer from a valid page with no entries.
    if (!document.isObject() || !results.isArray())
        return page;
    page.valid = true;
    // A `next` that is null or missing becomes an empty text, which the importer takes as the end
    // of the list.
    page.next = root.value(QStringLiteral("next")).toString();
    page.previous = root.value(QStringLiteral("previous")).toString();
    for (const QJsonValue& entry : results.toArray()) {
        // Skipped entries count towards the limit too, so a page full of unusable ones is also cut
        // off.
        if (page.results.size() + page.skipped >= kMaxPageEntries)
            break;
        const std::optional<ListedPrediction> listed = ReadListedPrediction(entry.toObject());
        if (listed)
            page.results.append(*listed);
        else
            ++page.skipped;
    }
    return page;
}

QStringList OutputAddresses(const QString& outputJson) {
    return AddressesOf(ParseValue(outputJson));
}

QString OutputJson(const QJsonObject& prediction) {
    // Qt's document cannot hold a bare value, so the output is wrapped in an array and the two
    // brackets are cut off again: ["x"] becomes "x", quotes included. ParseValue does the reverse.
    const QJsonArray wrapped{prediction.value(QStringLiteral("output"))};
    const QByteArray text = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QString JoinedChatOutput(const QString& outputJson) {
    return JoinedStrings(ParseValue(outputJson));
}

bool SameOrigin(const QString& address, const QString& base) {
    const QUrl url(address, QUrl::StrictMode);
    const QUrl home(base, QUrl::StrictMode);
    // User information in the address is refused even when the host matches, and an address
    // without a host, such as a relative link, is refused too.
    if (!url.isValid() || !home.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    // The path plays no part: any page on the same scheme, host and port passes.
    return url.scheme().compare(home.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(home.host(), Qt::CaseInsensitive) == 0 &&
           EffectivePort(url) == EffectivePort(home);
}

} // namespace larkspan
