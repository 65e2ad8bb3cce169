/*
 * Turns a prediction's input JSON and its details record into plain text for display. InputRows
 * parses the JSON, has MemberOrder put the names back in text order and ValueText render each
 * value; InputText uses the same rendering for a single member. DetailsFacts works on its own from
 * the record, letting unknown facts drop out. Nothing here keeps state between calls.
 */
#include "history/history_details.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace larkspan {
namespace {

QString ValueText(const QJsonValue& value) {
    if (value.isString())
        return value.toString();
    if (value.isArray() || value.isObject())
        return QString::fromUtf8(
            value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // A number, true, false or null: its JSON text.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // A JSON document holds only an array or object at its top, so the value was wrapped in an
    // array and the brackets come off here: 42 becomes "[42]", then "42".
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// The members of an object in the order of its text (QJsonObject sorts them by name).
QStringList MemberOrder(const QString& json, const QJsonObject& object) {
    QList<QPair<qsizetype, QString>> found;
    // The search needs the quote and colon right after the name, as compact JSON has them. For
    // {"b":1,"a":2}, keys() gives a, b with places 7 and 1, and the sort yields b, a.
    for (const QString& name : object.keys())
        found << qMakePair(json.indexOf(QLatin1Char('"') + name + QStringLiteral("\":")), name);
    std::sort(found.begin(), found.end());
    QStringList names;
    for (const auto& [place, name] : found)
        names << name;
    return names;
}

} // namespace

QList<QPair<QString, QString>> InputRows(const QString& inputJson) {
    const QJsonDocument document = QJsonDocument::fromJson(inputJson.toUtf8());
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    QList<QPair<QString, QString>> rows;
    for (const QString& name : MemberOrder(inputJson, object))
        rows << qMakePair(name, ValueText(object.value(name)));
    return rows;
}

QString InputText(const QString& inputJson, const QString& name) {
    // Text that does not parse gives an empty object, so the value is undefined and the result
    // empty. A null member is empty here too, while InputRows shows it as "null".
    const QJsonValue value = QJsonDocument::fromJson(inputJson.toUtf8()).object().value(name);
    return value.isUndefined() || value.isNull() ? QString() : ValueText(value);
}

QString DetailsFacts(const HistoryDetails& details, const QString& modelText) {
    QStringList lines;
    const auto add = [&lines](const QString& name, const QString& value) {
        if (!value.isEmpty())
            lines << name + QStringLiteral(": ") + value;
    };
    add(QStringLiteral("Model"), modelText.isEmpty() ? details.entry.model : modelText);
    add(QStringLiteral("Status"), details.notFollowed && !details.entry.status.isEmpty()
                                      ? details.entry.status + QStringLiteral(" (not followed)")
                                      : details.entry.status);
    add(QStringLiteral("Error"), details.error);
    add(QStringLiteral("Source"), details.source);
    add(QStringLiteral("Created"), EntryTime(details.entry.createdAt));
    add(QStringLiteral("Started"), EntryTime(details.startedAt));
    add(QStringLiteral("Completed"), EntryTime(details.completedAt));
    // Tested for null, not for zero: a known 0 still shows as "0 s". Six significant digits turn
    // 12.3456789 into "12.3457 s".
    if (!details.predictTime.isNull())
        add(QStringLiteral("Predict time"),
            QString::number(details.predictTime.toDouble(), 'g', 6) + QStringLiteral(" s"));
    // One known count is enough for the line; the other then leaves its place blank.
    if (!details.inputTokenCount.isNull() || !details.outputTokenCount.isNull())
        add(QStringLiteral("Tokens"), QStringLiteral("%1 in, %2 out")
                                          .arg(details.inputTokenCount.toString(),
                                               details.outputTokenCount.toString()));
    return lines.join(QLatin1Char('\n'));
}

} // namespace larkspan
