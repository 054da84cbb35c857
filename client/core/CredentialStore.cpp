/*
 * Puts an in-memory copy in front of the protected store. Writes and removals change memory first
 * and then the store, so readToken sees them at once, while readStoredToken goes to the store and
 * reconciles its answer with changes made during the wait.
 */
#include "CredentialStore.h"

#include <QPointer>

namespace nivola::client {

namespace {

std::optional<QString> normalized(const std::optional<QString>& raw)
{
    if (!raw)
        return std::nullopt;
    const QString trimmed = raw->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

void CredentialStore::remember(const QString& key, const std::optional<QString>& value)
{
    // An absent value is recorded too, so readToken answers it from memory without asking the
    // store again.
    m_known.insert(key, normalized(value));
    ++m_changes[key];
}

QCoro::Task<std::optional<QString>> CredentialStore::readToken(QString key)
{
    if (const auto it = m_known.constFind(key); it != m_known.cend())
        co_return *it;
    co_return co_await readStoredToken(key);
}

QCoro::Task<std::optional<QString>> CredentialStore::readStoredToken(QString key)
{
    const QPointer<CredentialStore> self(this);
    const quint64 before = m_changes.value(key);
    const auto raw = co_await readRaw(key);
    // The map is gone with the object, so the answer is returned without being kept.
    if (!self)
        co_return normalized(raw);
    // A write or removal while the store was being read is newer than what it answered.
    if (m_changes.value(key) != before)
        co_return m_known.value(key);
    m_known.insert(key, normalized(raw));
    co_return m_known.value(key);
}

QCoro::Task<> CredentialStore::writeTokens(QList<Token> tokens)
{
    // This loop finishes before the first wait, so other code on the thread finds all the new
    // values or none. Merging it with the loop below would expose a half-replaced pair.
    for (const auto& [key, value] : tokens)
        remember(key, value);
    // The keyring answers on its own time; a store gone meanwhile (signed out, closed) writes
    // no more.
    const QPointer<CredentialStore> self(this);
    for (const auto& [key, value] : tokens) {
        if (!self)
            co_return;
        co_await writeRaw(key, value);
    }
}

QCoro::Task<> CredentialStore::writeToken(QString key, QString value)
{
    QList<Token> tokens{{key, value}};
    co_await writeTokens(std::move(tokens));
}

QCoro::Task<> CredentialStore::removeTokens(QStringList keys)
{
    for (const QString& key : keys)
        remember(key, std::nullopt);
    const QPointer<CredentialStore> self(this);
    for (const QString& key : keys) {
        if (!self)
            co_return;
        co_await removeRaw(key);
    }
}

QCoro::Task<> CredentialStore::removeToken(QString key)
{
    QStringList keys{key};
    co_await removeTokens(std::move(keys));
}

} // namespace nivola::client
