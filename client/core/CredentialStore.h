#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace nivola::client {

// The desktop's protected credential store, holding the session's two tokens. What it holds is
// also kept in memory for the run, so the store itself is asked only for a key not seen yet and
// told only when a token changes.
class CredentialStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    using Token = std::pair<QString, QString>; // key, value

    // A stored value is trimmed; an empty or blank one counts as absent.
    [[nodiscard]] QCoro::Task<std::optional<QString>> readToken(QString key);
    // Asks the store itself again, for a value another instance of the application may have
    // written meanwhile, and keeps the answer.
    [[nodiscard]] QCoro::Task<std::optional<QString>> readStoredToken(QString key);
    // Replaces the tokens in memory at once, as one change (a reader never sees half a pair),
    // then in the store.
    [[nodiscard]] QCoro::Task<> writeTokens(QList<Token> tokens);
    [[nodiscard]] QCoro::Task<> writeToken(QString key, QString value);
    [[nodiscard]] QCoro::Task<> removeTokens(QStringList keys);
    [[nodiscard]] QCoro::Task<> removeToken(QString key);

signals:
    // The protected store cannot be reached: tokens are kept for this run only.
    void secureStorageUnavailable();

protected:
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> readRaw(QString key) = 0;
    [[nodiscard]] virtual QCoro::Task<> writeRaw(QString key, QString value) = 0;
    [[nodiscard]] virtual QCoro::Task<> removeRaw(QString key) = 0;

private:
    void remember(const QString& key, const std::optional<QString>& value);

    QHash<QString, std::optional<QString>> m_known;
    // Counts the changes of each key, so a slow read never puts back what a write replaced.
    QHash<QString, quint64> m_changes;
};

} // namespace nivola::client
