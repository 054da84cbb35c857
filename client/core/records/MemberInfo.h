#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace nivola::client {

// One member of a server, as the full member list and the paged directory send it.
struct MemberInfo
{
    QString userId;
    QString username;
    QString displayName;
    std::optional<QString> nickname; // replaces the display name inside this server
    std::optional<QString> avatarUrl;
    QString status = QStringLiteral("offline");
    QStringList roleIds; // the server's default role is implicit and never listed
    bool isBot = false;
    bool isMuted = false;
    bool isTextMuted = false;
    std::optional<QString> timedOutUntil;
    bool mentionsEnabled = true;
    QString joinedAt;

    [[nodiscard]] static MemberInfo fromJson(const QJsonObject& object);
    [[nodiscard]] QJsonObject toJson() const;
    // Fields present in `patch` with a usable value replace this member's; absent ones stay, and
    // so do fields whose patch value has the wrong type, so a malformed event cannot blank a
    // name. `userId` is the identity of the entry and is never patched.
    [[nodiscard]] MemberInfo merged(const QJsonObject& patch) const;

    bool operator==(const MemberInfo&) const = default;
};

// One page of the member directory; the last page has no cursor.
struct MemberDirectoryPage
{
    QList<MemberInfo> members;
    std::optional<QString> nextCursor;

    [[nodiscard]] static MemberDirectoryPage fromJson(const QJsonObject& object);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const MemberDirectoryPage&) const = default;
};

} // namespace nivola::client
