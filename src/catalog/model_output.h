#pragma once

#include "catalog/json_tree.h"

#include <QList>
#include <QString>
#include <QStringList>

// How a model's output is shown, as its schema (components.schemas.Output) says, and the
// output of a prediction read for that.
namespace larkspan {

enum class OutputKind {
    Text,        // a string, or an array of strings shown one after the other
    GrowingText, // an iterator of strings to be concatenated: grows as the model writes
    Files,       // a uri or an array of uris: each file downloaded and shown by its type
    Tree,        // an object, or anything else: a read-only tree of its members
};

// The output kind of the OpenAPI schema at `openapiSchema`; Tree when it says nothing
// readable.
OutputKind ReadOutputKind(const JsonTree& tree, int openapiSchema);

// The file addresses in an output (a string, or the strings of an array).
QStringList OutputFileAddresses(const QString& outputJson);

// An output as text: a string as it is, the strings of an array joined without anything
// between them, anything else as compact JSON (empty for null).
QString OutputText(const QString& outputJson);

// One row of an output shown as a tree: its depth (0 for the members of the top value),
// the member's name or the element's index, and a scalar's text (empty for an object or
// an array, whose members follow on the next rows).
struct OutputTreeRow {
    int depth = 0;
    QString name;
    QString value;
    bool operator==(const OutputTreeRow&) const = default;
};
// The rows of an output, at most `maxRows` of them.
QList<OutputTreeRow> OutputTreeRows(const QString& outputJson, int maxRows = 10000);

} // namespace larkspan
