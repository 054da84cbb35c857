/*
 * Holds one descriptor map for the member pop-out and exposes it to QML, where an empty map means
 * closed.
 */
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

namespace nivola::client {

// The open member pop-out (at least `serverId` and `userId`), or none (empty).
class MemberPopoutStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantMap popout READ popout NOTIFY popoutChanged)
public:
    // `parent` has no default, so the QML engine cannot construct the store itself and goes
    // through create.
    explicit MemberPopoutStore(QObject* parent) : QObject(parent) {}
    static MemberPopoutStore* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] QVariantMap popout() const { return m_popout; }
    Q_INVOKABLE void openPopout(const QVariantMap& descriptor);
    Q_INVOKABLE void closePopout() { openPopout({}); }
    void reset() { closePopout(); }

signals:
    void popoutChanged();

private:
    QVariantMap m_popout;
};

} // namespace nivola::client
