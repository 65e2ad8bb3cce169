#include "history/history_schema.h"

namespace larkspan {

QStringList HistoryMigrationStep(int version) {
    switch (version) {
    case 1:
        return {
            // `row` gives the full-text index a rowid that VACUUM never renumbers.
            QStringLiteral(
                "CREATE TABLE predictions ("
                " row INTEGER PRIMARY KEY,"
                " id TEXT NOT NULL UNIQUE,"
                " kind TEXT NOT NULL CHECK (kind IN ('chat', 'image', 'image edit', 'speech',"
                "  'voice clone', 'video', 'other')),"
                " model TEXT NOT NULL DEFAULT '',"
                " input TEXT," // the input as sent (JSON)
                " prompt TEXT NOT NULL DEFAULT '',"
                " status TEXT NOT NULL DEFAULT '',"
                " error TEXT,"
                " output TEXT,"                     // the output as returned (JSON)
                " answer TEXT NOT NULL DEFAULT ''," // a chat's answer as one text
                " predict_time REAL,"
                " input_token_count INTEGER,"
                " output_token_count INTEGER,"
                " created_at TEXT, started_at TEXT, completed_at TEXT,"
                " source TEXT NOT NULL DEFAULT 'client',"
                " web_url TEXT,"
                " response TEXT," // the last answer of the service (JSON)
                " recorded_at TEXT NOT NULL)"),
            QStringLiteral("CREATE INDEX predictions_by_time ON predictions (created_at)"),
            QStringLiteral("CREATE INDEX predictions_by_status ON predictions (status)"),
            QStringLiteral(
                "CREATE TABLE result_files ("
                " prediction_id TEXT NOT NULL REFERENCES predictions (id) ON DELETE CASCADE,"
                " n INTEGER NOT NULL,"
                " path TEXT NOT NULL," // relative to the data folder, with '/'
                " size INTEGER NOT NULL,"
                " PRIMARY KEY (prediction_id, n))"),
            QStringLiteral("CREATE VIRTUAL TABLE prediction_text USING fts5("
                           "prompt, answer, content='predictions', content_rowid='row')"),
            QStringLiteral("CREATE TRIGGER prediction_text_insert AFTER INSERT ON predictions "
                           "BEGIN INSERT INTO prediction_text (rowid, prompt, answer) "
                           "VALUES (new.row, new.prompt, new.answer); END"),
            QStringLiteral("CREATE TRIGGER prediction_text_delete AFTER DELETE ON predictions "
                           "BEGIN INSERT INTO prediction_text (prediction_text, rowid, prompt, "
                           "answer) VALUES ('delete', old.row, old.prompt, old.answer); END"),
            QStringLiteral("CREATE TRIGGER prediction_text_update AFTER UPDATE OF prompt, answer "
                           "ON predictions BEGIN "
                           "INSERT INTO prediction_text (prediction_text, rowid, prompt, answer) "
                           "VALUES ('delete', old.row, old.prompt, old.answer); "
                           "INSERT INTO prediction_text (rowid, prompt, answer) "
                           "VALUES (new.row, new.prompt, new.answer); END"),
        };
    case 2:
        return {
            // '' or 'not followed': nobody asks the service after this unfinished one.
            QStringLiteral("ALTER TABLE predictions ADD COLUMN follow TEXT NOT NULL DEFAULT ''"),
            // The service has removed the prediction's output files.
            QStringLiteral(
                "ALTER TABLE predictions ADD COLUMN data_removed INTEGER NOT NULL DEFAULT 0"),
            // Where the import of the account's predictions stands (ImportState).
            QStringLiteral("CREATE TABLE import_state (name TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        };
    default:
        return {};
    }
}

} // namespace larkspan
