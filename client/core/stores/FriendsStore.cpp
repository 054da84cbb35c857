/*
 * Holds the friends overview (friends, requests in both directions, blocks in both directions) and
 * the user search as lists of JSON objects. Presence is normalised as entries come in, so later
 * comparisons work on four known values. A hash from user id to position speeds up friend lookups
 * and has to be rebuilt whenever the friends list gains, loses or moves entries. Status updates
 * emit presenceChanged for one user, while profile updates and removals signal the overview as a
 * whole.
 */
#include "FriendsStore.h"

#include <QJsonArray>

#include <algorithm>

namespace nivola::client {

namespace {

const QString kUserId = QStringLiteral("userId");
const QString kUser = QStringLiteral("user");
const QString kStatus = QStringLiteral("status");

// An entry without a status key stays without one; it is not turned into "offline" here.
QJsonObject withPresence(QJsonObject entry)
{
    if (entry.contains(kStatus))
        entry.insert(kStatus, FriendsStore::normalisedPresence(entry.value(kStatus).toString()));
    return entry;
}

// Requests carry the person under "user"; the other lists carry them at the top.
QJsonObject withRequestPresence(QJsonObject request)
{
    request.insert(kUser, withPresence(request.value(kUser).toObject()));
    return request;
}

// Items that are not objects are skipped, and a value that is not an array gives an empty list, so
// a missing section of the overview simply clears that list.
QList<QJsonObject> listOf(const QJsonValue& value, bool requests)
{
    QList<QJsonObject> list;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isObject())
            continue;
        list.append(requests ? withRequestPresence(item.toObject()) : withPresence(item.toObject()));
    }
    return list;
}

// Merges the given profile fields; for friends a null avatar also replaces.
QJsonObject merged(QJsonObject entry, const QJsonObject& profile)
{
    for (auto it = profile.constBegin(); it != profile.constEnd(); ++it)
        entry.insert(it.key(), it.value());
    return entry;
}

} // namespace

FriendsStore::FriendsStore(QObject* parent) : QObject(parent) {}

// Any value other than the three listed, including an empty string, becomes "offline".
QString FriendsStore::normalisedPresence(const QString& status)
{
    if (status == QLatin1String("online") || status == QLatin1String("idle") ||
        status == QLatin1String("dnd"))
        return status;
    return QStringLiteral("offline");
}

// Looks only at users blocked by the signed-in user; those who have blocked them are in
// m_blockedBy and do not count here.
bool FriendsStore::isBlocked(const QString& userId) const
{
    return std::any_of(m_blocked.cbegin(), m_blocked.cend(), [&userId](const QJsonObject& entry) {
        return entry.value(kUserId).toString() == userId;
    });
}

// Gives an empty object for someone who is not a friend. The position from the index is used
// unchecked, so it must match the current list.
QJsonObject FriendsStore::friendEntry(const QString& userId) const
{
    const auto found = m_friendIndex.constFind(userId);
    return found == m_friendIndex.constEnd() ? QJsonObject() : m_friends.at(*found);
}

// Maps each friend's id to its position. Should an id occur twice, the later position wins.
void FriendsStore::reindex()
{
    m_friendIndex.clear();
    m_friendIndex.reserve(m_friends.size());
    for (qsizetype i = 0; i < m_friends.size(); ++i)
        m_friendIndex.insert(m_friends.at(i).value(kUserId).toString(), i);
}

// Replaces all five lists at once, so a section missing from the overview ends up empty rather
// than keeping old entries. It also ends the loading state, and the signals come last so that
// listeners see lists, index and flags already in agreement.
void FriendsStore::applyOverview(const QJsonObject& overview)
{
    m_friends = listOf(overview.value(QLatin1StringView("friends")), false);
    m_incoming = listOf(overview.value(QLatin1StringView("incomingRequests")), true);
    m_outgoing = listOf(overview.value(QLatin1StringView("outgoingRequests")), true);
    m_blocked = listOf(overview.value(QLatin1StringView("blockedUsers")), false);
    m_blockedBy = listOf(overview.value(QLatin1StringView("blockedByUsers")), false);
    reindex();
    m_overviewLoaded = true;
    m_overviewLoading = false;
    emit overviewChanged();
    emit loadingChanged();
}

void FriendsStore::setOverviewLoading(bool loading)
{
    if (m_overviewLoading == loading)
        return;
    m_overviewLoading = loading;
    emit loadingChanged();
}

// Updates the user wherever a status is shown: the friend entry, requests in both directions and
// search results. The blocked lists are not touched. A user found in several places still causes
// one signal, and none is sent if every copy already shows the status. An unknown value such as
// "away" is stored as "offline".
void FriendsStore::updateFriendStatus(const QString& userId, const QString& status)
{
    const QString shown = normalisedPresence(status);
    bool changed = false;
    if (const auto found = m_friendIndex.constFind(userId); found != m_friendIndex.constEnd()) {
        QJsonObject entry = m_friends.at(*found);
        if (entry.value(kStatus).toString() != shown) {
            entry.insert(kStatus, shown);
            m_friends[*found] = entry;
            changed = true;
        }
    }
    for (QList<QJsonObject>* requests : {&m_incoming, &m_outgoing}) {
        for (QJsonObject& request : *requests) {
            // QJsonObject hands out nested objects as copies, so the changed user has to be
            // written back into the request.
            QJsonObject user = request.value(kUser).toObject();
            if (user.value(kUserId).toString() != userId || user.value(kStatus).toString() == shown)
                continue;
            user.insert(kStatus, shown);
            request.insert(kUser, user);
            changed = true;
        }
    }
    for (QJsonObject& result : m_searchResults) {
        if (result.value(kUserId).toString() == userId && result.value(kStatus).toString() != shown) {
            result.insert(kStatus, shown);
            changed = true;
        }
    }
    if (changed)
        emit presenceChanged(userId);
}

void FriendsStore::updateUserProfile(const QString& userId, const QJsonObject& profile)
{
    // Only these three keys are taken over. Leaving out userId keeps the friend index valid, and
    // leaving out status keeps presence that was not normalised from slipping in. A key given as
    // null is copied too, so it overwrites the old value.
    QJsonObject fields;
    for (const QLatin1StringView key :
         {QLatin1StringView("displayName"), QLatin1StringView("avatarUrl"), QLatin1StringView("username")}) {
        if (profile.contains(key))
            fields.insert(key, profile.value(key));
    }
    if (fields.isEmpty())
        return;
    bool changed = false;
    // Counts a match as a change without comparing values, so a profile that repeats the known
    // fields still emits the signal.
    const auto apply = [&](QList<QJsonObject>& list) {
        for (QJsonObject& entry : list) {
            if (entry.value(kUserId).toString() == userId) {
                entry = merged(entry, fields);
                changed = true;
            }
        }
    };
    apply(m_friends);
    apply(m_blocked);
    apply(m_blockedBy);
    for (QList<QJsonObject>* requests : {&m_incoming, &m_outgoing}) {
        for (QJsonObject& request : *requests) {
            if (request.value(kUser).toObject().value(kUserId).toString() == userId) {
                request.insert(kUser, merged(request.value(kUser).toObject(), fields));
                changed = true;
            }
        }
    }
    // Search results are tracked apart from the overview, so a user who appears only there does
    // not make the overview lists refresh.
    bool searchChangedToo = false;
    for (QJsonObject& result : m_searchResults) {
        if (result.value(kUserId).toString() == userId) {
            result = merged(result, fields);
            searchChangedToo = true;
        }
    }
    if (changed)
        emit overviewChanged();
    if (searchChangedToo)
        emit searchChanged();
}

void FriendsStore::removeFriend(const QString& userId)
{
    if (!m_friendIndex.contains(userId))
        return;
    // Removal shifts the friends behind this one, so the index must be rebuilt before anyone hears
    // of the change: removing position 1 of 3 moves the friend at 2 to 1.
    m_friends.removeAt(m_friendIndex.value(userId));
    reindex();
    emit overviewChanged();
}

void FriendsStore::setSearchQuery(const QString& query)
{
    if (m_searchQuery == query)
        return;
    m_searchQuery = query;
    emit searchChanged();
}

// Stores the results with presence normalised, which updateFriendStatus relies on for its
// comparison. The query and the loading flag are left as they are.
void FriendsStore::setSearchResults(const QList<QJsonObject>& results)
{
    m_searchResults.clear();
    for (const QJsonObject& result : results)
        m_searchResults.append(withPresence(result));
    emit searchChanged();
}

void FriendsStore::setSearchLoading(bool loading)
{
    if (m_searchLoading == loading)
        return;
    m_searchLoading = loading;
    emit searchChanged();
}

void FriendsStore::clearSearch()
{
    m_searchQuery.clear();
    m_searchResults.clear();
    m_searchLoading = false;
    emit searchChanged();
}

// Clears the data and the flags first and signals afterwards, so a listener reacting to the first
// signal already finds the whole store empty. The signals go out even if nothing was loaded.
void FriendsStore::reset()
{
    m_friends.clear();
    m_incoming.clear();
    m_outgoing.clear();
    m_blocked.clear();
    m_blockedBy.clear();
    m_friendIndex.clear();
    m_overviewLoaded = false;
    m_overviewLoading = false;
    m_searchQuery.clear();
    m_searchResults.clear();
    m_searchLoading = false;
    emit overviewChanged();
    emit searchChanged();
    emit loadingChanged();
}

} // namespace nivola::client
