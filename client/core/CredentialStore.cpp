#include "CredentialStore.h"

namespace nivola::client {

QCoro::Task<std::optional<QString>> CredentialStore::readToken(QString key)
{
    const auto raw = co_await readRaw(key);
    if (!raw)
        co_return std::nullopt;
    const QString trimmed = raw->trimmed();
    if (trimmed.isEmpty())
        co_return std::nullopt;
    co_return trimmed;
}

} // namespace nivola::client
