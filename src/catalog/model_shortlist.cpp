/*
 * Checks model names, converts lists of them to and from one line of text, and gives updated
 * copies of the recent and starred lists. Names cannot contain spaces, which is what lets a space
 * separate them.
 */
#include "catalog/model_shortlist.h"

namespace larkspan {

namespace {

bool IsNamePart(QStringView part) {
    if (part.isEmpty())
        return false;
    // The 0x80 test restricts letters and digits to ASCII.
    for (const QChar c : part)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-' && c != u'_' && c != u'.')
            return false;
    return true;
}

} // namespace

bool IsModelName(const QString& text) {
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    // A second slash fails too, because it lands in the right-hand part, where IsNamePart refuses
    // it.
    return slash > 0 && IsNamePart(QStringView(text).left(slash)) &&
           IsNamePart(QStringView(text).mid(slash + 1));
}

QStringList ReadModelList(const QString& text, qsizetype bound) {
    QStringList names;
    for (const QString& name : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (names.size() >= bound)
            break;
        if (IsModelName(name) && !names.contains(name))
            names.append(name);
    }
    return names;
}

QString WriteModelList(const QStringList& names) {
    return names.join(QLatin1Char(' '));
}

QStringList WithRecentModel(const QStringList& recent, const QString& name) {
    QStringList names{name};
    for (const QString& other : recent)
        if (other != name && names.size() < kMaxRecentModels)
            names.append(other);
    return names;
}

QStringList WithStar(const QStringList& starred, const QString& name, bool star) {
    // A model already starred keeps its place.
    if (star && starred.contains(name))
        return starred;
    QStringList names = starred;
    names.removeAll(name);
    // Only a new name needs room; removing works on a full list.
    if (star && names.size() < kMaxStarredModels)
        names.append(name);
    return names;
}

} // namespace larkspan
