/*
 * Converts between the values held by a model's form and the JSON input of a prediction, in both
 * directions. InputJson walks the fields and turns each set value into JSON text through
 * FieldJson; ValuesFromInputJson parses an object, starts from the defaults and overwrites them
 * with what ValueOfNode reads. Values and fields are paired by position, so a FormValues must
 * follow the order of form.fields. Both functions return a result even on a fault, so a caller has
 * to look at `problem` first. PredictionBody and PredictionAddress each branch on an empty version
 * id and must be given the same one.
 */
#include "catalog/form_input.h"

#include "catalog/decimal_text.h"
#include "catalog/json_tree.h"
#include "replicate/text_tools.h"

#include <QUrl>

namespace larkspan {

namespace {

QString Quoted(const QString& text) {
    return QLatin1Char('"') + JsonEscape(text) + QLatin1Char('"');
}

bool IsList(const FormField& field) {
    return field.kind == FieldKind::TextList || field.kind == FieldKind::FileList;
}

// Blanks count as a value in a Text field but not in the other single-value kinds, which are
// trimmed first. A list is unset only when it has no items at all: a list of blank lines is set,
// and ListJson turns it into [].
bool IsUnset(const FormField& field, const FieldValue& value) {
    if (IsList(field))
        return value.items.isEmpty();
    if (field.kind == FieldKind::Text)
        return value.text.isEmpty();
    return value.text.trimmed().isEmpty();
}

QString NamedProblem(const FormField& field, const QString& what) {
    return QStringLiteral("\"%1\" %2").arg(field.Label(), what);
}

// A number's JSON text, checked against the field's bounds.
QString NumberJson(const FormField& field, const QString& typed, QString& problem) {
    const bool whole = field.kind == FieldKind::WholeNumber;
    const QString text = NumberTextForJson(typed, whole);
    // An empty result from NumberTextForJson is taken as "not a number". A whole number must also
    // pass the same box check that ValueOfNode applies when reading JSON back.
    if (text.isEmpty() || (whole && !FitsInWholeNumberBox(text))) {
        problem = NamedProblem(field, whole ? QStringLiteral("must be a whole number.")
                                            : QStringLiteral("must be a number."));
        return {};
    }
    // The bounds are kept as texts, and an empty one means no bound. Both ends are inclusive: with
    // a minimum of 1, typing 1 compares as equal and passes.
    if (!field.minimum.isEmpty() && CompareNumberTexts(text, field.minimum) < 0) {
        problem = NamedProblem(field, QStringLiteral("must be at least %1.").arg(field.minimum));
        return {};
    }
    if (!field.maximum.isEmpty() && CompareNumberTexts(text, field.maximum) > 0) {
        problem = NamedProblem(field, QStringLiteral("must be at most %1.").arg(field.maximum));
        return {};
    }
    return text;
}

QString ListJson(const QStringList& items) {
    QString json = QStringLiteral("[");
    for (const QString& item : items) {
        // Blank lines are dropped, but an item that is kept is quoted as typed, with its outer
        // spaces.
        if (item.trimmed().isEmpty())
            continue;
        // A length above 1 means an item already follows the bracket. Testing the position in the
        // list instead would put a stray comma first when the first line is blank: " ", "a", "b"
        // has to give ["a","b"].
        if (json.size() > 1)
            json += QLatin1Char(',');
        json += Quoted(item);
    }
    return json + QLatin1Char(']');
}

// The value as JSON; empty (and `problem` set) when it is no valid value of the field.
QString FieldJson(const FormField& field, const FieldValue& value, QString& problem) {
    switch (field.kind) {
    case FieldKind::Text:
        return Quoted(value.text);
    case FieldKind::File:
        return Quoted(value.text.trimmed());
    case FieldKind::WholeNumber:
    case FieldKind::Number:
        return NumberJson(field, value.text, problem);
    case FieldKind::Boolean:
        // Every text other than exactly "true" becomes false. InputJson filters out an unset
        // boolean before it gets here, so an untouched field is not sent as false.
        return value.text == u"true" ? QStringLiteral("true") : QStringLiteral("false");
    case FieldKind::Choice: {
        // `choices` and `choiceJson` run in parallel: the position of the shown text picks the
        // JSON to send, which keeps the choice's own type. A choice shown as 2 can thus go out as
        // the number 2 and not as "2". Both lists need the same length and order.
        const qsizetype index = field.choices.indexOf(value.text);
        if (index < 0)
            problem = NamedProblem(field, QStringLiteral("has no choice \"%1\".").arg(value.text));
        return index < 0 ? QString() : field.choiceJson[index];
    }
    case FieldKind::TextList:
    case FieldKind::FileList:
        return ListJson(value.items);
    case FieldKind::Json: {
        JsonTree tree;
        if (tree.Parse(value.text.toUtf8()) != JsonTree::ParseResult::Read) {
            problem = NamedProblem(field, QStringLiteral("is not valid JSON."));
            return {};
        }
        // Writing the parsed tree back drops the whitespace between tokens and keeps each number's
        // digits: { "a" : 1.0 } becomes {"a":1.0}.
        return tree.Write(JsonTree::kRoot);
    }
    }
    return {};
}

// A node that is no array gives an empty list with `fits` false. An element that is no string also
// turns `fits` false, but the loop goes on, so the list may then hold the text of numbers or
// blanks for containers.
QStringList StringItems(const JsonTree& tree, int array, bool& fits) {
    QStringList items;
    fits = tree.IsArray(array);
    for (int item = fits ? tree.FirstChild(array) : JsonTree::kNone; item != JsonTree::kNone;
         item = tree.NextSibling(item)) {
        fits = fits && tree.IsString(item);
        items.append(tree.Text(item));
    }
    return items;
}

// A JSON value as the field's control holds it; `fits` false when it is of the wrong type.
FieldValue ValueOfNode(const FormField& field, const JsonTree& tree, int node, bool& fits) {
    FieldValue value;
    switch (field.kind) {
    case FieldKind::Text:
    case FieldKind::File:
        fits = tree.IsString(node);
        break;
    case FieldKind::WholeNumber:
        fits = tree.IsNumber(node) && FitsInWholeNumberBox(tree.TextView(node));
        break;
    case FieldKind::Number:
        fits = tree.IsNumber(node);
        break;
    case FieldKind::Boolean:
        fits = tree.IsBoolean(node);
        break;
    case FieldKind::Choice: {
        // A choice is recognised by its compact JSON text, so 1, 1.0 and "1" are three different
        // values here.
        const qsizetype index = field.choiceJson.indexOf(tree.Write(node));
        fits = index >= 0;
        value.text = fits ? field.choices[index] : QString();
        return value;
    }
    case FieldKind::TextList:
    case FieldKind::FileList:
        value.items = StringItems(tree, node, fits);
        return value;
    case FieldKind::Json:
        fits = true;
        value.text = tree.Write(node);
        return value;
    }
    // The text is filled in even when `fits` is false; it is up to the caller to refuse it.
    value.text = tree.Text(node);
    return value;
}

} // namespace

FieldValue DefaultValue(const FormField& field) {
    FieldValue value;
    // Without a default, a boolean is as unset as any other field: neither true nor false.
    if (!field.HasDefault())
        return value;
    JsonTree tree;
    // A default that does not parse leaves the field unset.
    if (tree.Parse(field.defaultJson.toUtf8()) != JsonTree::ParseResult::Read)
        return value;
    // `fits` is not looked at here, so a default of another scalar type still shows: 5 on a Text
    // field appears as "5".
    bool fits = false;
    return ValueOfNode(field, tree, JsonTree::kRoot, fits);
}

FormValues DefaultValues(const ModelForm& form) {
    FormValues values;
    for (const FormField& field : form.fields)
        values.append(DefaultValue(field));
    return values;
}

QString InputJson(const ModelForm& form, const FormValues& values, QString& problem) {
    problem.clear();
    QString json = QStringLiteral("{");
    for (qsizetype i = 0; i < form.fields.size(); ++i) {
        const FormField& field = form.fields[i];
        // A list shorter than the fields is allowed; the fields beyond its end count as unset.
        const FieldValue value = i < values.size() ? values[i] : FieldValue();
        QString fault;
        if (IsUnset(field, value)) {
            if (field.required)
                fault = NamedProblem(field, QStringLiteral("is required."));
        } else {
            const QString member = FieldJson(field, value, fault);
            // An empty member means FieldJson refused the value. The default is recognised by
            // comparing texts, so a value is left out only when it is spelled exactly like
            // defaultJson; a required field is sent even then.
            if (!member.isEmpty() && (field.required || member != field.defaultJson)) {
                if (json.size() > 1)
                    json += QLatin1Char(',');
                json += Quoted(field.name) + QLatin1Char(':') + member;
            }
        }
        // Only the first fault is kept, while the loop goes on and still adds the remaining valid
        // values to the object.
        if (problem.isEmpty())
            problem = fault;
    }
    return json + QLatin1Char('}');
}

FormValues ValuesFromInputJson(const ModelForm& form, const QString& inputJson,
                               QString& problem) {
    problem.clear();
    FormValues values = DefaultValues(form);
    JsonTree tree;
    if (tree.Parse(inputJson.toUtf8()) != JsonTree::ParseResult::Read ||
        !tree.IsObject(JsonTree::kRoot)) {
        problem = QStringLiteral("The input must be one JSON object.");
        return values;
    }
    for (int member = tree.FirstChild(JsonTree::kRoot); member != JsonTree::kNone;
         member = tree.NextSibling(member)) {
        qsizetype index = 0;
        while (index < form.fields.size() && form.fields[index].name != tree.Name(member))
            ++index;
        // An unknown name ends the reading at once. Members before it have already replaced their
        // defaults, so the returned values are then a mixture; the same holds for a value of the
        // wrong type below.
        if (index == form.fields.size()) {
            problem = QStringLiteral("This model has no field \"%1\".").arg(tree.Name(member));
            return values;
        }
        bool fits = false;
        const FieldValue value = ValueOfNode(form.fields[index], tree, member, fits);
        if (!fits) {
            problem = NamedProblem(form.fields[index], QStringLiteral("has a value of the wrong type."));
            return values;
        }
        // When a name occurs twice in the object, the later member wins.
        values[index] = value;
    }
    return values;
}

// `inputJson` is inserted as it stands and must already be valid JSON, such as the result of
// InputJson; only the version id is quoted and escaped here.
QString PredictionBody(const QString& versionId, const QString& inputJson) {
    if (versionId.isEmpty())
        return QStringLiteral("{\"input\":") + inputJson + QLatin1Char('}');
    return QStringLiteral("{\"version\":") + Quoted(versionId) + QStringLiteral(",\"input\":") +
           inputJson + QLatin1Char('}');
}

QString PredictionAddress(const QString& apiBase, const QString& owner, const QString& name,
                          const QString& versionId) {
    if (!versionId.isEmpty())
        return apiBase + QStringLiteral("/v1/predictions");
    return apiBase + QStringLiteral("/v1/models/") + PathSegment(owner) + QLatin1Char('/') +
           PathSegment(name) + QStringLiteral("/predictions");
}

// The last argument adds "." to what gets encoded, since toPercentEncoding leaves it alone by
// default. A name of ".." becomes %2E%2E and cannot be taken as a step up in the path, and "a/b"
// becomes a%2Fb and stays one segment.
QString PathSegment(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), "."));
}

} // namespace larkspan
