#pragma once

#include "catalog/model_schema.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the user put into a model's form, and the typed JSON input and request body made
// of it.
namespace larkspan {

// One field's value as its control holds it: a text (a number's text as typed, "true" or
// "false", a choice's text, a file's path or address, JSON text), or for a list its lines.
// An empty text or list is a value the user did not set.
struct FieldValue {
    QString text;
    QStringList items;
    bool operator==(const FieldValue&) const = default;
};

// The values of a form, one per field and in the fields' order.
using FormValues = QList<FieldValue>;

// The values a form shows before the user changes anything: the defaults.
FormValues DefaultValues(const ModelForm& form);
// One field's default as its control holds it.
FieldValue DefaultValue(const FormField& field);

// The input object as compact JSON: every value the user set, typed (numbers with the
// text typed, booleans as true/false), except one that equals its default on a field
// that is not required: that is left out, as is a value that is not set, so that the
// service applies its own default. `problem` gets the first fault, naming the field (a
// required field without value, a number out of range or not a number, JSON that does
// not parse); the faulty value is left out of the object.
QString InputJson(const ModelForm& form, const FormValues& values, QString& problem);

// The values that `inputJson` (a JSON object) gives the form's fields: a member's value
// for each field it names, the default for the others. `problem` says why when the text
// is no object, names no field of the form, or holds a value of the wrong type.
FormValues ValuesFromInputJson(const ModelForm& form, const QString& inputJson,
                               QString& problem);

// The body of a prediction: {"version": "<id>", "input": ...}, or {"input": ...} when
// the model has no version to name.
QString PredictionBody(const QString& versionId, const QString& inputJson);
// Where that body goes: {base}/v1/predictions with a version, else
// {base}/v1/models/{owner}/{name}/predictions (each name one path segment).
QString PredictionAddress(const QString& apiBase, const QString& owner, const QString& name,
                          const QString& versionId);

// A text as one path segment: every character outside the unreserved set, and ".",
// percent-encoded.
QString PathSegment(const QString& text);

} // namespace larkspan
