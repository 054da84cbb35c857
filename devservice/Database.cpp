#include "Database.h"

#include "Crypto.h"
#include "Schema.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlRecord>
#include <QUuid>

namespace nivola::devservice {

Q_LOGGING_CATEGORY(lcDb, "devservice.db")

Database::Database(const QString& path)
    : m_connection(QStringLiteral("devservice-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // Qt keeps connections in a global registry by name; the random name lets several stores exist
    // side by side.
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        m_error = m_db.lastError().text();
        return;
    }
    exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    if (path != QLatin1String(":memory:")) {
        // Committed data must survive a kill of the process.
        exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        exec(QStringLiteral("PRAGMA synchronous = FULL"));
    }
    migrate();
}

Database::~Database()
{
    m_db.close();
    // Qt wants no handle left on a connection when it is removed, so the member is cleared first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

std::optional<QSqlQuery> Database::prepareAndRun(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(m_db);
    if (!query.prepare(sql)) {
        qCWarning(lcDb) << "prepare failed:" << query.lastError().text() << sql;
        return std::nullopt;
    }
    // Values bind by position and must follow the order of the "?" marks.
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        qCWarning(lcDb) << "statement failed:" << query.lastError().text() << sql;
        return std::nullopt;
    }
    return query;
}

bool Database::exec(const QString& sql, const QVariantList& values)
{
    return prepareAndRun(sql, values).has_value();
}

std::optional<Row> Database::one(const QString& sql, const QVariantList& values)
{
    auto rows = all(sql, values);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

QList<Row> Database::all(const QString& sql, const QVariantList& values)
{
    // A failed statement and one without matches both give an empty list; only the log tells them
    // apart.
    QList<Row> rows;
    auto query = prepareAndRun(sql, values);
    if (!query)
        return rows;
    while (query->next()) {
        const QSqlRecord record = query->record();
        Row row;
        // Rows are keyed by column name, so joined columns that share a name need aliases or one
        // overwrites the other.
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), record.value(i));
        rows.append(row);
    }
    return rows;
}

QByteArray Database::secret(const QString& name)
{
    if (const auto row = one(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {name}))
        return row->value(QStringLiteral("value")).toByteArray();
    const QByteArray value = crypto::randomBytes(32);
    exec(QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?)"), {name, value});
    return value;
}

void Database::migrate()
{
    // user_version counts the steps already applied. At 2 with five steps, indexes 2, 3 and 4 run
    // and the version ends at 5, so new steps belong at the end of the list.
    const int version = one(QStringLiteral("PRAGMA user_version"))->first().toInt();
    const auto& steps = schemaSteps();
    for (int step = version; step < static_cast<int>(steps.size()); ++step) {
        // The statements and the new version commit together, so an interrupted step is run again
        // from its beginning.
        begin();
        for (const QString& statement : steps[step]) {
            if (!exec(statement)) {
                rollback();
                m_error = QStringLiteral("schema step %1 failed").arg(step + 1);
                m_db.close();
                return;
            }
        }
        exec(QStringLiteral("PRAGMA user_version = %1").arg(step + 1));
        commit();
    }
}

} // namespace nivola::devservice
