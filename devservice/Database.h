#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <optional>

namespace nivola::devservice {

using Row = QVariantMap;

// The service's SQLite store. Every statement binds its values; no SQL is built from input.
class Database
{
public:
    // `path` is a file, or ":memory:" for a store that lives as long as the process.
    explicit Database(const QString& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    [[nodiscard]] bool isOpen() const { return m_db.isOpen(); }
    [[nodiscard]] QString errorText() const { return m_error; }

    // Runs one statement; false (and a logged error) when it fails.
    bool exec(const QString& sql, const QVariantList& values = {});
    [[nodiscard]] std::optional<Row> one(const QString& sql, const QVariantList& values = {});
    [[nodiscard]] QList<Row> all(const QString& sql, const QVariantList& values = {});

    bool begin() { return m_db.transaction(); }
    bool commit() { return m_db.commit(); }
    void rollback() { m_db.rollback(); }

    // A value of the service's own (signing secrets), created once per data file.
    [[nodiscard]] QByteArray secret(const QString& name);

private:
    [[nodiscard]] std::optional<QSqlQuery> prepareAndRun(const QString& sql, const QVariantList& values);
    void migrate();

    QString m_connection;
    QSqlDatabase m_db;
    QString m_error;
};

} // namespace nivola::devservice
