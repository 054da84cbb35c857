/*
 * Loads, checks, changes and saves the user's preferences. Construction with a storage runs load,
 * which parses the stored JSON record, lets applyPersisted copy over the fields that pass their
 * checks, and rewrites the record when its version differs from kVersion. Later changes come in
 * through the setters, which filter or normalise the value where the field needs it and call
 * commit only when assign reports a real difference. commit writes the whole record if the changed
 * field is a persisted one, then emits changed. Theme, performance mode and push-to-talk
 * registration state are held in memory only.
 */
#include "SettingsStore.h"

#include "client/core/EngineServices.h"
#include "client/core/KeyValueStorage.h"
#include "client/core/StorageKeys.h"
#include "client/core/Theme.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace nivola::client {

namespace {

// Saved next to the state by writePersisted. load applies a record with a different number too,
// then rewrites it under this one.
constexpr int kVersion = 1;
const QStringList kPerformanceModes{QStringLiteral("tam"), QStringLiteral("dengeli"),
                                    QStringLiteral("performans")};
// Checked both when loading and in the setter, so a new choice has to be added here or it is
// refused by the setter and ignored in a stored record. kVoiceModes works the same way.
const QStringList kLocalePreferences{QStringLiteral("system"), QStringLiteral("en"), QStringLiteral("tr")};
const QStringList kVoiceModes{QStringLiteral("open-mic"), QStringLiteral("push-to-talk")};
const QStringList kPttStatuses{QStringLiteral("idle"), QStringLiteral("registered"), QStringLiteral("error"),
                               QStringLiteral("unsupported")};

// Returns true only if the field really changed. The setters rely on this to skip both the storage
// write and the signal, which also stops a QML binding that writes back the same value from
// looping. Field and value must have exactly the same type, as both deduce T.
template <typename T>
bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Rounds first, halves away from zero, then clamps: with 0 to 200, 72.5 gives 73 and 250 gives
// 200. The value must be finite, because converting NaN to int is undefined; callers check this
// beforehand.
int clampRounded(double value, int low, int high)
{
    return static_cast<int>(
        std::clamp(std::round(value), static_cast<double>(low), static_cast<double>(high)));
}

// A number from QML or C++; nothing for anything that is not a finite number.
std::optional<double> finiteNumber(const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    const bool numeric = value.typeId() == QMetaType::Int || value.typeId() == QMetaType::Double ||
                         value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Float ||
                         value.typeId() == QMetaType::UInt;
    if (!ok || !numeric || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// Tells three cases apart: a string is taken, an explicit JSON null clears the value, and a
// missing key or another type keeps the fallback.
std::optional<QString> optionalText(const QJsonValue& value, const std::optional<QString>& fallback)
{
    if (value.isString())
        return value.toString();
    if (value.isNull())
        return std::nullopt;
    return fallback;
}

} // namespace

SettingsStore::SettingsStore(QObject* parent) : QObject(parent) {}

// Loads during construction, so the first reader already sees the stored values; no changed signal
// is emitted for them.
SettingsStore::SettingsStore(KeyValueStorage* storage, QObject* parent) : QObject(parent), m_storage(storage)
{
    load();
}

// The QML engine calls this factory for the singleton, so QML gets the instance engineService
// finds for that engine.
SettingsStore* SettingsStore::create(QQmlEngine* engine, QJSEngine*)
{
    return engineService<SettingsStore>(engine);
}

void SettingsStore::load()
{
    if (!m_storage)
        return;
    const auto stored = m_storage->value(storage_keys::kSettings);
    if (!stored)
        return;
    // Text that is not valid JSON parses to a null document, whose object is empty, so the check
    // for "state" below covers broken text as well as a wrong shape.
    const QJsonObject record = QJsonDocument::fromJson(stored->toUtf8()).object();
    if (!record.value(QLatin1StringView("state")).isObject())
        return; // unreadable: keep the defaults, as for a missing entry
    const QJsonObject state = record.value(QLatin1StringView("state")).toObject();
    // A record without a numeric version counts as 0 and so takes the path for older records.
    const int version = record.value(QLatin1StringView("version")).toInt(0);
    applyPersisted(state);
    if (version == kVersion)
        return;
    // Older records: defaults fill what they lack; before version 1 automatic gain control
    // could be stored off by a bug, so it is switched back on.
    if (version < kVersion)
        m_autoGainControl = true;
    writePersisted();
}

// Each field is checked on its own: a missing or invalid entry leaves that member at its current
// value and does not spoil the rest. Runs on a freshly constructed store, since the two per-server
// maps are added to and not cleared first.
void SettingsStore::applyPersisted(const QJsonObject& state)
{
    const auto text = [&state](const char* key, const QStringList& allowed, QString& field) {
        // A missing key or a value that is not a string becomes an empty string, which is in none
        // of the allowed lists, so the field keeps its value.
        const QString value = state.value(QLatin1StringView(key)).toString();
        if (allowed.contains(value))
            field = value;
    };
    const auto flag = [&state](const char* key, bool& field) {
        const QJsonValue value = state.value(QLatin1StringView(key));
        if (value.isBool())
            field = value.toBool();
    };
    const auto number = [&state](const char* key, int low, int high, int& field) {
        const QJsonValue value = state.value(QLatin1StringView(key));
        if (value.isDouble() && std::isfinite(value.toDouble()))
            field = clampRounded(value.toDouble(), low, high);
    };

    text("localePreference", kLocalePreferences, m_localePreference);
    m_micDeviceId = optionalText(state.value(QLatin1StringView("micDeviceId")), m_micDeviceId);
    m_outputDeviceId = optionalText(state.value(QLatin1StringView("outputDeviceId")), m_outputDeviceId);
    flag("noiseSuppressionEnabled", m_noiseSuppression);
    flag("echoCancellationEnabled", m_echoCancellation);
    flag("autoGainControlEnabled", m_autoGainControl);
    number("inputGain", 0, 200, m_inputGain);
    number("outputVolume", 0, 100, m_outputVolume);
    number("roomSoundEffectsVolume", 0, 100, m_roomSoundEffectsVolume);
    text("voiceActivationMode", kVoiceModes, m_voiceActivationMode);
    // Unlike the fields with a fixed set of choices, any string is accepted here, the empty one
    // included.
    if (state.value(QLatin1StringView("pushToTalkShortcut")).isString())
        m_pushToTalkShortcut = state.value(QLatin1StringView("pushToTalkShortcut")).toString();

    // Entries that are not strings and repeated users are dropped, and a server left without users
    // gets no entry. This keeps the same shape that setMemberLocallyMuted maintains: ["a", "a", 5]
    // loads as just "a".
    const QJsonObject muted = state.value(QLatin1StringView("localMutedUsersByServer")).toObject();
    for (auto it = muted.begin(); it != muted.end(); ++it) {
        QStringList users;
        for (const QJsonValue& user : it.value().toArray()) {
            if (user.isString() && !users.contains(user.toString()))
                users.append(user.toString());
        }
        if (!users.isEmpty())
            m_localMuted.insert(it.key(), users);
    }
    const QJsonObject volumes = state.value(QLatin1StringView("memberVolumesByServer")).toObject();
    for (auto server = volumes.begin(); server != volumes.end(); ++server) {
        QHash<QString, int> members;
        const QJsonObject entries = server.value().toObject();
        for (auto member = entries.begin(); member != entries.end(); ++member) {
            if (member.value().isDouble() && std::isfinite(member.value().toDouble())) {
                // The comparison with 100 follows the rounding, so a stored 100.4 becomes 100 and
                // is left out as the default, while 250 is kept as 200.
                const int volume = clampRounded(member.value().toDouble(), 0, 200);
                if (volume != 100)
                    members.insert(member.key(), volume);
            }
        }
        if (!members.isEmpty())
            m_memberVolumes.insert(server.key(), members);
    }
}

// The keys here must match those read in applyPersisted, or a setting would be saved but fall back
// to its default at the next start.
QJsonObject SettingsStore::persistedState() const
{
    QJsonObject muted;
    for (auto it = m_localMuted.cbegin(); it != m_localMuted.cend(); ++it)
        muted.insert(it.key(), QJsonArray::fromStringList(it.value()));
    QJsonObject volumes;
    for (auto server = m_memberVolumes.cbegin(); server != m_memberVolumes.cend(); ++server) {
        QJsonObject members;
        for (auto member = server->cbegin(); member != server->cend(); ++member)
            members.insert(member.key(), member.value());
        volumes.insert(server.key(), members);
    }
    // An unset device is written as an explicit null, which optionalText reads back as unset.
    const auto orNull = [](const std::optional<QString>& value) {
        return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
    };
    return QJsonObject{
        {"localePreference", m_localePreference},
        {"micDeviceId", orNull(m_micDeviceId)},
        {"outputDeviceId", orNull(m_outputDeviceId)},
        {"noiseSuppressionEnabled", m_noiseSuppression},
        {"echoCancellationEnabled", m_echoCancellation},
        {"autoGainControlEnabled", m_autoGainControl},
        {"inputGain", m_inputGain},
        {"outputVolume", m_outputVolume},
        {"roomSoundEffectsVolume", m_roomSoundEffectsVolume},
        {"localMutedUsersByServer", muted},
        {"memberVolumesByServer", volumes},
        {"voiceActivationMode", m_voiceActivationMode},
        {"pushToTalkShortcut", m_pushToTalkShortcut},
    };
}

// Writes before emitting, so a slot that reads the storage in response to changed finds the new
// record there. Without a storage the signal is still sent.
void SettingsStore::commit(bool persisted)
{
    if (persisted && m_storage)
        writePersisted();
    emit changed();
}

// Replaces the whole record, not single fields. It uses m_storage unchecked, so callers must make
// sure there is one, as load and commit do.
void SettingsStore::writePersisted() const
{
    const QJsonObject record{{QStringLiteral("state"), persistedState()},
                             {QStringLiteral("version"), kVersion}};
    m_storage->setValue(storage_keys::kSettings,
                        QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
}

// The name check comes first, so an unknown theme changes nothing and emits nothing. The theme is
// not part of persistedState, hence commit(false).
void SettingsStore::setTheme(const QString& theme)
{
    if (Theme::isKnownTheme(theme) && assign(m_theme, theme))
        commit(false);
}

void SettingsStore::setPerformanceMode(const QString& mode)
{
    if (kPerformanceModes.contains(mode) && assign(m_performanceMode, mode))
        commit(false);
}

void SettingsStore::setLocalePreference(const QString& preference)
{
    if (kLocalePreferences.contains(preference) && assign(m_localePreference, preference))
        commit(true);
}

void SettingsStore::setMicDeviceId(const std::optional<QString>& id)
{
    if (assign(m_micDeviceId, id))
        commit(true);
}

void SettingsStore::setOutputDeviceId(const std::optional<QString>& id)
{
    if (assign(m_outputDeviceId, id))
        commit(true);
}

void SettingsStore::setNoiseSuppressionEnabled(bool enabled)
{
    if (assign(m_noiseSuppression, enabled))
        commit(true);
}

void SettingsStore::setEchoCancellationEnabled(bool enabled)
{
    if (assign(m_echoCancellation, enabled))
        commit(true);
}

void SettingsStore::setAutoGainControlEnabled(bool enabled)
{
    if (assign(m_autoGainControl, enabled))
        commit(true);
}

// Infinite and NaN values are ignored and the old gain stays. 200.4 ends up as 200, and if the
// gain is 200 already nothing is written.
void SettingsStore::setInputGain(double percent)
{
    if (std::isfinite(percent) && assign(m_inputGain, clampRounded(percent, 0, 200)))
        commit(true);
}

void SettingsStore::setOutputVolume(double percent)
{
    if (std::isfinite(percent) && assign(m_outputVolume, clampRounded(percent, 0, 100)))
        commit(true);
}

// Takes a QVariant so that a value of the wrong type reaches this code and resets the volume to
// 50, where the other two volume setters keep the old value.
void SettingsStore::setRoomSoundEffectsVolume(const QVariant& value)
{
    const auto number = finiteNumber(value);
    if (assign(m_roomSoundEffectsVolume, number ? clampRounded(*number, 0, 100) : 50))
        commit(true);
}

// Edits a copy and lets assign compare whole maps, so muting a muted user or unmuting an unmuted
// one writes nothing. A server's entry is removed with its last user, so no empty lists are saved.
void SettingsStore::setMemberLocallyMuted(const QString& serverId, const QString& userId, bool muted)
{
    MutedUsers next = m_localMuted;
    QStringList users = next.value(serverId);
    if (muted && !users.contains(userId))
        users.append(userId);
    else if (!muted)
        users.removeAll(userId);
    if (users.isEmpty())
        next.remove(serverId);
    else
        next.insert(serverId, users);
    if (assign(m_localMuted, next))
        commit(true);
}

// A user without an entry has volume 100. Setting 100, or something that is not a number,
// therefore removes the entry, and the server's entry goes with its last member: with only user A
// at 150, setting A to 100 leaves the map without that server.
void SettingsStore::setMemberVolume(const QString& serverId, const QString& userId, const QVariant& volume)
{
    const auto number = finiteNumber(volume);
    const int value = number ? clampRounded(*number, 0, 200) : 100;
    MemberVolumes next = m_memberVolumes;
    QHash<QString, int> members = next.value(serverId);
    if (value == 100)
        members.remove(userId);
    else
        members.insert(userId, value);
    if (members.isEmpty())
        next.remove(serverId);
    else
        next.insert(serverId, members);
    if (assign(m_memberVolumes, next))
        commit(true);
}

void SettingsStore::setVoiceActivationMode(const QString& mode)
{
    if (kVoiceModes.contains(mode) && assign(m_voiceActivationMode, mode))
        commit(true);
}

void SettingsStore::setPushToTalkShortcut(const QString& shortcut)
{
    if (assign(m_pushToTalkShortcut, shortcut))
        commit(true);
}

void SettingsStore::setPushToTalkRegistrationState(const QString& status, const std::optional<QString>& error)
{
    if (!kPttStatuses.contains(status))
        return;
    // Both assignments run before the test. Joining them directly with || would skip the error
    // whenever the status had changed. One signal then covers both fields.
    const bool statusChanged = assign(m_pttStatus, status);
    const bool errorChanged = assign(m_pttError, error);
    if (statusChanged || errorChanged)
        commit(false);
}

} // namespace nivola::client
