#pragma once

#include <QString>
#include <QStringList>

// The models the user ran lately and the ones the user starred, as lists of owner/name
// kept in settings.
namespace larkspan {

// How many models each list keeps at the most.
inline constexpr qsizetype kMaxRecentModels = 20;
inline constexpr qsizetype kMaxStarredModels = 200;

// True for "owner/name", each part letters, digits, '-', '_' or '.'.
bool IsModelName(const QString& text);

// A list as settings keep it: the names separated by spaces. Reading keeps the first
// `bound` names that are model names, each once, in their order.
QStringList ReadModelList(const QString& text, qsizetype bound);
QString WriteModelList(const QStringList& names);

// `recent` with `name` first (and nowhere else), at most kMaxRecentModels long.
QStringList WithRecentModel(const QStringList& recent, const QString& name);
// `starred` with `name` added at the end when `star`, else without it; a list that is
// full takes no more.
QStringList WithStar(const QStringList& starred, const QString& name, bool star);

} // namespace larkspan
