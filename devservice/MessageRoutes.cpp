#include "Community.h"
#include "Database.h"
#include "Messages.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"
#include "Users.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <cmath>

// The messages of text channels: pages, the window around one message, sending, editing,
// deleting and the edit history.
namespace nivola::devservice {

namespace {

constexpr int kDefaultPage = 50;
constexpr int kMaxPage = 100;
constexpr int kDefaultContext = 25;
constexpr int kMaxContext = 100;
// Any author may post this many messages within the window, across all channels.
constexpr int kBurstMessages = 5;
constexpr qint64 kBurstWindowMs = 5000;
constexpr int kMaxPreviewText = 1000;

Response requestInvalid(const QString& message)
{
    return messageError(400, QStringLiteral("messages.request_invalid"), message);
}

// A whole-number query value within bounds, or the refusal.
std::optional<Response> countParam(const Request& request, const QString& name, int fallback, int lowest,
                                   int highest, int& value)
{
    value = fallback;
    if (!request.query.hasQueryItem(name))
        return std::nullopt;
    bool ok = false;
    value = request.query.queryItemValue(name).toInt(&ok);
    if (!ok || value < lowest || value > highest)
        return requestInvalid(
            QStringLiteral("%1 must be a whole number from %2 to %3.").arg(name).arg(lowest).arg(highest));
    return std::nullopt;
}

// Seconds until `readyAt`, rounded up, at least 1.
int secondsUntil(const QDateTime& now, const QDateTime& readyAt)
{
    return std::max<int>(1, int(std::ceil(double(now.msecsTo(readyAt)) / 1000.0)));
}

Response tooFast(const QString& code, const QString& message, int retryAfter)
{
    Response response = messageError(429, code, message, {{"retryAfterSeconds", retryAfter}});
    response.headers.append({"Retry-After", QByteArray::number(retryAfter)});
    return response;
}

// Slowmode holds one member to one message per interval in the channel (message managers are
// exempt); the burst limit holds every author everywhere.
std::optional<Response> checkPace(Service& service, const ChannelScope& scope)
{
    Database& db = service.db();
    const QString& userId = scope.server.access.userId();
    const QDateTime now = service.clock().now();
    const int slowmode = scope.channel.value(QStringLiteral("slowmode_seconds")).toInt();
    if (slowmode > 0 && !scope.can(Permission::ManageMessages)) {
        const auto last = db.one(QStringLiteral("SELECT created_at FROM messages WHERE author_id = ? AND "
                                                "channel_id = ? ORDER BY created_at DESC LIMIT 1"),
                                 {userId, scope.id});
        if (last) {
            const QDateTime readyAt =
                QDateTime::fromString(last->value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs)
                    .addSecs(slowmode);
            if (readyAt > now)
                return tooFast(QStringLiteral("messages.slowmode_rate_limited"),
                               QStringLiteral("Slowmode is on in this channel."), secondsUntil(now, readyAt));
        }
    }
    const QList<Row> recent =
        db.all(QStringLiteral("SELECT created_at FROM messages WHERE author_id = ? AND created_at > ? "
                              "ORDER BY created_at DESC LIMIT ?"),
               {userId, now.addMSecs(-kBurstWindowMs).toString(Qt::ISODateWithMs), kBurstMessages});
    if (recent.size() >= kBurstMessages) {
        const QDateTime readyAt =
            QDateTime::fromString(recent.last().value(QStringLiteral("created_at")).toString(),
                                  Qt::ISODateWithMs)
                .addMSecs(kBurstWindowMs);
        return tooFast(QStringLiteral("messages.rate_limited"), QStringLiteral("Too many messages."),
                       secondsUntil(now, readyAt));
    }
    return std::nullopt;
}

bool isWebUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// The sender's resolved preview, reduced to its five fields; `stored` stays empty without one.
std::optional<Response> takeLinkPreview(const QJsonObject& body, QString& stored)
{
    const QJsonValue value = body.value("linkPreview");
    if (body.value("suppressLinkPreview").toBool() || value.isNull() || value.isUndefined())
        return std::nullopt;
    const QJsonObject preview = value.toObject();
    if (!value.isObject() || !preview.value("url").isString() || !isWebUrl(preview.value("url").toString()))
        return requestInvalid(QStringLiteral("linkPreview needs an http or https url."));
    QJsonObject kept{{"url", preview.value("url").toString()}};
    for (const char* field : {"title", "description", "siteName", "imageUrl"}) {
        const QJsonValue text = preview.value(QLatin1String(field));
        if (!text.isString() && !text.isNull() && !text.isUndefined())
            return requestInvalid(
                QStringLiteral("linkPreview.%1 must be text or null.").arg(QLatin1String(field)));
        const QString trimmed = text.toString().trimmed().left(kMaxPreviewText);
        const bool usable = !trimmed.isEmpty() && (qstrcmp(field, "imageUrl") != 0 || isWebUrl(trimmed));
        kept.insert(QLatin1String(field), usable ? QJsonValue(trimmed) : QJsonValue(QJsonValue::Null));
    }
    stored = QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact));
    return std::nullopt;
}

std::optional<Response> openTextChannel(Service& service, const Request& request, ChannelScope& scope,
                                        std::optional<Permission> required = std::nullopt)
{
    if (auto refused = openChannel(service, request, scope, required))
        return refused;
    if (scope.channel.value(QStringLiteral("type")).toString() != QLatin1String("text"))
        return requestInvalid(QStringLiteral("Only text channels hold messages."));
    return std::nullopt;
}

qint64 seqOf(const Row& row)
{
    return row.value(QStringLiteral("seq")).toLongLong();
}

bool olderExists(Database& db, const QString& channelId, qint64 seq)
{
    return db
        .one(QStringLiteral(
                 "SELECT 1 FROM messages WHERE channel_id = ? AND is_deleted = 0 AND seq < ? LIMIT 1"),
             {channelId, seq})
        .has_value();
}

QJsonArray recordsOf(const QList<Row>& rows, qsizetype count, bool reversed)
{
    QJsonArray records;
    for (qsizetype i = 0; i < count; ++i)
        records.append(messageJson(rows[reversed ? count - 1 - i : i]));
    return records;
}

// Up to `limit` messages older than `beforeSeq` (newest first from the store), one extra telling
// whether more exist.
QList<Row> olderRows(Database& db, const QString& channelId, qint64 beforeSeq, int limit)
{
    return db.all(messageSelect() +
                      QStringLiteral("WHERE m.channel_id = ? AND m.is_deleted = 0 AND m.seq < ? "
                                     "ORDER BY m.seq DESC LIMIT ?"),
                  {channelId, beforeSeq, limit + 1});
}

QList<Row> newerRows(Database& db, const QString& channelId, qint64 afterSeq, int limit)
{
    return db.all(messageSelect() +
                      QStringLiteral("WHERE m.channel_id = ? AND m.is_deleted = 0 AND m.seq > ? "
                                     "ORDER BY m.seq ASC LIMIT ?"),
                  {channelId, afterSeq, limit + 1});
}

// The cursor message's place in the channel; deleted messages still mark a place.
std::optional<qint64> cursorSeq(Database& db, const QString& channelId, const QString& messageId)
{
    const auto row = db.one(QStringLiteral("SELECT seq FROM messages WHERE id = ? AND channel_id = ?"),
                            {messageId, channelId});
    if (!row)
        return std::nullopt;
    return seqOf(*row);
}

Response listMessages(Service& service, Request& request)
{
    ChannelScope scope;
    if (auto refused = openTextChannel(service, request, scope, Permission::ReadMessageHistory))
        return *refused;
    int limit = 0;
    if (auto refused = countParam(request, QStringLiteral("limit"), kDefaultPage, 1, kMaxPage, limit))
        return *refused;
    const QString before = request.query.queryItemValue(QStringLiteral("before"));
    const QString after = request.query.queryItemValue(QStringLiteral("after"));
    if (!before.isEmpty() && !after.isEmpty())
        return requestInvalid(QStringLiteral("Give before or after, not both."));
    Database& db = service.db();

    if (!after.isEmpty()) {
        const auto from = cursorSeq(db, scope.id, after);
        if (!from)
            return messageNotFound();
        const QList<Row> rows = newerRows(db, scope.id, *from, limit);
        const qsizetype count = std::min<qsizetype>(rows.size(), limit);
        return Response::json(QJsonObject{
            {"messages", recordsOf(rows, count, false)},
            {"hasMore", count > 0 ? olderExists(db, scope.id, seqOf(rows.first()))
                                  : olderExists(db, scope.id, *from + 1)},
            {"oldestId", count > 0 ? QJsonValue(rows.first().value(QStringLiteral("id")).toString())
                                   : QJsonValue(QJsonValue::Null)},
            {"hasNewer", rows.size() > limit},
        });
    }

    qint64 from = std::numeric_limits<qint64>::max();
    if (!before.isEmpty()) {
        const auto seq = cursorSeq(db, scope.id, before);
        if (!seq)
            return messageNotFound();
        from = *seq;
    }
    const QList<Row> rows = olderRows(db, scope.id, from, limit);
    const qsizetype count = std::min<qsizetype>(rows.size(), limit);
    return Response::json(QJsonObject{
        {"messages", recordsOf(rows, count, true)},
        {"hasMore", rows.size() > limit},
        {"oldestId", count > 0 ? QJsonValue(rows[count - 1].value(QStringLiteral("id")).toString())
                               : QJsonValue(QJsonValue::Null)},
    });
}

Response messageContext(Service& service, Request& request)
{
    ChannelScope scope;
    if (auto refused = openTextChannel(service, request, scope, Permission::ReadMessageHistory))
        return *refused;
    int before = 0;
    int after = 0;
    if (auto refused = countParam(request, QStringLiteral("before"), kDefaultContext, 0, kMaxContext, before))
        return *refused;
    if (auto refused = countParam(request, QStringLiteral("after"), kDefaultContext, 0, kMaxContext, after))
        return *refused;
    Database& db = service.db();
    const auto target = findMessage(db, scope.id, request.param(QStringLiteral("messageId")));
    if (!target)
        return messageNotFound();
    const QList<Row> older = olderRows(db, scope.id, seqOf(*target), before);
    const QList<Row> newer = newerRows(db, scope.id, seqOf(*target), after);
    const qsizetype olderCount = std::min<qsizetype>(older.size(), before);
    QJsonArray messages = recordsOf(older, olderCount, true);
    messages.append(messageJson(*target));
    for (const QJsonValue& record : recordsOf(newer, std::min<qsizetype>(newer.size(), after), false))
        messages.append(record);
    return Response::json(QJsonObject{
        {"messages", messages},
        {"hasOlder", older.size() > before},
        {"hasNewer", newer.size() > after},
        {"messageId", target->value(QStringLiteral("id")).toString()},
    });
}

Response sendMessage(Service& service, Request& request)
{
    ChannelScope scope;
    if (auto refused = openTextChannel(service, request, scope, Permission::SendMessages))
        return *refused;
    if (auto refused = sendBlocked(service, scope))
        return *refused;
    const QJsonObject& body = request.json;

    QString content;
    if (auto refused =
            takeContent(body.contains("content") ? body.value("content") : QJsonValue(QString()), content))
        return *refused;
    const QJsonValue attachments = body.value("attachments");
    if (!attachments.isUndefined() && !attachments.isNull() && !attachments.isArray())
        return requestInvalid(QStringLiteral("attachments must be a list."));
    // Files are not stored by this service yet: refusing keeps them from vanishing silently.
    if (!attachments.toArray().isEmpty())
        return messageError(400, QStringLiteral("messages.attachment_upload_invalid"),
                            QStringLiteral("Attachments are not accepted yet."));
    if (!body.value("poll").isUndefined() && !body.value("poll").isNull())
        return messageError(400, QStringLiteral("messages.poll_invalid"),
                            QStringLiteral("Polls are not accepted yet."));
    if (content.isEmpty())
        return messageError(400, QStringLiteral("messages.content_required"),
                            QStringLiteral("A message needs content or at least one attachment."));

    QString replyToId;
    const QJsonValue reply = body.value("replyToMessageId");
    if (!reply.isUndefined() && !reply.isNull()) {
        replyToId = reply.toString();
        if (!reply.isString() || !findMessage(service.db(), scope.id, replyToId))
            return messageError(400, QStringLiteral("messages.reply_target_not_found"),
                                QStringLiteral("The message being replied to was not found."));
    }
    QString linkPreview;
    if (auto refused = takeLinkPreview(body, linkPreview))
        return *refused;
    if (auto refused = checkPace(service, scope))
        return *refused;
    return Response::json(postMessage(service, scope.id, request.userId, content, replyToId, linkPreview));
}

Response editMessage(Service& service, Request& request)
{
    ChannelScope scope;
    if (auto refused = openTextChannel(service, request, scope))
        return *refused;
    Database& db = service.db();
    const QString messageId = request.param(QStringLiteral("messageId"));
    const auto message = findMessage(db, scope.id, messageId);
    if (!message)
        return messageNotFound();
    // Nobody edits another's words, whatever their roles.
    if (message->value(QStringLiteral("author_id")).toString() != request.userId)
        return forbidden();
    QString content;
    if (auto refused = takeContent(request.json.value("content"), content))
        return *refused;
    if (content.isEmpty())
        return messageError(400, QStringLiteral("messages.content_required"),
                            QStringLiteral("A message needs content or at least one attachment."));
    const bool dropPreview = request.json.value("suppressLinkPreview").toBool();
    const QString previous = message->value(QStringLiteral("content")).toString();
    if (content == previous && !dropPreview)
        return Response::json(messageJson(*message));

    const QString now = service.clock().nowIso();
    db.begin();
    if (content != previous) {
        db.exec(QStringLiteral("INSERT INTO message_revisions (id, message_id, content, captured_at) "
                               "VALUES (?, ?, ?, ?)"),
                {newId(), messageId, previous, now});
        db.exec(QStringLiteral("UPDATE messages SET content = ?, edited_at = ? WHERE id = ?"),
                {content, now, messageId});
    }
    if (dropPreview)
        db.exec(QStringLiteral("UPDATE messages SET link_preview = NULL WHERE id = ?"), {messageId});
    db.commit();
    const QJsonObject record = messageJson(*findMessage(db, scope.id, messageId));
    notifyChannel(service, scope.id, QStringLiteral("MessageUpdated"), record);
    return Response::json(record);
}

Response deleteMessage(Service& service, Request& request)
{
    ChannelScope scope;
    if (auto refused = openTextChannel(service, request, scope))
        return *refused;
    Database& db = service.db();
    const QString messageId = request.param(QStringLiteral("messageId"));
    const auto message = findMessage(db, scope.id, messageId);
    if (!message)
        return messageNotFound();
    if (message->value(QStringLiteral("author_id")).toString() != request.userId &&
        !scope.can(Permission::ManageMessages))
        return forbidden();
    // The row stays as a marker for replies and paging; its words and history go.
    db.begin();
    db.exec(QStringLiteral("UPDATE messages SET is_deleted = 1, content = '', link_preview = NULL, "
                           "pinned_at = NULL WHERE id = ?"),
            {messageId});
    db.exec(QStringLiteral("DELETE FROM message_revisions WHERE message_id = ?"), {messageId});
    db.commit();
    notifyChannel(service, scope.id, QStringLiteral("MessageDeleted"),
                  QJsonObject{{"channelId", scope.id}, {"messageId", messageId}});
    return Response::noContent();
}

Response listRevisions(Service& service, Request& request)
{
    ChannelScope scope;
    if (auto refused = openTextChannel(service, request, scope, Permission::ReadMessageHistory))
        return *refused;
    Database& db = service.db();
    const QString messageId = request.param(QStringLiteral("messageId"));
    if (!findMessage(db, scope.id, messageId))
        return messageNotFound();
    // Newest first: the history reads back from the current text.
    QJsonArray revisions;
    for (const Row& row : db.all(QStringLiteral("SELECT id, content, captured_at FROM message_revisions "
                                                "WHERE message_id = ? ORDER BY captured_at DESC, rowid DESC"),
                                 {messageId}))
        revisions.append(QJsonObject{{"id", row.value(QStringLiteral("id")).toString()},
                                     {"content", row.value(QStringLiteral("content")).toString()},
                                     {"capturedAt", row.value(QStringLiteral("captured_at")).toString()}});
    return Response::json(revisions);
}

} // namespace

void registerMessageRoutes(Router& router, Service& service)
{
    const auto bind = [&service](auto handler) { return bound(service, handler); };
    const QString messages = QStringLiteral("/api/channels/{channelId}/messages");
    router.add("GET", messages, Access::User, bind(listMessages));
    router.add("POST", messages, Access::User, bind(sendMessage));
    router.add("GET", messages + QStringLiteral("/{messageId}/context"), Access::User, bind(messageContext));
    router.add("GET", messages + QStringLiteral("/{messageId}/revisions"), Access::User, bind(listRevisions));
    router.add("PATCH", messages + QStringLiteral("/{messageId}"), Access::User, bind(editMessage));
    router.add("DELETE", messages + QStringLiteral("/{messageId}"), Access::User, bind(deleteMessage));
}

} // namespace nivola::devservice
