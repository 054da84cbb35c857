#pragma once

#include "MessageTimeline.h"

#include <QObject>
#include <QQmlEngine>

namespace nivola::client {

class ApiClient;
class ChannelMessageStore;
class ChatHubConnection;
class HubStatusStore;
class Localizer;
class Scheduler;
class ServerStore;
class SessionStore;
class ToastStore;

// The open text channel's timeline: while a channel view is attached it follows the active text
// channel (`MessageTimeline::open`), and marks unread messages against the member's join time in
// the active server. Its places come from `ChannelTimelineSource`.
class ChannelTimeline : public MessageTimeline
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString channelId READ channelId NOTIFY channelIdChanged)
    // The channel view sets it while it is shown; detaching closes the channel (and leaves its
    // hub group).
    Q_PROPERTY(bool attached READ attached WRITE setAttached NOTIFY attachedChanged)
public:
    struct Dependencies
    {
        ApiClient& api;
        ChannelMessageStore& messages;
        ServerStore& servers;
        SessionStore& session;
        ChatHubConnection& hub;
        HubStatusStore& hubStatus;
        ToastStore& toasts;
        Localizer& localizer;
        Scheduler& scheduler;
    };

    ChannelTimeline(Dependencies dependencies, QObject* parent);
    static ChannelTimeline* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] QString channelId() const { return placeId(); }
    [[nodiscard]] bool attached() const { return m_attached; }
    void setAttached(bool attached);

signals:
    void channelIdChanged();
    void attachedChanged();

private:
    static Parts parts(const Dependencies& dependencies);
    void updateUnreadContext();

    Dependencies m_deps;
    bool m_attached = false;
};

} // namespace nivola::client
