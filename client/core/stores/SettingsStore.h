/*
 * Gives QML and C++ one shared view of the user's preferences. QML reads them as properties and
 * C++ through getters, where unset values stay std::nullopt instead of turning into empty strings.
 * The setters funnel into commit, and a single changed signal serves all properties, so one change
 * makes QML re-read every binding on this store. Device ids and the push-to-talk registration
 * state are read-only for QML and are set from C++.
 */
#pragma once

#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>

#include <optional>

namespace nivola::client {

class KeyValueStorage;

// The user's preferences on this device. Lives for the whole run (never reset); the persisted
// part is written to local storage under "nivola-settings" after every change.
class SettingsStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY changed)
    Q_PROPERTY(QString performanceMode READ performanceMode WRITE setPerformanceMode NOTIFY changed)
    Q_PROPERTY(QString localePreference READ localePreference WRITE setLocalePreference NOTIFY changed)
    Q_PROPERTY(QString micDeviceId READ micDeviceIdText NOTIFY changed)
    Q_PROPERTY(QString outputDeviceId READ outputDeviceIdText NOTIFY changed)
    Q_PROPERTY(bool noiseSuppressionEnabled READ noiseSuppressionEnabled WRITE setNoiseSuppressionEnabled
                   NOTIFY changed)
    Q_PROPERTY(bool echoCancellationEnabled READ echoCancellationEnabled WRITE setEchoCancellationEnabled
                   NOTIFY changed)
    Q_PROPERTY(bool autoGainControlEnabled READ autoGainControlEnabled WRITE setAutoGainControlEnabled NOTIFY
                   changed)
    Q_PROPERTY(int inputGain READ inputGain WRITE setInputGain NOTIFY changed)
    Q_PROPERTY(int outputVolume READ outputVolume WRITE setOutputVolume NOTIFY changed)
    Q_PROPERTY(int roomSoundEffectsVolume READ roomSoundEffectsVolume NOTIFY changed)
    Q_PROPERTY(
        QString voiceActivationMode READ voiceActivationMode WRITE setVoiceActivationMode NOTIFY changed)
    Q_PROPERTY(QString pushToTalkShortcut READ pushToTalkShortcut WRITE setPushToTalkShortcut NOTIFY changed)
    Q_PROPERTY(QString pushToTalkRegistrationStatus READ pushToTalkRegistrationStatus NOTIFY changed)
    Q_PROPERTY(QString pushToTalkRegistrationError READ pushToTalkRegistrationErrorText NOTIFY changed)

public:
    using MutedUsers = QHash<QString, QStringList>;
    using MemberVolumes = QHash<QString, QHash<QString, int>>;

    // Without storage nothing is persisted (a view shown on its own, tests of other stores).
    explicit SettingsStore(QObject* parent);
    // Reads the stored record at once, so the storage must be ready for reading before the store
    // is built.
    explicit SettingsStore(KeyValueStorage* storage, QObject* parent = nullptr);
    // Factory used by the QML engine for the singleton; the second argument is ignored.
    static SettingsStore* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] QString theme() const { return m_theme; }
    [[nodiscard]] QString performanceMode() const { return m_performanceMode; }
    [[nodiscard]] QString localePreference() const { return m_localePreference; }
    // std::nullopt means no device has been chosen. QML sees an empty string in that case.
    [[nodiscard]] std::optional<QString> micDeviceId() const { return m_micDeviceId; }
    [[nodiscard]] std::optional<QString> outputDeviceId() const { return m_outputDeviceId; }
    [[nodiscard]] bool noiseSuppressionEnabled() const { return m_noiseSuppression; }
    [[nodiscard]] bool echoCancellationEnabled() const { return m_echoCancellation; }
    [[nodiscard]] bool autoGainControlEnabled() const { return m_autoGainControl; }
    [[nodiscard]] int inputGain() const { return m_inputGain; }
    [[nodiscard]] int outputVolume() const { return m_outputVolume; }
    [[nodiscard]] int roomSoundEffectsVolume() const { return m_roomSoundEffectsVolume; }
    // Returns a reference into the store, whose contents change with the next mute or unmute; copy
    // the map to keep a snapshot.
    [[nodiscard]] const MutedUsers& localMutedUsersByServer() const { return m_localMuted; }
    // Lists only members whose volume differs from 100, so a missing server or user has to be read
    // as 100.
    [[nodiscard]] const MemberVolumes& memberVolumesByServer() const { return m_memberVolumes; }
    [[nodiscard]] QString voiceActivationMode() const { return m_voiceActivationMode; }
    [[nodiscard]] QString pushToTalkShortcut() const { return m_pushToTalkShortcut; }
    [[nodiscard]] QString pushToTalkRegistrationStatus() const { return m_pttStatus; }
    [[nodiscard]] std::optional<QString> pushToTalkRegistrationError() const { return m_pttError; }

    // Values outside a field's range are ignored (names) or clamped (numbers).
    Q_INVOKABLE void setTheme(const QString& theme);
    // Kept for this run only and not written to storage.
    Q_INVOKABLE void setPerformanceMode(const QString& mode);
    Q_INVOKABLE void setLocalePreference(const QString& preference);
    // Not invokable and without a WRITE accessor, so QML cannot call it. std::nullopt clears the
    // choice and is saved as null.
    void setMicDeviceId(const std::optional<QString>& id);
    void setOutputDeviceId(const std::optional<QString>& id);
    Q_INVOKABLE void setNoiseSuppressionEnabled(bool enabled);
    Q_INVOKABLE void setEchoCancellationEnabled(bool enabled);
    Q_INVOKABLE void setAutoGainControlEnabled(bool enabled);
    Q_INVOKABLE void setInputGain(double percent);
    Q_INVOKABLE void setOutputVolume(double percent);
    // Rounded and clamped to 0–100; a value that is not a finite number becomes 50.
    Q_INVOKABLE void setRoomSoundEffectsVolume(const QVariant& value);
    // Muting twice adds the user once, and the server's entry disappears when its last user is
    // unmuted.
    Q_INVOKABLE void setMemberLocallyMuted(const QString& serverId, const QString& userId, bool muted);
    // Rounded and clamped to 0–200 (not finite: 100); 100 is the default and is never stored.
    Q_INVOKABLE void setMemberVolume(const QString& serverId, const QString& userId, const QVariant& volume);
    Q_INVOKABLE void setVoiceActivationMode(const QString& mode);
    // Stored as given, with no check of the key names.
    Q_INVOKABLE void setPushToTalkShortcut(const QString& shortcut);
    // An unknown status drops the whole call, error included. Leaving out the error clears the
    // previous one, so reporting "registered" also removes an old message.
    void setPushToTalkRegistrationState(const QString& status,
                                        const std::optional<QString>& error = std::nullopt);

    // The persisted record, as written to storage.
    [[nodiscard]] QJsonObject persistedState() const;

signals:
    // Sent once per effective change and without saying which field it was, so listeners compare
    // the values they care about.
    void changed();

private:
    // A QML string property cannot hold std::nullopt, so unset becomes an empty string here and in
    // the two accessors below.
    QString micDeviceIdText() const { return m_micDeviceId.value_or(QString()); }
    QString outputDeviceIdText() const { return m_outputDeviceId.value_or(QString()); }
    QString pushToTalkRegistrationErrorText() const { return m_pttError.value_or(QString()); }

    void load();
    void applyPersisted(const QJsonObject& state);
    // Emits and, when a persisted field changed, writes the record.
    void commit(bool persisted);
    // Needs a non-null m_storage.
    void writePersisted() const;

    // Not owned, and must outlive the store. Null turns saving off.
    KeyValueStorage* m_storage = nullptr;

    // These initial values are the defaults that remain when storage is absent or a stored field
    // is unusable.
    QString m_theme = QStringLiteral("amber");
    QString m_performanceMode = QStringLiteral("tam");
    QString m_localePreference = QStringLiteral("system");
    std::optional<QString> m_micDeviceId;
    std::optional<QString> m_outputDeviceId;
    bool m_noiseSuppression = true;
    bool m_echoCancellation = true;
    bool m_autoGainControl = true;
    // Percent, 0 to 200, where the output volume below ends at 100.
    int m_inputGain = 100;
    int m_outputVolume = 100;
    int m_roomSoundEffectsVolume = 50;
    // Server id to muted user ids, with no repeated users and no empty lists.
    MutedUsers m_localMuted;
    // Server id to user id to percent, 0 to 200. The value 100 and empty inner maps do not occur.
    MemberVolumes m_memberVolumes;
    QString m_voiceActivationMode = QStringLiteral("open-mic");
    QString m_pushToTalkShortcut = QStringLiteral("Alt+Shift+V");
    QString m_pttStatus = QStringLiteral("idle");
    std::optional<QString> m_pttError;
};

} // namespace nivola::client
