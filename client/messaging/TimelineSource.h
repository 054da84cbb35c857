#pragma once

#include "client/core/api/ApiResult.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace nivola::client {

class ChannelMessageStore;

// What differs between the places a timeline shows (a server's text channel, a conversation):
// where their messages are read, edited and deleted, the lists that the place's hub events keep
// current and the hub group that brings those events, who may manage messages, and how a place
// is opened. The timeline's pieces depend on this, never on the classes of one kind of place.
class TimelineSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The message lists, keyed by place id, that the hub's events for these places keep current.
    [[nodiscard]] virtual ChannelMessageStore& messages() const = 0;

    // A MessagePage towards older messages; without `before` the newest page.
    [[nodiscard]] virtual QCoro::Task<ApiResult> fetchPage(QString placeId, std::optional<QString> before,
                                                           int limit) = 0;
    // A MessageContextPage: `before` and `after` are counts of messages around `messageId`.
    [[nodiscard]] virtual QCoro::Task<ApiResult> fetchContext(QString placeId, QString messageId, int before,
                                                              int after) = 0;
    // The updated message.
    [[nodiscard]] virtual QCoro::Task<ApiResult> edit(QString placeId, QString messageId,
                                                      QString content) = 0;
    [[nodiscard]] virtual QCoro::Task<ApiResult> remove(QString placeId, QString messageId) = 0;
    // An array of MessageRevision, newest first.
    [[nodiscard]] virtual QCoro::Task<ApiResult> fetchRevisions(QString placeId, QString messageId) = 0;

    // The hub group whose events keep the open place's list current.
    virtual void join(const QString& placeId) = 0;
    virtual void leave(const QString& placeId) = 0;

    // Makes a place the open one, so that a jump queued into it is resolved there; false when it
    // cannot be shown from here.
    virtual bool openPlace(const QString& placeId) = 0;

    // Whether the current user may manage others' messages in a place.
    [[nodiscard]] virtual bool canManageMessages(const QString& placeId) const = 0;
    // Whether rows offer replying, editing and deleting here at all.
    [[nodiscard]] virtual bool offersRowActions() const { return true; }

signals:
    // What `canManageMessages` answers may have changed.
    void permissionsChanged();
    // The place's hub group was joined (again): its events arrive from now on, and messages
    // written before may be missing from its list.
    void joined(const QString& placeId);
};

} // namespace nivola::client
