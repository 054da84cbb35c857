#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace nivola::devservice {

// Who is in which voice channel, as the voice routes and the media server's reports leave it.
// Kept in memory: after a restart of the service nobody is connected to the media server either.
struct VoiceOccupancy
{
    struct Channel
    {
        QString serverId;
        QStringList userIds; // in joining order
    };
    QHash<QString, Channel> channels;          // by channel id
    QHash<QString, QStringList> conversations; // user ids in joining order, by conversation id
    // Grants for a room and user issued before this (Unix seconds) were revoked at the media server
    // when the user was taken out of the room; later grants become valid from it on. By room and
    // user id.
    QHash<QString, qint64> revokedBefore;
};

} // namespace nivola::devservice
