#include "Messages.h"

#include "Service.h"
#include "Users.h"
#include "hub/HubServer.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace nivola::devservice {

namespace {

bool isForbiddenControl(char32_t c)
{
    return (c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') || c == 0x7F;
}

QJsonValue linkPreviewValue(const QVariant& stored)
{
    if (stored.isNull() || stored.toString().isEmpty())
        return QJsonValue::Null;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toString().toUtf8());
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(QJsonValue::Null);
}

} // namespace

Response messageError(int status, const QString& code, const QString& message, const QJsonObject& metadata)
{
    return Response::error(status, code, message, metadata);
}

Response messageNotFound()
{
    return messageError(404, QStringLiteral("messages.message_not_found"),
                        QStringLiteral("Message not found."));
}

QString messageSelect()
{
    return QStringLiteral(
        "SELECT m.seq, m.id, m.channel_id, m.author_id, m.content, m.reply_to_id, m.created_at, "
        "m.edited_at, m.pinned_at, m.is_deleted, m.link_preview, u.username AS author_username, "
        "u.display_name AS author_display_name, u.avatar_url AS author_avatar_url, r.id AS reply_id, "
        "r.author_id AS reply_author_id, r.content AS reply_content, r.is_deleted AS reply_is_deleted, "
        "ru.display_name AS reply_display_name, ru.avatar_url AS reply_avatar_url "
        "FROM messages m JOIN users u ON u.id = m.author_id "
        "LEFT JOIN messages r ON r.id = m.reply_to_id LEFT JOIN users ru ON ru.id = r.author_id ");
}

QJsonObject messageJson(const Row& row)
{
    QJsonValue replyTo = QJsonValue::Null;
    if (!row.value(QStringLiteral("reply_id")).isNull()) {
        const bool deleted = row.value(QStringLiteral("reply_is_deleted")).toBool();
        replyTo = QJsonObject{
            {"id", row.value(QStringLiteral("reply_id")).toString()},
            {"authorId", row.value(QStringLiteral("reply_author_id")).toString()},
            {"authorDisplayName", row.value(QStringLiteral("reply_display_name")).toString()},
            {"authorAvatarUrl", textOrNull(row.value(QStringLiteral("reply_avatar_url")))},
            {"content", deleted ? QString() : row.value(QStringLiteral("reply_content")).toString()},
            {"isDeleted", deleted},
        };
    }
    return QJsonObject{
        {"id", row.value(QStringLiteral("id")).toString()},
        {"channelId", row.value(QStringLiteral("channel_id")).toString()},
        {"authorId", row.value(QStringLiteral("author_id")).toString()},
        {"authorDisplayName", row.value(QStringLiteral("author_display_name")).toString()},
        {"authorAvatarUrl", textOrNull(row.value(QStringLiteral("author_avatar_url")))},
        {"authorUsername", row.value(QStringLiteral("author_username")).toString()},
        {"content", row.value(QStringLiteral("content")).toString()},
        {"createdAt", row.value(QStringLiteral("created_at")).toString()},
        {"editedAt", textOrNull(row.value(QStringLiteral("edited_at")))},
        {"isDeleted", row.value(QStringLiteral("is_deleted")).toBool()},
        {"pinnedAt", textOrNull(row.value(QStringLiteral("pinned_at")))},
        {"replyTo", replyTo},
        {"forwardedFrom", QJsonValue::Null},
        {"linkPreview", linkPreviewValue(row.value(QStringLiteral("link_preview")))},
        {"poll", QJsonValue::Null},
        {"attachments", QJsonArray{}},
        {"reactions", QJsonArray{}},
    };
}

std::optional<Row> findMessage(Database& db, const QString& channelId, const QString& messageId)
{
    return db.one(messageSelect() +
                      QStringLiteral("WHERE m.id = ? AND m.channel_id = ? AND m.is_deleted = 0"),
                  {messageId, channelId});
}

std::optional<Response> takeContent(const QJsonValue& value, QString& trimmed)
{
    if (!value.isString())
        return messageError(400, QStringLiteral("messages.request_invalid"),
                            QStringLiteral("content must be text."));
    trimmed = value.toString().trimmed();
    const QList<uint> characters = trimmed.toUcs4();
    for (const uint c : characters) {
        if (isForbiddenControl(c))
            return messageError(400, QStringLiteral("messages.content_invalid"),
                                QStringLiteral("The message contains control characters."));
    }
    if (characters.size() > kMaxMessageLength)
        return messageError(
            400, QStringLiteral("messages.content_invalid"),
            QStringLiteral("A message can have at most %1 characters.").arg(kMaxMessageLength),
            {{"maxLength", kMaxMessageLength}});
    return std::nullopt;
}

std::optional<Response> sendBlocked(Service& service, const ChannelScope& scope)
{
    const auto member = service.db().one(QStringLiteral("SELECT is_text_muted, timed_out_until FROM members "
                                                        "WHERE server_id = ? AND user_id = ?"),
                                         {scope.server.id, scope.server.access.userId()});
    if (!member)
        return forbidden();
    const QDateTime timedOutUntil =
        QDateTime::fromString(member->value(QStringLiteral("timed_out_until")).toString(), Qt::ISODateWithMs);
    if (member->value(QStringLiteral("is_text_muted")).toBool() ||
        (timedOutUntil.isValid() && timedOutUntil > service.clock().now()))
        return messageError(403, QStringLiteral("messages.send_blocked"),
                            QStringLiteral("Your ability to send messages is restricted."));
    return std::nullopt;
}

QJsonObject postMessage(Service& service, const QString& channelId, const QString& authorId,
                        const QString& content, const QString& replyToId, const QString& linkPreviewJson)
{
    const auto orNull = [](const QString& text) {
        return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
    };
    const QString id = newId();
    Database& db = service.db();
    db.exec(
        QStringLiteral("INSERT INTO messages (id, channel_id, author_id, content, reply_to_id, created_at, "
                       "link_preview) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {id, channelId, authorId, content, orNull(replyToId), service.clock().nowIso(),
         orNull(linkPreviewJson)});
    const QJsonObject record = messageJson(*findMessage(db, channelId, id));
    notifyChannel(service, channelId, QStringLiteral("NewMessage"), record);
    return record;
}

void notifyChannel(Service& service, const QString& channelId, const QString& event,
                   const QJsonObject& payload)
{
    service.hub().sendToGroup(HubServer::channelGroup(channelId), event, QJsonArray{payload});
}

} // namespace nivola::devservice
