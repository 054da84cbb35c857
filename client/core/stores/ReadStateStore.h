#pragma once

#include "client/core/records/NotificationItem.h"

#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>

#include <optional>

namespace nivola::client {

// How many messages of each server text channel are unread and where the unread part begins, as
// the service last said and as the client has counted since; and which channel list is on screen.
class ReadStateStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The sum of all channel counts (the home badge adds it to the notification count).
    Q_PROPERTY(int totalCount READ totalCount NOTIFY countsChanged)
public:
    explicit ReadStateStore(QObject* parent) : QObject(parent) {}
    static ReadStateStore* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] Q_INVOKABLE int count(const QString& channelId) const { return m_counts.value(channelId); }
    [[nodiscard]] int totalCount() const;
    [[nodiscard]] std::optional<QString> firstUnreadAt(const QString& channelId) const;
    [[nodiscard]] std::optional<QString> firstUnreadMessageId(const QString& channelId) const;
    [[nodiscard]] std::optional<QString> lastReadAt(const QString& channelId) const;
    [[nodiscard]] std::optional<QString> lastReadMessageId(const QString& channelId) const;
    [[nodiscard]] const QString& viewportChannelId() const { return m_viewportChannelId; }
    [[nodiscard]] bool viewportAtBottom() const { return m_viewportAtBottom; }
    // Whether a new message of the channel is read as it arrives: its list is on screen at the bottom.
    [[nodiscard]] bool isReadingAtBottom(const QString& channelId) const
    {
        return !channelId.isEmpty() && m_viewportChannelId == channelId && m_viewportAtBottom;
    }

    // Every listed text channel takes its read state, or, without one, count 0 and no markers.
    void setServerSnapshots(const QStringList& textChannelIds, const QList<ChannelReadState>& readStates);
    void applySnapshot(const ChannelReadState& readState);
    // One more unread message; the first unread markers are set only when the channel has none.
    void incrementFromMessage(const QString& channelId, const QString& messageId, const QString& createdAt);
    // The count goes to 0; the markers stay.
    void clearCount(const QString& channelId);
    void setViewportState(const QString& channelId, bool atBottom);
    void reset();

signals:
    // Anything about the channel changed (count or markers).
    void channelChanged(const QString& channelId);
    void countsChanged();
    void viewportChanged();

private:
    struct Markers
    {
        std::optional<QString> firstUnreadAt;
        std::optional<QString> firstUnreadMessageId;
        std::optional<QString> lastReadAt;
        std::optional<QString> lastReadMessageId;
        bool operator==(const Markers&) const = default;
    };
    // Applies without signalling; true when something changed.
    bool apply(const QString& channelId, int count, const Markers& markers);

    QHash<QString, int> m_counts;
    QHash<QString, Markers> m_markers;
    QString m_viewportChannelId;
    bool m_viewportAtBottom = false;
};

} // namespace nivola::client
