/*
 * Stores, reads and announces messages for both server channels and conversations. A MessageLine
 * supplies the table, column, JSON field, hub group and event names, so one set of functions
 * covers both kinds. Full messages are read through messageSelect, which joins author and reply,
 * and turned into client records by messageJson. Writes reach the database before the hub is told,
 * so readers hear of stored changes. Whether the user may enter the line at all is for the caller
 * to check; the functions here add the rules on content, authorship, restrictions and pace.
 */
#include "Messages.h"

#include "Notifications.h"
#include "Service.h"
#include "Users.h"
#include "hub/HubServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <cmath>

namespace nivola::devservice {

namespace {

// Bounds for the limit of messagePage. A value outside them is refused, not clamped.
constexpr int kDefaultPage = 50;
constexpr int kMaxPage = 100;
// Bounds for each side of messageWindow, counted without the target message.
constexpr int kDefaultContext = 25;
constexpr int kMaxContext = 100;
// Any author may post this many messages within the window, across all channels and conversations.
constexpr int kBurstMessages = 5;
// checkBurst uses this both to look back and to work out when the sender may post again, so the
// two stay in step.
constexpr qint64 kBurstWindowMs = 5000;
// Counted in UTF-16 units by QString::left, unlike the message length, which is counted in code
// points.
constexpr int kMaxPreviewText = 1000;

// True for the control characters below U+0020, except tab, line feed and carriage return, and for
// U+007F. Line breaks and tabs are thus kept in messages.
bool isForbiddenControl(char32_t c)
{
    return (c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') || c == 0x7F;
}

// Stored text that does not parse as a JSON object becomes null, so one bad row does not spoil a
// whole page.
QJsonValue linkPreviewValue(const QVariant& stored)
{
    if (stored.isNull() || stored.toString().isEmpty())
        return QJsonValue::Null;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toString().toUtf8());
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(QJsonValue::Null);
}

bool isConversation(const MessageLine& line)
{
    return line.kind == MessageLine::Kind::Conversation;
}

// A whole-number query value within bounds, or the refusal.
std::optional<Response> countParam(const Request& request, const QString& name, int fallback, int lowest,
                                   int highest, int& value)
{
    // Set before the first return, so the caller has a usable number when the parameter is
    // missing.
    value = fallback;
    if (!request.query.hasQueryItem(name))
        return std::nullopt;
    // A parameter that is present but empty fails the conversion and is refused; it does not fall
    // back to the default.
    bool ok = false;
    value = request.query.queryItemValue(name).toInt(&ok);
    if (!ok || value < lowest || value > highest)
        return messageRequestInvalid(
            QStringLiteral("%1 must be a whole number from %2 to %3.").arg(name).arg(lowest).arg(highest));
    return std::nullopt;
}

// Accepts absolute http and https addresses with a host. Strict parsing rejects malformed text
// that Qt's tolerant mode would try to repair.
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
    // Suppression is looked at first, so it also skips the checks on a linkPreview that would
    // otherwise be refused.
    if (body.value("suppressLinkPreview").toBool() || value.isNull() || value.isUndefined())
        return std::nullopt;
    const QJsonObject preview = value.toObject();
    // toObject() gives an empty object for other types, so the isObject test is what tells a wrong
    // type from a preview; both end in the same refusal.
    if (!value.isObject() || !preview.value("url").isString() || !isWebUrl(preview.value("url").toString()))
        return messageRequestInvalid(QStringLiteral("linkPreview needs an http or https url."));
    // Built from scratch, so fields the client adds beyond the known ones are not stored.
    QJsonObject kept{{"url", preview.value("url").toString()}};
    for (const char* field : {"title", "description", "siteName", "imageUrl"}) {
        const QJsonValue text = preview.value(QLatin1String(field));
        if (!text.isString() && !text.isNull() && !text.isUndefined())
            return messageRequestInvalid(
                QStringLiteral("linkPreview.%1 must be text or null.").arg(QLatin1String(field)));
        const QString trimmed = text.toString().trimmed().left(kMaxPreviewText);
        // Blank text and an imageUrl that is not a web address become null without refusing the
        // message. A value of the wrong type was already refused above, and a bad main url refuses
        // the whole preview.
        const bool usable = !trimmed.isEmpty() && (qstrcmp(field, "imageUrl") != 0 || isWebUrl(trimmed));
        kept.insert(QLatin1String(field), usable ? QJsonValue(trimmed) : QJsonValue(QJsonValue::Null));
    }
    stored = QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact));
    return std::nullopt;
}

Response contentRequired()
{
    return messageError(400, QStringLiteral("messages.content_required"),
                        QStringLiteral("A message needs content or at least one attachment."));
}

qint64 seqOf(const Row& row)
{
    return row.value(QStringLiteral("seq")).toLongLong();
}

// Tells whether an undeleted message lies strictly before seq. Pass seq + 1 to include the place
// itself.
bool olderExists(Database& db, const MessageLine& line, qint64 seq)
{
    return db
        .one(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? AND is_deleted = 0 AND seq < ? LIMIT 1")
                 .arg(line.table(), line.column()),
             {line.id, seq})
        .has_value();
}

// Turns the first count rows into records and leaves out the extra row read to detect more. With a
// limit of 3, older rows 9, 8, 7, 6 come out reversed as 7, 8, 9, and row 6 is dropped. The count
// must not exceed the number of rows.
QJsonArray recordsOf(const QList<Row>& rows, qsizetype count, bool reversed, const MessageLine& line)
{
    QJsonArray records;
    for (qsizetype i = 0; i < count; ++i)
        records.append(messageJson(rows[reversed ? count - 1 - i : i], line));
    return records;
}

// Up to `limit` messages older than `beforeSeq` (newest first from the store), one extra telling
// whether more exist.
QList<Row> olderRows(Database& db, const MessageLine& line, qint64 beforeSeq, int limit)
{
    // arg() fills the literal before the two strings are joined, so it does not touch the already
    // finished select text. With a limit of 0 one row is still read, which keeps the "more" answer
    // right.
    return db.all(messageSelect(line) + QStringLiteral("WHERE m.%1 = ? AND m.is_deleted = 0 AND m.seq < ? "
                                                       "ORDER BY m.seq DESC LIMIT ?")
                                            .arg(line.column()),
                  {line.id, beforeSeq, limit + 1});
}

// The counterpart of olderRows, ascending, so the rows nearest to the cursor survive the limit and
// already stand in reading order. It too reads one row more than asked.
QList<Row> newerRows(Database& db, const MessageLine& line, qint64 afterSeq, int limit)
{
    return db.all(messageSelect(line) + QStringLiteral("WHERE m.%1 = ? AND m.is_deleted = 0 AND m.seq > ? "
                                                       "ORDER BY m.seq ASC LIMIT ?")
                                            .arg(line.column()),
                  {line.id, afterSeq, limit + 1});
}

// The cursor message's place in the line; deleted messages still mark a place.
std::optional<qint64> cursorSeq(Database& db, const MessageLine& line, const QString& messageId)
{
    // The line is part of the condition, so an id from another channel or conversation gives
    // nullopt and not a place that means nothing here.
    const auto row =
        db.one(QStringLiteral("SELECT seq FROM %1 WHERE id = ? AND %2 = ?").arg(line.table(), line.column()),
               {messageId, line.id});
    if (!row)
        return std::nullopt;
    return seqOf(*row);
}

} // namespace

// The names returned here and by column() and revisionsTable() are put into SQL text with arg().
// They come from fixed literals, while ids and content are bound as values.
QString MessageLine::table() const
{
    return isConversation(*this) ? QStringLiteral("conversation_messages") : QStringLiteral("messages");
}

QString MessageLine::column() const
{
    return isConversation(*this) ? QStringLiteral("conversation_id") : QStringLiteral("channel_id");
}

QString MessageLine::revisionsTable() const
{
    return isConversation(*this) ? QStringLiteral("conversation_message_revisions")
                                 : QStringLiteral("message_revisions");
}

// The JSON key under which records and delete events carry the id of their line.
QString MessageLine::field() const
{
    return isConversation(*this) ? QStringLiteral("conversationId") : QStringLiteral("channelId");
}

// Channel and conversation groups are named by the hub, so senders here must use the same helpers
// to reach its subscribers.
QString MessageLine::group() const
{
    return isConversation(*this) ? HubServer::conversationGroup(id) : HubServer::channelGroup(id);
}

QString MessageLine::createdEvent() const
{
    return isConversation(*this) ? QStringLiteral("ConversationMessageCreated")
                                 : QStringLiteral("NewMessage");
}

QString MessageLine::updatedEvent() const
{
    return isConversation(*this) ? QStringLiteral("ConversationMessageUpdated")
                                 : QStringLiteral("MessageUpdated");
}

QString MessageLine::deletedEvent() const
{
    return isConversation(*this) ? QStringLiteral("ConversationMessageDeleted")
                                 : QStringLiteral("MessageDeleted");
}

Response messageError(int status, const QString& code, const QString& message, const QJsonObject& metadata)
{
    return Response::error(status, code, message, metadata);
}

Response messageNotFound()
{
    return messageError(404, QStringLiteral("messages.message_not_found"),
                        QStringLiteral("Message not found."));
}

Response messageRequestInvalid(const QString& message)
{
    return messageError(400, QStringLiteral("messages.request_invalid"), message);
}

// Gives the select up to its joins, ending in a space, for callers to append WHERE. Messages
// without a reply survive through the left joins, while a message whose author is missing from
// users is left out by the inner one. The reply is joined without a filter on is_deleted, so a
// deleted target can still be shown as such.
QString messageSelect(const MessageLine& line)
{
    return QStringLiteral(
               "SELECT m.seq, m.id, m.%2 AS line_id, m.author_id, m.content, m.reply_to_id, m.created_at, "
               "m.edited_at, m.pinned_at, m.is_deleted, m.link_preview, u.username AS author_username, "
               "u.display_name AS author_display_name, u.avatar_url AS author_avatar_url, r.id AS reply_id, "
               "r.author_id AS reply_author_id, r.content AS reply_content, r.is_deleted AS "
               "reply_is_deleted, "
               "ru.display_name AS reply_display_name, ru.avatar_url AS reply_avatar_url "
               "FROM %1 m JOIN users u ON u.id = m.author_id "
               "LEFT JOIN %1 r ON r.id = m.reply_to_id LEFT JOIN users ru ON ru.id = r.author_id ")
        .arg(line.table(), line.column());
}

// Expects a row with the column aliases of messageSelect for the same line, since the line decides
// the name of the id field.
QJsonObject messageJson(const Row& row, const MessageLine& line)
{
    QJsonValue replyTo = QJsonValue::Null;
    // The id is NULL when the message answers nothing, and also when the target row no longer
    // exists.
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
    // forwardedFrom, poll, attachments and reactions have no column in the select; they are filled
    // with null or empty lists so that records have the same shape.
    return QJsonObject{
        {"id", row.value(QStringLiteral("id")).toString()},
        {line.field(), row.value(QStringLiteral("line_id")).toString()},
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

// Finds an undeleted message of this line. Deleted ones and those of other lines look the same as
// missing, which is why editing, deleting and replying answer not found for them.
std::optional<Row> findMessage(Database& db, const MessageLine& line, const QString& messageId)
{
    return db.one(messageSelect(line) +
                      QStringLiteral("WHERE m.id = ? AND m.%1 = ? AND m.is_deleted = 0").arg(line.column()),
                  {messageId, line.id});
}

// Gives an empty string when the line has no undeleted message.
QString newestMessageId(Database& db, const MessageLine& line)
{
    const auto row = db.one(QStringLiteral("SELECT id FROM %1 WHERE %2 = ? AND is_deleted = 0 "
                                           "ORDER BY seq DESC LIMIT 1")
                                .arg(line.table(), line.column()),
                            {line.id});
    return row ? row->value(QStringLiteral("id")).toString() : QString();
}

// Checks and trims the text of a new or edited message. Empty text passes here, so callers have to
// refuse it themselves.
std::optional<Response> takeContent(const QJsonValue& value, QString& trimmed)
{
    if (!value.isString())
        return messageRequestInvalid(QStringLiteral("content must be text."));
    trimmed = value.toString().trimmed();
    // Counted in code points, so an emoji outside the basic plane counts as 1 and not as the 2
    // units QString holds. Spaces at the ends are already gone and do not count.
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

// Refuses a user without a membership row, then one who is muted or timed out.
std::optional<Response> sendBlocked(Service& service, const ChannelScope& scope)
{
    const auto member = service.db().one(QStringLiteral("SELECT is_text_muted, timed_out_until FROM members "
                                                        "WHERE server_id = ? AND user_id = ?"),
                                         {scope.server.id, scope.server.access.userId()});
    if (!member)
        return forbidden();
    // NULL or unreadable text gives an invalid date, which means no timeout. The comparison below
    // is strict, so sending works again at the exact end time.
    const QDateTime timedOutUntil =
        QDateTime::fromString(member->value(QStringLiteral("timed_out_until")).toString(), Qt::ISODateWithMs);
    if (member->value(QStringLiteral("is_text_muted")).toBool() ||
        (timedOutUntil.isValid() && timedOutUntil > service.clock().now()))
        return messageError(403, QStringLiteral("messages.send_blocked"),
                            QStringLiteral("Your ability to send messages is restricted."));
    return std::nullopt;
}

std::optional<Response> takeNewMessage(Database& db, const MessageLine& line, const QJsonObject& body,
                                       NewMessage& message)
{
    // Missing content is treated as empty text, so it ends in the "content required" answer
    // further down. An explicit null or a number is refused here as not being text.
    if (auto refused = takeContent(body.contains("content") ? body.value("content") : QJsonValue(QString()),
                                   message.content))
        return refused;
    const QJsonValue attachments = body.value("attachments");
    if (!attachments.isUndefined() && !attachments.isNull() && !attachments.isArray())
        return messageRequestInvalid(QStringLiteral("attachments must be a list."));
    // Files are not stored by this service yet: refusing keeps them from vanishing silently.
    if (!attachments.toArray().isEmpty())
        return messageError(400, QStringLiteral("messages.attachment_upload_invalid"),
                            QStringLiteral("Attachments are not accepted yet."));
    if (!body.value("poll").isUndefined() && !body.value("poll").isNull())
        return messageError(400, QStringLiteral("messages.poll_invalid"),
                            QStringLiteral("Polls are not accepted yet."));
    // Stands after the attachment and poll checks, so a message made of nothing but attachments is
    // told about those and not about missing content.
    if (message.content.isEmpty())
        return contentRequired();

    const QJsonValue reply = body.value("replyToMessageId");
    if (!reply.isUndefined() && !reply.isNull()) {
        message.replyToId = reply.toString();
        // The target must be an undeleted message of the same line, so a reply cannot point into
        // another channel or conversation. The isString test comes first and spares the query for
        // other types.
        if (!reply.isString() || !findMessage(db, line, message.replyToId))
            return messageError(400, QStringLiteral("messages.reply_target_not_found"),
                                QStringLiteral("The message being replied to was not found."));
    }
    return takeLinkPreview(body, message.linkPreview);
}

// Refuses a sender whose last five posts, counted over both tables, all lie within the window. It
// reads stored rows, so it has to run before the new message is inserted.
std::optional<Response> checkBurst(Service& service, const QString& userId)
{
    const QDateTime now = service.clock().now();
    // created_at is compared as text in SQL, so the bound must be written in the same format as
    // the stored times.
    const QString since = now.addMSecs(-kBurstWindowMs).toString(Qt::ISODateWithMs);
    const QList<Row> recent = service.db().all(
        QStringLiteral("SELECT created_at FROM (SELECT created_at FROM messages WHERE author_id = ? AND "
                       "created_at > ? UNION ALL SELECT created_at FROM conversation_messages WHERE "
                       "author_id = ? AND created_at > ?) ORDER BY created_at DESC LIMIT ?"),
        {userId, since, userId, since, kBurstMessages});
    if (recent.size() < kBurstMessages)
        return std::nullopt;
    // The last row is the oldest of the five, and its leaving the window frees a slot. After posts
    // at 0, 1, 2, 3 and 4 s, a try at 4.5 s is refused until 5 s; at 5 s the strict bound no
    // longer counts the first post.
    const QDateTime readyAt =
        QDateTime::fromString(recent.last().value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs)
            .addMSecs(kBurstWindowMs);
    return tooFast(QStringLiteral("messages.rate_limited"), QStringLiteral("Too many messages."), now,
                   readyAt);
}

Response tooFast(const QString& code, const QString& message, const QDateTime& now, const QDateTime& readyAt)
{
    // Whole seconds, rounded up, at least 1.
    const int retryAfter = std::max<int>(1, int(std::ceil(double(now.msecsTo(readyAt)) / 1000.0)));
    // The body and the header carry the same number: 1200 ms left gives 2, and 300 ms gives 1.
    Response response = messageError(429, code, message, {{"retryAfterSeconds", retryAfter}});
    response.headers.append({"Retry-After", QByteArray::number(retryAfter)});
    return response;
}

// Stores a message, tells its readers and returns its record. Content, permissions and pace are
// not checked here, so callers do that first, and the author must exist in users or the read-back
// below finds no row.
QJsonObject postMessage(Service& service, const MessageLine& line, const QString& authorId,
                        const QString& content, const QString& replyToId, const QString& linkPreviewJson)
{
    // Absent replies and previews are stored as NULL, which the reply join and linkPreviewValue
    // take as none.
    const auto orNull = [](const QString& text) {
        return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
    };
    const QString id = newId();
    Database& db = service.db();
    db.exec(
        QStringLiteral("INSERT INTO %1 (id, %2, author_id, content, reply_to_id, created_at, link_preview) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)")
            .arg(line.table(), line.column()),
        {id, line.id, authorId, content, orNull(replyToId), service.clock().nowIso(),
         orNull(linkPreviewJson)});
    // Read back so that the record carries the joined author and reply, in the same form as a page
    // would show it.
    const QJsonObject record = messageJson(*findMessage(db, line, id), line);
    if (isConversation(line)) {
        service.hub().sendToGroup(line.group(), line.createdEvent(), QJsonArray{record});
        afterConversationMessage(service, line.id, record);
        return record;
    }
    // Delivery in channels also needs the server the channel belongs to. Like the conversation
    // branch, it sends the message out first and runs the follow-up step after that.
    const auto channel = db.one(QStringLiteral("SELECT server_id FROM channels WHERE id = ?"), {line.id});
    deliverChannelMessage(service, line.id,
                          channel ? channel->value(QStringLiteral("server_id")).toString() : QString(),
                          record);
    afterChannelMessage(service, line.id, record);
    return record;
}

// Gives one page in reading order, oldest first: the newest messages without a cursor, or those
// just before or just after one.
Response messagePage(Service& service, const Request& request, const MessageLine& line)
{
    int limit = 0;
    if (auto refused = countParam(request, QStringLiteral("limit"), kDefaultPage, 1, kMaxPage, limit))
        return *refused;
    const QString before = request.query.queryItemValue(QStringLiteral("before"));
    const QString after = request.query.queryItemValue(QStringLiteral("after"));
    if (!before.isEmpty() && !after.isEmpty())
        return messageRequestInvalid(QStringLiteral("Give before or after, not both."));
    Database& db = service.db();

    if (!after.isEmpty()) {
        const auto from = cursorSeq(db, line, after);
        if (!from)
            return messageNotFound();
        // With messages 1 to 10, after 4 and a limit of 3, rows 5 to 8 are read and 5 to 7
        // returned; row 8 makes hasNewer true.
        const QList<Row> rows = newerRows(db, line, *from, limit);
        const qsizetype count = std::min<qsizetype>(rows.size(), limit);
        // hasMore speaks of older messages in both directions. On an empty page there is no first
        // row to look before, so the search starts at the cursor, and the + 1 counts the cursor
        // message itself if it is not deleted.
        return Response::json(QJsonObject{
            {"messages", recordsOf(rows, count, false, line)},
            {"hasMore",
             count > 0 ? olderExists(db, line, seqOf(rows.first())) : olderExists(db, line, *from + 1)},
            {"oldestId", count > 0 ? QJsonValue(rows.first().value(QStringLiteral("id")).toString())
                                   : QJsonValue(QJsonValue::Null)},
            {"hasNewer", rows.size() > limit},
        });
    }

    // Without a cursor the largest value stands in for it, so the same query yields the newest
    // page.
    qint64 from = std::numeric_limits<qint64>::max();
    if (!before.isEmpty()) {
        const auto seq = cursorSeq(db, line, before);
        if (!seq)
            return messageNotFound();
        from = *seq;
    }
    const QList<Row> rows = olderRows(db, line, from, limit);
    const qsizetype count = std::min<qsizetype>(rows.size(), limit);
    // Rows come newest first, so the oldest one returned is at count - 1. With before 8 and a
    // limit of 3, rows 7, 6, 5, 4 are read, 5 to 7 returned, oldestId is that of 5 and hasMore is
    // true.
    return Response::json(QJsonObject{
        {"messages", recordsOf(rows, count, true, line)},
        {"hasMore", rows.size() > limit},
        {"oldestId", count > 0 ? QJsonValue(rows[count - 1].value(QStringLiteral("id")).toString())
                               : QJsonValue(QJsonValue::Null)},
    });
}

// Gives the target message with its neighbours on both sides. Here before and after are counts,
// while in messagePage they are message ids.
Response messageWindow(Service& service, const Request& request, const MessageLine& line)
{
    int before = 0;
    int after = 0;
    if (auto refused = countParam(request, QStringLiteral("before"), kDefaultContext, 0, kMaxContext, before))
        return *refused;
    if (auto refused = countParam(request, QStringLiteral("after"), kDefaultContext, 0, kMaxContext, after))
        return *refused;
    Database& db = service.db();
    // Unlike a page cursor, the target must be undeleted, since it is itself part of the answer.
    const auto target = findMessage(db, line, request.param(QStringLiteral("messageId")));
    if (!target)
        return messageNotFound();
    const QList<Row> older = olderRows(db, line, seqOf(*target), before);
    const QList<Row> newer = newerRows(db, line, seqOf(*target), after);
    const qsizetype olderCount = std::min<qsizetype>(older.size(), before);
    // Older rows are reversed, then the target and the newer rows follow, so the whole list runs
    // from oldest to newest.
    QJsonArray messages = recordsOf(older, olderCount, true, line);
    messages.append(messageJson(*target, line));
    for (const QJsonValue& record : recordsOf(newer, std::min<qsizetype>(newer.size(), after), false, line))
        messages.append(record);
    // Compared against the requested counts, so the flags are right even when a side was asked for
    // 0 messages.
    return Response::json(QJsonObject{
        {"messages", messages},
        {"hasOlder", older.size() > before},
        {"hasNewer", newer.size() > after},
        {"messageId", target->value(QStringLiteral("id")).toString()},
    });
}

// Changes the text, drops the link preview, or both. A linkPreview in the body is not read, so an
// edit can keep or remove the stored one but not replace it.
Response editMessage(Service& service, const Request& request, const MessageLine& line)
{
    Database& db = service.db();
    const QString messageId = request.param(QStringLiteral("messageId"));
    const auto message = findMessage(db, line, messageId);
    if (!message)
        return messageNotFound();
    // Nobody edits another's words, whatever their roles.
    if (message->value(QStringLiteral("author_id")).toString() != request.userId)
        return forbidden();
    QString content;
    if (auto refused = takeContent(request.json.value("content"), content))
        return *refused;
    if (content.isEmpty())
        return contentRequired();
    const bool dropPreview = request.json.value("suppressLinkPreview").toBool();
    const QString previous = message->value(QStringLiteral("content")).toString();
    // Compared after trimming, so an edit that changes nothing but outer spaces writes no
    // revision, leaves edited_at alone and sends no event.
    if (content == previous && !dropPreview)
        return Response::json(messageJson(*message, line));

    const QString now = service.clock().nowIso();
    // Keeps the saved old text and the new text together, so the history cannot miss a step if one
    // of the writes is lost.
    db.begin();
    if (content != previous) {
        // The revision holds the text being replaced, and captured_at is the time of its
        // replacement, equal to the new edited_at.
        db.exec(QStringLiteral("INSERT INTO %1 (id, message_id, content, captured_at) VALUES (?, ?, ?, ?)")
                    .arg(line.revisionsTable()),
                {newId(), messageId, previous, now});
        db.exec(QStringLiteral("UPDATE %1 SET content = ?, edited_at = ? WHERE id = ?").arg(line.table()),
                {content, now, messageId});
    }
    // Dropping the preview alone does not mark the message as edited and adds no revision.
    if (dropPreview)
        db.exec(QStringLiteral("UPDATE %1 SET link_preview = NULL WHERE id = ?").arg(line.table()),
                {messageId});
    db.commit();
    const QJsonObject record = messageJson(*findMessage(db, line, messageId), line);
    service.hub().sendToGroup(line.group(), line.updatedEvent(), QJsonArray{record});
    return Response::json(record);
}

// Deletes the caller's own message, or another's when mayDeleteOthers is set. A second delete of
// the same message gets not found, because findMessage skips deleted rows.
Response deleteMessage(Service& service, const Request& request, const MessageLine& line,
                       bool mayDeleteOthers)
{
    Database& db = service.db();
    const QString messageId = request.param(QStringLiteral("messageId"));
    const auto message = findMessage(db, line, messageId);
    if (!message)
        return messageNotFound();
    if (message->value(QStringLiteral("author_id")).toString() != request.userId && !mayDeleteOthers)
        return forbidden();
    // The row stays as a marker for replies and paging; its words and history go.
    db.begin();
    // The row keeps its id and seq, so a client whose cursor is this message can still page from
    // it.
    db.exec(
        QStringLiteral("UPDATE %1 SET is_deleted = 1, content = '', link_preview = NULL, pinned_at = NULL "
                       "WHERE id = ?")
            .arg(line.table()),
        {messageId});
    // In the same transaction as the update, so the old wording does not outlive the message in
    // its history.
    db.exec(QStringLiteral("DELETE FROM %1 WHERE message_id = ?").arg(line.revisionsTable()), {messageId});
    db.commit();
    // Carries the ids alone, which is enough for a client to remove the message from its view.
    service.hub().sendToGroup(line.group(), line.deletedEvent(),
                              QJsonArray{QJsonObject{{line.field(), line.id}, {"messageId", messageId}}});
    return Response::noContent();
}

void notifyChannel(Service& service, const QString& channelId, const QString& event,
                   const QJsonObject& payload)
{
    // The payload is wrapped because the hub takes the event's arguments as a list; this event has
    // one.
    service.hub().sendToGroup(HubServer::channelGroup(channelId), event, QJsonArray{payload});
}

} // namespace nivola::devservice
