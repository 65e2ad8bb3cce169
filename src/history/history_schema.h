#pragma once

#include <QString>
#include <QStringList>

namespace larkspan {

// The layout of history.sqlite, by version. Version n is reached from n - 1 by the
// statements of step n; PRAGMA user_version holds the version a file has reached.
//
// predictions    one row per prediction: what was sent, what the service answered
//                (its JSON as returned), and the figures read out of it
// result_files   one row per result file kept under results/, removed with its row
// prediction_text  FTS5 over the prompt and the chat answer (external content: the
//                triggers keep it in step with predictions)
// import_state   where the import of the account's predictions stands (version 2)
inline constexpr int kHistorySchemaVersion = 2;

// The statements that take a file from version `version - 1` to `version`.
QStringList HistoryMigrationStep(int version);

} // namespace larkspan
