#pragma once

#include <QObject>
#include <QQmlEngine>

namespace nivola::client {

class KeyValueStorage;

// The presence the user chose ("online", "idle", "dnd", "offline"), kept across restarts.
class PresencePreferenceStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString preference READ preference NOTIFY preferenceChanged)
public:
    explicit PresencePreferenceStore(QObject* parent);
    explicit PresencePreferenceStore(KeyValueStorage* storage, QObject* parent = nullptr);
    static PresencePreferenceStore* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] static bool isPresence(const QString& value);

    [[nodiscard]] QString preference() const { return m_preference; }
    void setPreference(const QString& value);
    void reset();

signals:
    void preferenceChanged();

private:
    KeyValueStorage* m_storage = nullptr;
    QString m_preference = QStringLiteral("online");
};

} // namespace nivola::client
