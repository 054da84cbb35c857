#pragma once

#include "MessageTimeline.h"
#include "Timeline.h"

#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <qcoro/qcorotask.h>

#include <memory>

namespace nivola::client {

class ApiClient;
class ChannelMessageStore;
class ChatHubConnection;
class HubStatusStore;
class Localizer;
class ReadStateStore;
class Scheduler;
class ServerStore;
class SessionStore;
class ToastStore;

// The open text channel's timeline: while a channel view is attached it follows the active text
// channel (`MessageTimeline::open`), marks unread messages from the channel's read state and the
// member's join time in the active server, tells the read states whether the list is on screen at
// its bottom, and acknowledges reading there. Its places come from `ChannelTimelineSource`.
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
        ReadStateStore& readStates;
    };

    ChannelTimeline(Dependencies dependencies, QObject* parent);
    ~ChannelTimeline() override;
    static ChannelTimeline* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] QString channelId() const { return placeId(); }
    [[nodiscard]] bool attached() const { return m_attached; }
    void setAttached(bool attached);

    // Where the channel's list stands, from the view on every scroll and settling: at the bottom
    // (within reach of the newest message) or not. At the bottom the channel is being read, so the
    // newest message is acknowledged.
    void reportViewport(bool atBottom) override;

signals:
    void channelIdChanged();
    void attachedChanged();

private:
    static Parts parts(const Dependencies& dependencies);
    void updateUnreadContext();
    void placeChanged();
    // Acknowledgements wait for the next frame, so a burst of changes sends one.
    void scheduleAcknowledgement();
    QCoro::Task<> acknowledge();

    static constexpr int kFrameMs = 16;

    Dependencies m_deps;
    bool m_attached = false;
    bool m_atBottom = false;
    bool m_ackScheduled = false;
    // The newest message the service confirmed as read, for the open channel.
    QString m_acknowledged;
    // Channels with an acknowledgement on its way; one at a time per channel, and a newer message
    // that arrived meanwhile is acknowledged when it returns.
    QSet<QString> m_acknowledging;
    // Where the open channel's "New" divider stands.
    struct Divider
    {
        QString messageId;
        std::optional<qint64> atMs;
    };
    Divider m_divider;
    // What the list model was last given, so that an unchanged context redraws nothing.
    std::optional<timeline::UnreadContext> m_context;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nivola::client
