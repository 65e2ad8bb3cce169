#pragma once

#include "history/history_query.h"

#include <QList>
#include <QPair>
#include <QString>

namespace larkspan {

// The members of a prediction's input (a JSON object) as name and value texts, in the
// order they were sent: a text as it is, anything else as compact JSON. Empty when the
// input is not an object.
QList<QPair<QString, QString>> InputRows(const QString& inputJson);

// A text member of the input, empty when there is none.
QString InputText(const QString& inputJson, const QString& name);

// The lines of the details panel: model (as `modelText` names it; empty: as kept), status
// (with the error), source, times, predict time and token counts, each only when known.
QString DetailsFacts(const HistoryDetails& details, const QString& modelText = QString());

} // namespace larkspan
