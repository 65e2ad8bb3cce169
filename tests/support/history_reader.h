#pragma once

// Reads a history.sqlite directly, through a connection of the test's own, to check what
// the program wrote.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace larkspan::test {

class HistoryReader {
public:
    explicit HistoryReader(const QString& path, const QString& name = QStringLiteral("reader"))
        : name_(name) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        open_ = db.open();
    }
    ~HistoryReader() {
        { QSqlDatabase::database(name_).close(); }
        QSqlDatabase::removeDatabase(name_);
    }
    HistoryReader(const HistoryReader&) = delete;
    HistoryReader& operator=(const HistoryReader&) = delete;

    bool IsOpen() const { return open_; }

    // The first column of the first row of `sql` (with `argument` bound to "?" when
    // given); an invalid value when there is none or the query fails.
    QVariant Value(const QString& sql, const QVariant& argument = QVariant()) const {
        QSqlQuery query(QSqlDatabase::database(name_));
        query.prepare(sql);
        if (argument.isValid())
            query.addBindValue(argument);
        if (!query.exec() || !query.next())
            return QVariant();
        return query.value(0);
    }

    // The row of prediction `id`, by column name; empty when there is none.
    QVariantMap Prediction(const QString& id) const {
        QSqlQuery query(QSqlDatabase::database(name_));
        query.prepare(QStringLiteral("SELECT * FROM predictions WHERE id = ?"));
        query.addBindValue(id);
        QVariantMap row;
        if (query.exec() && query.next())
            for (int i = 0; i < query.record().count(); ++i)
                row.insert(query.record().fieldName(i), query.value(i));
        return row;
    }

private:
    QString name_;
    bool open_ = false;
};

} // namespace larkspan::test
