/*
 * Gives a QML dialog the one item it is about to delete, filled by load() and acted on by
 * confirm(). Its properties share one changed signal, so a single emit refreshes the name, the
 * body text and the confirm state together.
 */
#pragma once

#include "client/core/DialogViewModel.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

namespace nivola::client {

class ChannelActions;
class ServerStore;

// The delete confirmation of a channel or a category.
class ChannelDeleteViewModel : public DialogViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // The server; empty follows the active one.
    Q_PROPERTY(QString serverId MEMBER m_serverId NOTIFY changed)
    // "category", "text" or "voice".
    Q_PROPERTY(QString itemKind READ itemKind NOTIFY changed)
    Q_PROPERTY(QString itemId READ itemId NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString bodyKey READ bodyKey NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
public:
    explicit ChannelDeleteViewModel(QObject* parent = nullptr);

    void setServices(ChannelActions* actions, ServerStore* servers);

    [[nodiscard]] QString itemKind() const { return m_kind; }
    [[nodiscard]] QString itemId() const { return m_itemId; }
    [[nodiscard]] QString name() const { return m_name; }
    [[nodiscard]] QString bodyKey() const;
    // The id doubles as the loaded flag. Being busy blocks a second confirmation while the first
    // is running.
    [[nodiscard]] bool canConfirm() const { return !busy() && !m_itemId.isEmpty(); }

    // `kind` "category" or a channel kind.
    Q_INVOKABLE void load(const QString& kind, const QString& id);
    // Starts the coroutine and returns without waiting; the QML caller gets no result.
    Q_INVOKABLE void confirm() { run(); }

protected:
    void resolveServices(QQmlEngine* engine) override;

private:
    QCoro::Task<> run();
    [[nodiscard]] QString shownServerId() const;

    // QPointer does not own the service and turns null when it is destroyed, which the checks in
    // the methods rely on.
    QPointer<ChannelActions> m_actions;
    QPointer<ServerStore> m_servers;
    QString m_serverId;
    QString m_kind;
    QString m_itemId;
    QString m_name;
};

} // namespace nivola::client
