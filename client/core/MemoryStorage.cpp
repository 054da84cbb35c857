/*
 * Keeps texts in a hash that lives as long as the object; an absent key reads as nullopt, unlike a
 * stored empty text.
 */
#include "MemoryStorage.h"

namespace nivola::client {

std::optional<QString> MemoryStorage::value(const QString& key) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return std::nullopt;
    return *it;
}

void MemoryStorage::setValue(const QString& key, const QString& value)
{
    m_entries.insert(key, value);
}

void MemoryStorage::remove(const QString& key)
{
    m_entries.remove(key);
}

} // namespace nivola::client
