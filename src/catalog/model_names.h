#pragma once

#include <QHash>
#include <QString>

namespace larkspan {

// What a model field's text names, as far as the program can tell without asking.
struct ModelReference {
    QString ownerName; // "owner/name"; empty when the text does not tell it
    QString version;   // the version id, when the text is one (or ends in ":<id>")
    bool operator==(const ModelReference&) const = default;
};

// The owner/name of one of the program's own preset version ids (the picture and
// speech models); empty for any other text. The service has no lookup by a bare
// version id, so the program keeps this table itself.
QString PresetModelOfVersion(const QString& version);

// Reads a model field's text: a model endpoint ".../v1/models/<owner>/<name>/predictions",
// "<owner>/<name>" (optionally ":<version>"), or a version id (a preset's gives its
// owner/name). Anything else gives an empty reference.
ModelReference ReadModelReference(const QString& text);

// How a model is shown where the program names it beside the text the user chose.
struct ModelLabel {
    QString text;    // "owner/name — description", "owner/name", or a short version id
    QString toolTip; // the same, or the whole version id when the text is shortened
    bool operator==(const ModelLabel&) const = default;
};

// The label of a model field's text, with the description known for its owner/name
// (empty: none known). An unknown version id shows its first 12 digits, with the whole
// id in the tooltip; any other text stands as it is.
ModelLabel LabelOfModel(const QString& text, const QString& description);

// A model's description as one line of at most kMaxDescriptionChars characters.
inline constexpr int kMaxDescriptionChars = 160;
QString OneLineDescription(const QString& description);

// The file that keeps the descriptions between runs: a JSON object of
// "owner/name": "description". Reading is defensive: a missing, oversized or damaged file,
// or a member that is not a text, gives nothing for it (never a failure).
inline constexpr qint64 kMaxDescriptionFileBytes = 1024 * 1024;
inline constexpr int kMaxDescriptionEntries = 2000;
using ModelDescriptionMap = QHash<QString, QString>;
ModelDescriptionMap ReadDescriptionFile(const QByteArray& bytes);
QByteArray WriteDescriptionFile(const ModelDescriptionMap& descriptions);

// The folder of the program's cache files, ending with a separator:
// $XDG_CACHE_HOME/ZORVANE/Larkspan/ (~/.cache when the variable is unset or relative).
QString ProgramCacheFolder();

} // namespace larkspan
