#pragma once

#include "catalog/json_tree.h"

#include <QList>
#include <QString>
#include <QStringList>

// A model's input schema (the "Input" of its OpenAPI schema's components.schemas) read
// into the description of a form: one field per property, in "x-order" order.
namespace larkspan {

enum class FieldKind {
    Text,        // a string: a line field, or a multi-line box
    File,        // a string with format "uri": a file or a web address
    WholeNumber, // an integer, 64 bits, its exact text
    Number,      // a number, its exact text
    Boolean,     // true or false
    Choice,      // one value of an enum
    TextList,    // an array of strings
    FileList,    // an array of uris
    Json,        // anything else, written as JSON
};

struct FormField {
    QString name;
    QString title;
    QString description;
    FieldKind kind = FieldKind::Json;
    bool required = false;
    bool multiLine = false; // a Text field whose name contains "prompt" or "text"
    // The default as compact JSON (numbers as written); empty when there is none.
    QString defaultJson;
    // Bounds of a WholeNumber or Number field as written; empty when there is none.
    QString minimum;
    QString maximum;
    // A Choice field's values: the text shown and the JSON written for each.
    QStringList choices;
    QStringList choiceJson;

    QString Label() const { return title.isEmpty() ? name : title; }
    bool HasDefault() const { return !defaultJson.isEmpty(); }
};

struct ModelForm {
    QList<FormField> fields;
    // False when the model has no schema to read, or it could not be read: its input is
    // then written as JSON alone.
    bool hasSchema = false;
    // Why the schema could not be read (for "This model's form could not be read: ...");
    // empty when it was read or there was none.
    QString problem;
};

// Limits of what a schema may ask for.
inline constexpr int kMaxSchemaNesting = 32;
inline constexpr int kMaxFormProperties = 500;
inline constexpr int kMaxChoices = 10000;

// Reads the form of the OpenAPI schema at `openapiSchema` (a model's
// latest_version.openapi_schema). A null or missing schema gives a form without schema
// and without problem.
ModelForm ReadInputForm(const JsonTree& tree, int openapiSchema);

// The schema `name` of components.schemas, with "$ref" and a single-entry "allOf"
// followed (kNone when missing or unreadable; `problem` then says why when it is a fault
// of the schema).
int ComponentSchema(const JsonTree& tree, int openapiSchema, QStringView name, QString& problem);

// The message shown for a schema that could not be read.
QString FormProblemMessage(const QString& problem);

} // namespace larkspan
