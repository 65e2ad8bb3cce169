/*
 * Works out which model a field's text names and how to show it, and reads and writes the file of
 * known descriptions. ReadModelReference tries the text as a version id, an endpoint and a name,
 * and LabelOfModel builds the visible text and tooltip from what it finds. The file functions use
 * the same name pattern and line shortening, so loaded entries have the form that labels use.
 * Nothing here keeps changing state.
 */
#include "catalog/model_names.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace larkspan {
namespace {

// The version ids the modes send, and the models they are versions of.
struct PresetVersion {
    const char* version;
    const char* ownerName;
};

// ReadModelReference looks here only for texts that pass IsVersionId, so an entry has to be 16 to
// 128 lowercase hex digits to be found.
constexpr PresetVersion kPresetVersions[] = {
    {"ac732df83cea7fff18b8472768c88ad041fa750ff7682a21affe81863cbe77e4",
     "stability-ai/stable-diffusion"},
    {"1bfb924045802467cf8869d96b231a12e6aa994abfe37e337c63a4e49a8c6c41", "stability-ai/sdxl"},
    {"b76242b40d67c76ab6742e987628a2a9ac019e11d56ab96c4e91ce03b79b2787", "suno-ai/bark"},
    {"684bc3855b37866c0c65add2ff39c78f3dea3f4ff103a436465326e0f438d55e", "lucataco/xtts-v2"},
};

constexpr int kShortVersionDigits = 12;

// The service's names: letters, digits, '-', '_' and '.'.
const QString kNamePart = QStringLiteral("[A-Za-z0-9][A-Za-z0-9._-]*");

bool IsVersionId(const QString& text) {
    static const QRegularExpression version(QStringLiteral("^[0-9a-f]{16,128}$"));
    return version.match(text).hasMatch();
}

ModelReference FromEndpoint(const QString& text) {
    // The lazy group allows a path prefix in front of /v1/models: a host followed by
    // /api/v1/models/a/b/predictions gives "a/b". The version stays empty, as an endpoint does not
    // carry one.
    static const QRegularExpression endpoint(QStringLiteral("^https?://[^/]+(?:/[^/]+)*?/v1/models/(") +
                                             kNamePart + QStringLiteral("/") + kNamePart +
                                             QStringLiteral(")/predictions/?$"));
    const QRegularExpressionMatch match = endpoint.match(text);
    return match.hasMatch() ? ModelReference{match.captured(1), QString()} : ModelReference{};
}

ModelReference FromName(const QString& text) {
    // The pattern covers the whole text, so a malformed version spoils the match:
    // "a/b:0123456789abcdef" gives both parts, while "a/b:12" gives an empty reference and not
    // "a/b". Without a version, the second capture is empty.
    static const QRegularExpression name(QStringLiteral("^(") + kNamePart + QStringLiteral("/") +
                                         kNamePart + QStringLiteral(")(?::([0-9a-f]{16,128}))?$"));
    const QRegularExpressionMatch match = name.match(text);
    return match.hasMatch() ? ModelReference{match.captured(1), match.captured(2)}
                            : ModelReference{};
}

} // namespace

QString PresetModelOfVersion(const QString& version) {
    for (const PresetVersion& preset : kPresetVersions)
        if (version == QLatin1String(preset.version))
            return QString::fromLatin1(preset.ownerName);
    return QString();
}

ModelReference ReadModelReference(const QString& text) {
    const QString trimmed = text.trimmed();
    // An id missing from the table comes back with an empty ownerName but its version set;
    // LabelOfModel depends on that to shorten it.
    if (IsVersionId(trimmed))
        return {PresetModelOfVersion(trimmed), trimmed};
    const ModelReference endpoint = FromEndpoint(trimmed);
    return endpoint.ownerName.isEmpty() ? FromName(trimmed) : endpoint;
}

ModelLabel LabelOfModel(const QString& text, const QString& description) {
    const ModelReference reference = ReadModelReference(text);
    if (!reference.ownerName.isEmpty()) {
        // Shortening again does no harm to a description that was already shortened: it is within
        // the limit and comes back unchanged.
        const QString line = OneLineDescription(description);
        const QString label = line.isEmpty()
                                  ? reference.ownerName
                                  : reference.ownerName + QString::fromUtf8(" \u2014 ") + line;
        return {label, label};
    }
    if (!reference.version.isEmpty())
        return {reference.version.left(kShortVersionDigits), reference.version};
    // Neither part was recognised, so the text is shown untouched, including any outer spaces.
    return {text, text};
}

QString OneLineDescription(const QString& description) {
    const QString line = description.simplified();
    if (line.size() <= kMaxDescriptionChars)
        return line;
    // One place is kept for the ellipsis: a line of 200 characters is cut to 159, and with the
    // ellipsis makes 160. Trimming removes a space left at the cut, which can make the result
    // shorter.
    return line.left(kMaxDescriptionChars - 1).trimmed() + QString::fromUtf8("\u2026");
}

ModelDescriptionMap ReadDescriptionFile(const QByteArray& bytes) {
    ModelDescriptionMap descriptions;
    if (bytes.size() > kMaxDescriptionFileBytes)
        return descriptions;
    // Text that does not parse, or whose root is no object, gives an empty object here, and the
    // loop does not run.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (descriptions.size() >= kMaxDescriptionEntries)
            break;
        // The key has to be the bare owner and name. "a/b:" with a version id after it reads as
        // "a/b", differs from its key and is skipped; Description would not find it under such a
        // key. The description is shortened again, since the file may have been edited.
        if (member.value().isString() && FromName(member.key()).ownerName == member.key())
            descriptions.insert(member.key(), OneLineDescription(member.value().toString()));
    }
    return descriptions;
}

QByteArray WriteDescriptionFile(const ModelDescriptionMap& descriptions) {
    // QJsonObject keeps its keys sorted, so the file's order does not depend on the hash's.
    QJsonObject object;
    for (auto entry = descriptions.begin(); entry != descriptions.end(); ++entry)
        object.insert(entry.key(), entry.value());
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QString ProgramCacheFolder() {
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // filePath adds no separator at the end, so one is appended to let a file name follow
    // directly.
    return QDir(root).filePath(QStringLiteral("ZORVANE/Larkspan")) + QLatin1Char('/');
}

} // namespace larkspan
