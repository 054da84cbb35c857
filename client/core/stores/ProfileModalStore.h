#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

namespace nivola::client {

// The user whose profile dialog is open, or none (empty).
class ProfileModalStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantMap profile READ profile NOTIFY profileChanged)
public:
    explicit ProfileModalStore(QObject* parent) : QObject(parent) {}
    static ProfileModalStore* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] QVariantMap profile() const { return m_profile; }
    Q_INVOKABLE void openProfile(const QVariantMap& user);
    Q_INVOKABLE void closeProfile() { openProfile({}); }
    void reset() { closeProfile(); }

signals:
    void profileChanged();

private:
    QVariantMap m_profile;
};

} // namespace nivola::client
