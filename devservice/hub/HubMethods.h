#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <utility>

namespace nivola::devservice {

class Database;
class HubConnection;
class HubRegistry;
class HubServer;

struct HubCallResult
{
    QJsonValue result;
    QString error; // empty when the call succeeded

    [[nodiscard]] bool succeeded() const { return error.isEmpty(); }
};

// The methods clients may invoke on the hub. Names match without regard to case, as on the
// published servers; a refused call changes nothing.
class HubMethods
{
public:
    HubMethods(Database& db, HubRegistry& registry, HubServer& hub);

    [[nodiscard]] HubCallResult invoke(HubConnection& caller, const QString& method,
                                       const QJsonArray& arguments);

private:
    HubCallResult joinServer(HubConnection& caller, const QString& serverId);
    HubCallResult leaveServer(HubConnection& caller, const QString& serverId);
    HubCallResult joinChannel(HubConnection& caller, const QString& channelId);
    HubCallResult leaveChannel(HubConnection& caller, const QString& channelId);
    HubCallResult joinConversation(HubConnection& caller, const QString& conversationId);
    HubCallResult leaveConversation(HubConnection& caller, const QString& conversationId);
    HubCallResult startTyping(HubConnection& caller, const QString& channelId);
    HubCallResult startConversationTyping(HubConnection& caller, const QString& conversationId);
    HubCallResult ping(HubConnection& caller, const QString&);
    // Sends "{place: id, userId, username, displayName}" to the group but not to the typist.
    HubCallResult announceTyping(HubConnection& caller, const QString& group, const QString& event,
                                 const std::pair<QString, QString>& place);

    using Handler = HubCallResult (HubMethods::*)(HubConnection&, const QString&);
    struct Method
    {
        QLatin1String name;
        bool takesId;
        Handler handler;
    };
    static const Method kMethods[];

    Database& m_db;
    HubRegistry& m_registry;
    HubServer& m_hub;
};

} // namespace nivola::devservice
