#pragma once

#include "Timeline.h"
#include "client/core/records/ChannelMessage.h"
#include "client/core/stores/ChannelMessageStore.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlEngine>

namespace nivola::client {

// One channel's messages for the timeline view, oldest first, with each row's header, unread
// and highlight marks. It follows the store change by change: an appended message is one row
// inserted, a page of older ones one block inserted at the top, never a reset, so the view keeps
// its scroll position and delegates.
class MessageListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString firstMessageId READ firstMessageId NOTIFY firstMessageIdChanged)
public:
    enum Role {
        IdRole = Qt::UserRole,
        AuthorIdRole,
        AuthorDisplayNameRole,
        AuthorAvatarUrlRole,
        AuthorUsernameRole,
        ContentRole,
        CreatedAtRole,
        EditedAtRole,
        IsDeletedRole,
        PinnedAtRole,
        ReplyToRole,
        ForwardedFromRole,
        LinkPreviewRole,
        PollRole,
        AttachmentsRole,
        ReactionsRole,
        IsOwnRole,
        ShowsHeaderRole,
        UnreadRecentRole,
        ShowsUnreadDividerRole,
        HighlightedRole,
    };

    explicit MessageListModel(ChannelMessageStore& store, QObject* parent = nullptr);

    void setChannelId(const QString& channelId);
    [[nodiscard]] QString channelId() const { return m_channelId; }
    void setUnreadContext(const timeline::UnreadContext& context);
    void setHighlightedMessageId(const QString& messageId);

    [[nodiscard]] int count() const { return int(m_ids.size()); }
    [[nodiscard]] QString firstMessageId() const { return m_ids.isEmpty() ? QString() : m_ids.first(); }
    // The shown list, read from the store (which owns it).
    [[nodiscard]] const QList<ChannelMessage>& messages() const { return m_store.messages(m_channelId); }
    [[nodiscard]] const QList<timeline::RowMarks>& marks() const { return m_marks; }
    // The row of a message, or -1.
    Q_INVOKABLE int indexOfMessage(const QString& messageId) const;
    // One row as a map of role name to value, for views and tests; empty out of range.
    Q_INVOKABLE QVariantMap get(int row) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    void firstMessageIdChanged();

private:
    void onMessagesChanged(const QString& channelId, MessageListChange change);
    void replaceAll(const QList<ChannelMessage>& messages);
    // The record shown in a row. The store's list already holds a change while the rows are
    // being brought in line with it, so a row is checked against its id.
    [[nodiscard]] const ChannelMessage* messageAt(int row) const;
    [[nodiscard]] timeline::RowMarks marksAt(int row) const;
    // Recomputes the marks of rows [from, to] and reports the rows whose marks changed.
    void refreshMarks(int from, int to);

    ChannelMessageStore& m_store;
    QString m_channelId;
    QStringList m_ids; // the rows, by message id
    QList<std::optional<qint64>> m_times;
    QList<timeline::RowMarks> m_marks;
    timeline::UnreadContext m_unread;
    QString m_highlighted;
};

} // namespace nivola::client
