/*
 * Holds the user's chosen presence word and mirrors it to storage when there is one. The stored
 * word is read once at construction; after that setPreference and reset update storage first, then
 * the member, then signal a real change.
 */
#include "PresencePreferenceStore.h"

#include "client/core/EngineServices.h"
#include "client/core/KeyValueStorage.h"
#include "client/core/StorageKeys.h"

namespace nivola::client {

PresencePreferenceStore::PresencePreferenceStore(QObject* parent) : QObject(parent) {}

PresencePreferenceStore::PresencePreferenceStore(KeyValueStorage* storage, QObject* parent)
    : QObject(parent), m_storage(storage)
{
    const auto stored = m_storage ? m_storage->value(storage_keys::kPresencePreference) : std::nullopt;
    // A stored word outside the four is ignored and the initial preference stays.
    if (stored && isPresence(*stored))
        m_preference = *stored;
}

PresencePreferenceStore* PresencePreferenceStore::create(QQmlEngine* engine, QJSEngine*)
{
    return engineService<PresencePreferenceStore>(engine);
}

bool PresencePreferenceStore::isPresence(const QString& value)
{
    return value == QLatin1String("online") || value == QLatin1String("idle") ||
           value == QLatin1String("dnd") || value == QLatin1String("offline");
}

void PresencePreferenceStore::setPreference(const QString& value)
{
    if (!isPresence(value))
        return;
    // Written before the equality check, so choosing "online" right after a reset is still saved
    // although the member does not change.
    if (m_storage)
        m_storage->setValue(storage_keys::kPresencePreference, value);
    if (m_preference == value)
        return;
    m_preference = value;
    emit preferenceChanged();
}

void PresencePreferenceStore::reset()
{
    // Removes the entry rather than storing "online", so the next start finds no saved choice.
    if (m_storage)
        m_storage->remove(storage_keys::kPresencePreference);
    if (m_preference == QLatin1String("online"))
        return;
    m_preference = QStringLiteral("online");
    emit preferenceChanged();
}

} // namespace nivola::client
