#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

namespace nivola::client {

// The friends overview (friends, incoming and outgoing requests, blocked and blocked-by users)
// and the user search of the friends panel. Entries are the wire's records with their presence
// words normalised (anything but the four words reads "offline"); every action replaces whole
// entries.
class FriendsStore : public QObject
{
    Q_OBJECT
public:
    explicit FriendsStore(QObject* parent = nullptr);

    [[nodiscard]] const QList<QJsonObject>& friends() const { return m_friends; }
    [[nodiscard]] const QList<QJsonObject>& incomingRequests() const { return m_incoming; }
    [[nodiscard]] const QList<QJsonObject>& outgoingRequests() const { return m_outgoing; }
    [[nodiscard]] const QList<QJsonObject>& blockedUsers() const { return m_blocked; }
    [[nodiscard]] const QList<QJsonObject>& blockedByUsers() const { return m_blockedBy; }
    [[nodiscard]] bool overviewLoaded() const { return m_overviewLoaded; }
    [[nodiscard]] bool overviewLoading() const { return m_overviewLoading; }
    [[nodiscard]] const QString& searchQuery() const { return m_searchQuery; }
    [[nodiscard]] const QList<QJsonObject>& searchResults() const { return m_searchResults; }
    [[nodiscard]] bool searchLoading() const { return m_searchLoading; }

    [[nodiscard]] bool isFriend(const QString& userId) const { return m_friendIndex.contains(userId); }
    [[nodiscard]] bool isBlocked(const QString& userId) const;
    // The friend's entry, or an empty object.
    [[nodiscard]] QJsonObject friendEntry(const QString& userId) const;

    // The overview as the service answered it; a list that is missing reads as empty.
    void applyOverview(const QJsonObject& overview);
    void setOverviewLoading(bool loading);
    void updateFriendStatus(const QString& userId, const QString& status);
    // `profile`: any of displayName, avatarUrl, username; given fields replace, missing ones stay.
    void updateUserProfile(const QString& userId, const QJsonObject& profile);
    void removeFriend(const QString& userId);
    void setSearchQuery(const QString& query);
    void setSearchResults(const QList<QJsonObject>& results);
    void setSearchLoading(bool loading);
    void clearSearch();
    void reset();

    [[nodiscard]] static QString normalisedPresence(const QString& status);

signals:
    // Any of the five lists changed (not for a presence change alone).
    void overviewChanged();
    // One friend's presence changed (also for request and search entries of that user).
    void presenceChanged(const QString& userId);
    void searchChanged();
    void loadingChanged();

private:
    void reindex();

    QList<QJsonObject> m_friends;
    QList<QJsonObject> m_incoming;
    QList<QJsonObject> m_outgoing;
    QList<QJsonObject> m_blocked;
    QList<QJsonObject> m_blockedBy;
    QHash<QString, qsizetype> m_friendIndex;
    bool m_overviewLoaded = false;
    bool m_overviewLoading = false;
    QString m_searchQuery;
    QList<QJsonObject> m_searchResults;
    bool m_searchLoading = false;
};

} // namespace nivola::client
