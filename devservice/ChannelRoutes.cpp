/*
 * Serves the layout of a server and the caller's own settings for a channel. A handler first opens
 * the server, category or channel of its route with the caller's rights, then checks the body,
 * then writes. Helpers that can refuse return an optional Response: a value is sent back as it is,
 * nullopt means go on. visibleLayout decides what the caller can list, and also which categories
 * and channels they can name in a request. Handlers that change the layout finish with
 * layoutChanged; the notification and mute handlers touch only the caller's rows and skip it.
 */
#include "Community.h"
#include "Database.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"
#include "Users.h"
#include "VoiceRooms.h"
#include "hub/HubServer.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>

// Categories, channels, their layout, and each user's notification level and mute per channel.
namespace nivola::devservice {

namespace {

constexpr int kMaxName = 100;
constexpr int kMaxTopic = 120;
// Allowed slowmode values in seconds, from 0 (off) to 21600 (six hours). A value in between, such
// as 45, is refused and not rounded.
const QList<int> kSlowmodeChoices{0, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 21600};
// The refusal text in setNotificationLevel spells these names out, so a new level has to be added
// there too.
const QStringList kNotificationLevels{QStringLiteral("Default"), QStringLiteral("AllMessages"),
                                      QStringLiteral("MentionsOnly"), QStringLiteral("Nothing")};

// A null of text type, stored as SQL NULL. An empty string would be stored as text, and the layout
// query, which tests category_id IS NOT NULL, would take a top-level channel for one inside a
// category.
QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

Response badRequest(const QString& code, const QString& message, const QJsonObject& metadata = {})
{
    return Response::error(400, code, message, metadata);
}

Response categoryNotFound()
{
    return Response::error(404, QStringLiteral("channels.category_not_found"),
                           QStringLiteral("Category not found."));
}

// What of a server's layout the caller sees: channels with ViewChannel, and categories the
// caller may view or that hold a channel the caller sees. Sorted by position, then id.
struct VisibleLayout
{
    QList<Row> categories;
    QList<Row> channels;

    // Both lookups return a pointer into this layout's lists, valid only while the layout lives
    // and its lists stay unchanged. Null means the id is unknown or hidden from the caller; the
    // two cases cannot be told apart.
    [[nodiscard]] const Row* category(const QString& id) const { return find(categories, id); }
    [[nodiscard]] const Row* channel(const QString& id) const { return find(channels, id); }

private:
    static const Row* find(const QList<Row>& rows, const QString& id)
    {
        for (const Row& row : rows) {
            if (row.value(QStringLiteral("id")).toString() == id)
                return &row;
        }
        return nullptr;
    }
};

// Channels are filtered first, because the set of categories that hold a visible channel is needed
// to decide which categories to keep.
VisibleLayout visibleLayout(Database& db, const ServerScope& scope)
{
    VisibleLayout layout;
    QSet<QString> categoriesWithVisibleChannels;
    // A channel sorts by its category's position, or by its own at the top level: one inside a
    // category at position 2 sorts as 2, after a top-level channel at 1. On a tie the top-level
    // channel comes first, since IS NOT NULL gives 0 for it.
    for (const Row& channel :
         // In the order the sidebar shows them, so the first text channel is the top one.
         db.all(QStringLiteral(
                    "SELECT ch.* FROM channels ch LEFT JOIN categories cat ON cat.id = ch.category_id "
                    "WHERE ch.server_id = ? ORDER BY COALESCE(cat.position, ch.position), "
                    "ch.category_id IS NOT NULL, ch.position, ch.id"),
                {scope.id})) {
        // Null for a top-level channel, which reads as an empty string here.
        const QString categoryId = channel.value(QStringLiteral("category_id")).toString();
        if (!scope.access.canInChannel(channel.value(QStringLiteral("id")).toString(), categoryId,
                                       Permission::ViewChannel))
            continue;
        layout.channels.append(channel);
        categoriesWithVisibleChannels.insert(categoryId);
    }
    for (const Row& category :
         db.all(QStringLiteral("SELECT * FROM categories WHERE server_id = ? ORDER BY position, id"),
                {scope.id})) {
        const QString id = category.value(QStringLiteral("id")).toString();
        if (categoriesWithVisibleChannels.contains(id) ||
            (scope.access.inCategory(id) & permissions::bit(Permission::ViewChannel)))
            layout.categories.append(category);
    }
    return layout;
}

// A required, trimmed name of at most kMaxName characters.
std::optional<Response> takeName(const QJsonObject& body, QString& name)
{
    // A missing name, null or a number is refused here and not read as empty text.
    if (!body.value("name").isString())
        return badRequest(QStringLiteral("channels.name_required"), QStringLiteral("A name is required."));
    // `name` is overwritten even if a check below refuses it, so callers must return on a refusal
    // and not use the value.
    name = body.value("name").toString().trimmed();
    if (name.isEmpty())
        return badRequest(QStringLiteral("channels.name_required"), QStringLiteral("A name is required."));
    if (name.size() > kMaxName)
        return badRequest(QStringLiteral("channels.name_too_long"),
                          QStringLiteral("The name must be at most %1 characters.").arg(kMaxName),
                          {{"maxLength", kMaxName}});
    return std::nullopt;
}

// An optional topic: absent leaves it (`present` false), null or blank clears it.
std::optional<Response> takeTopic(const QJsonObject& body, bool& present, QVariant& topic)
{
    // `topic` starts as null, so a caller that ignores `present`, as createChannel does, stores no
    // topic when none was sent. updateChannel needs the flag to tell "leave it" from "clear it".
    present = body.contains("topic");
    topic = nullText();
    if (!present || body.value("topic").isNull())
        return std::nullopt;
    if (!body.value("topic").isString())
        return badRequest(QStringLiteral("channels.topic_invalid"),
                          QStringLiteral("topic must be text or null."));
    const QString text = body.value("topic").toString().trimmed();
    // Measured after trimming: 120 characters pass, 121 are refused. Text that was only blanks
    // falls through and leaves the null in place.
    if (text.size() > kMaxTopic)
        return badRequest(QStringLiteral("channels.topic_too_long"),
                          QStringLiteral("The topic must be at most %1 characters.").arg(kMaxTopic),
                          {{"maxLength", kMaxTopic}});
    if (!text.isEmpty())
        topic = text;
    return std::nullopt;
}

// Answers with the channel as stored, read back after the write. The row is used without a check,
// so call this only for a channel that was just inserted or updated.
Response channelAnswer(Service& service, const ServerScope& scope, const QString& channelId)
{
    const auto channel = service.db().one(QStringLiteral("SELECT * FROM channels WHERE id = ?"), {channelId});
    // The caller's access is read again: a move into a category can change it.
    return Response::json(
        channelJson(*channel, ServerAccess::load(service.db(), scope.id, scope.access.userId())));
}

// Each handler here that changes categories or channels calls this once its write is done, and
// after the commit where there is a transaction, so that the recheck works on the new rows.
void layoutChanged(Service& service, const QString& serverId)
{
    // A channel that changed category follows other rules, and may be hidden from some now.
    service.hub().recheckGroups();
    notifyServer(service, serverId, QStringLiteral("ChannelLayoutChanged"));
}

Response listCategories(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope))
        return *refused;
    QJsonArray categories;
    // The loop binds to a member of the temporary layout, which keeps the whole layout alive until
    // the loop ends. Reaching the list through a function that returns a reference would not do so
    // before C++23.
    for (const Row& row : visibleLayout(service.db(), scope).categories)
        categories.append(categoryJson(row));
    return Response::json(categories);
}

Response listChannels(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope))
        return *refused;
    QJsonArray channels;
    for (const Row& row : visibleLayout(service.db(), scope).channels)
        channels.append(channelJson(row, scope.access));
    return Response::json(channels);
}

// The right is asked for on the whole server, as there is no category yet whose own rules could
// apply.
Response createCategory(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope, Permission::CreateChannels))
        return *refused;
    QString name;
    if (auto refused = takeName(request.json, name))
        return *refused;
    Database& db = service.db();
    const QString id = newId();
    // Categories and top-level channels share one run of positions, so the new category lands
    // below both.
    db.exec(QStringLiteral("INSERT INTO categories (id, server_id, name, position) VALUES (?, ?, ?, ?)"),
            {id, scope.id, name, nextTopLevelPosition(db, scope.id)});
    layoutChanged(service, scope.id);
    return Response::json(
        categoryJson(*db.one(QStringLiteral("SELECT * FROM categories WHERE id = ?"), {id})));
}

// The category of the route, visible to the caller, where the caller holds `required`.
std::optional<Response> openCategory(Service& service, const Request& request, ServerScope& scope,
                                     Row& category, Permission required)
{
    // First visibility, then permission: a category the caller cannot see gives the same 404 as
    // one that does not exist, and only a visible one can give 403. `scope` and `category` are
    // ready for use only when nullopt comes back.
    if (auto refused = openServer(service, request, scope))
        return refused;
    const VisibleLayout layout = visibleLayout(service.db(), scope);
    const Row* found = layout.category(request.param(QStringLiteral("categoryId")));
    if (!found)
        return categoryNotFound();
    // Copied out, because `found` points into a layout that ends with this function.
    category = *found;
    // The right is measured inside the category, whose rules may differ from those of the server
    // as a whole.
    if (!(scope.access.inCategory(category.value(QStringLiteral("id")).toString()) &
          permissions::bit(required)))
        return forbidden();
    return std::nullopt;
}

Response updateCategory(Service& service, Request& request)
{
    ServerScope scope;
    Row category;
    if (auto refused = openCategory(service, request, scope, category, Permission::EditChannels))
        return *refused;
    QString name;
    if (auto refused = takeName(request.json, name))
        return *refused;
    const QString id = category.value(QStringLiteral("id")).toString();
    Database& db = service.db();
    db.exec(QStringLiteral("UPDATE categories SET name = ? WHERE id = ?"), {name, id});
    layoutChanged(service, scope.id);
    return Response::json(
        categoryJson(*db.one(QStringLiteral("SELECT * FROM categories WHERE id = ?"), {id})));
}

// Deletes the category but not what is in it. Its channels move to the top level in the same
// transaction, so a failure cannot leave half of them moved.
Response deleteCategory(Service& service, Request& request)
{
    ServerScope scope;
    Row category;
    if (auto refused = openCategory(service, request, scope, category, Permission::DeleteChannels))
        return *refused;
    const QString id = category.value(QStringLiteral("id")).toString();
    Database& db = service.db();
    db.begin();
    // Its channels are kept: they follow the existing top-level items, in their order.
    int position = nextTopLevelPosition(db, scope.id);
    // If the next free top-level position is 4, channels at 0, 1 and 2 become 4, 5 and 6. The
    // query takes all channels of the category, including those hidden from the caller, so none is
    // left behind.
    for (const Row& channel :
         db.all(QStringLiteral("SELECT id FROM channels WHERE category_id = ? ORDER BY position, id"), {id}))
        db.exec(QStringLiteral("UPDATE channels SET category_id = NULL, position = ? WHERE id = ?"),
                {position++, channel.value(QStringLiteral("id"))});
    // Deleted last, when no channel refers to it any more.
    db.exec(QStringLiteral("DELETE FROM categories WHERE id = ?"), {id});
    db.commit();
    layoutChanged(service, scope.id);
    return Response::noContent();
}

// openServer is called without a permission here, because the right to create depends on where the
// channel goes and is tested once the category is known.
Response createChannel(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope))
        return *refused;
    const QJsonObject& body = request.json;
    Database& db = service.db();
    const QString categoryId = body.value("categoryId").toString();
    // toString() turns a number or an object into an empty string, which would pass for "no
    // category". This test refuses such values; null, a missing field and an empty string all mean
    // the top level.
    if (!body.value("categoryId").isNull() && !body.value("categoryId").isUndefined() &&
        !body.value("categoryId").isString())
        return badRequest(QStringLiteral("channels.category_invalid"),
                          QStringLiteral("categoryId must be an id or null."));
    // A category of another server and one hidden from the caller get the same answer.
    if (!categoryId.isEmpty() && !visibleLayout(db, scope).category(categoryId))
        return badRequest(QStringLiteral("channels.category_invalid"),
                          QStringLiteral("The category is not one of this server's."),
                          {{"categoryId", categoryId}});
    // Inside a category its own rules decide, so a caller may be able to create channels there and
    // not at the top level, or the reverse.
    const PermissionSet granted =
        categoryId.isEmpty() ? scope.access.server() : scope.access.inCategory(categoryId);
    if (!(granted & permissions::bit(Permission::CreateChannels)))
        return forbidden();

    QString name;
    if (auto refused = takeName(body, name))
        return *refused;
    // A type that is missing or not a string counts as text; any other string than the two names
    // is refused.
    const QString type = body.value("type").toString(QStringLiteral("text"));
    if (type != QLatin1String("text") && type != QLatin1String("voice"))
        return badRequest(QStringLiteral("channels.type_invalid"),
                          QStringLiteral("type must be text or voice."));
    bool hasTopic = false;
    QVariant topic;
    if (auto refused = takeTopic(body, hasTopic, topic))
        return *refused;

    int position = 0;
    // Top-level channels continue the run shared with categories, while each category counts its
    // channels from 0.
    if (categoryId.isEmpty()) {
        position = nextTopLevelPosition(db, scope.id);
    } else {
        const auto last = db.one(
            QStringLiteral("SELECT MAX(position) AS top FROM channels WHERE category_id = ?"), {categoryId});
        // MAX over no rows still returns one row, holding NULL, so `last` has a value even for an
        // empty category and the first channel gets 0. With channels at 0, 1 and 4 the new one
        // gets 5; gaps are not filled.
        position =
            last->value(QStringLiteral("top")).isNull() ? 0 : last->value(QStringLiteral("top")).toInt() + 1;
    }
    const QString id = newId();
    db.exec(QStringLiteral("INSERT INTO channels (id, server_id, category_id, name, type, position, topic) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {id, scope.id, categoryId.isEmpty() ? nullText() : QVariant(categoryId), name, type, position,
             topic});
    layoutChanged(service, scope.id);
    return channelAnswer(service, scope, id);
}

// A partial update: fields missing from the body keep their stored values. All checks run before
// the single UPDATE, so a bad slowmode does not leave a new name behind.
Response updateChannel(Service& service, Request& request)
{
    ChannelScope opened;
    if (auto refused = openChannel(service, request, opened, Permission::EditChannels))
        return *refused;
    const ServerScope& scope = opened.server;
    const Row& channel = opened.channel;
    const QJsonObject& body = request.json;
    const QString id = channel.value(QStringLiteral("id")).toString();

    QString name = channel.value(QStringLiteral("name")).toString();
    if (body.contains("name")) {
        if (auto refused = takeName(body, name))
            return *refused;
    }
    bool hasTopic = false;
    QVariant topic;
    if (auto refused = takeTopic(body, hasTopic, topic))
        return *refused;
    int slowmode = channel.value(QStringLiteral("slowmode_seconds")).toInt();
    if (body.contains("slowmodeSeconds")) {
        // Anything but a number becomes -1, which is not among the choices. Reading a double keeps
        // fractions visible: 5.5 differs from its floor and is refused, where a cut to 5 would
        // have been accepted.
        const double value = body.value("slowmodeSeconds").toDouble(-1);
        const bool isText = channel.value(QStringLiteral("type")).toString() == QLatin1String("text");
        // Voice channels have no slowmode; only "off" is accepted for them.
        if (value != std::floor(value) || !kSlowmodeChoices.contains(int(value)) || (!isText && value != 0))
            return badRequest(QStringLiteral("messages.slowmode_invalid"),
                              QStringLiteral("The slowmode value is invalid."));
        slowmode = int(value);
    }
    // All three columns are written each time; without a topic in the body the stored one is
    // written back.
    service.db().exec(
        QStringLiteral("UPDATE channels SET name = ?, topic = ?, slowmode_seconds = ? WHERE id = ?"),
        {name, hasTopic ? topic : channel.value(QStringLiteral("topic")), slowmode, id});
    layoutChanged(service, scope.id);
    return channelAnswer(service, scope, id);
}

// The row goes first, then the channel's hub group is emptied and its voice side dropped, and only
// then is the change announced, so clients that reload on the event no longer find the channel.
Response deleteChannel(Service& service, Request& request)
{
    ChannelScope opened;
    if (auto refused = openChannel(service, request, opened, Permission::DeleteChannels))
        return *refused;
    const ServerScope& scope = opened.server;
    const Row& channel = opened.channel;
    const QString id = channel.value(QStringLiteral("id")).toString();
    Database& db = service.db();
    db.exec(QStringLiteral("DELETE FROM channels WHERE id = ?"), {id});
    // Goes through all members of the server, so nobody has to work out who could see the channel.
    for (const Row& member :
         db.all(QStringLiteral("SELECT user_id FROM members WHERE server_id = ?"), {scope.id}))
        service.hub().removeUserFromGroup(member.value(QStringLiteral("user_id")).toString(),
                                          HubServer::channelGroup(id));
    dropVoiceChannel(service, id);
    layoutChanged(service, scope.id);
    return Response::noContent();
}

// A layout position: a whole number from 0.
bool isPosition(const QJsonValue& value)
{
    // The default of -1 makes text or null fail the range test, and the floor test refuses 2.5.
    // The upper limit of 1e9 keeps the later toInt() within a 32-bit int.
    const double number = value.toDouble(-1);
    return value.isDouble() && number >= 0 && number <= 1e9 && number == std::floor(number);
}

Response layoutError(const QString& code, const QString& message, const QString& id = {})
{
    return badRequest(code, message, id.isEmpty() ? QJsonObject{} : QJsonObject{{"id", id}});
}

// Takes a full picture of the layout: what the caller sees must be listed exactly once, each item
// with its position. The two loops check and collect, the third looks for gaps, and nothing is
// written until all three are through.
Response reorderLayout(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope, Permission::ManageChannelOrder))
        return *refused;
    const QJsonObject& body = request.json;
    if (!body.value("categories").isArray() || !body.value("channels").isArray())
        return layoutError(QStringLiteral("channels.layout_invalid"),
                           QStringLiteral("A layout needs the lists categories and channels."));

    // The caller orders what they see; what is hidden from them keeps its place.
    Database& db = service.db();
    const VisibleLayout layout = visibleLayout(db, scope);
    // Shared by both lists and kept for the completeness check at the end, so each accepted id has
    // to be inserted.
    QSet<QString> seen;
    // categoryId is used for channels only, as null text at the top level; categories leave it
    // empty.
    struct Placement
    {
        QString id;
        QVariant categoryId;
        int position;
    };
    QList<Placement> categories;
    QList<Placement> channels;

    // An entry that is not an object reads as an empty one and fails on its missing id.
    for (const QJsonValue& value : body.value("categories").toArray()) {
        const QJsonObject entry = value.toObject();
        const QString id = entry.value("id").toString();
        if (id.isEmpty() || !isPosition(entry.value("position")))
            return layoutError(QStringLiteral("channels.layout_invalid"),
                               QStringLiteral("Every category needs an id and a position from 0."), id);
        if (!entry.value("categoryId").isNull() && !entry.value("categoryId").isUndefined())
            return layoutError(QStringLiteral("channels.layout_category_nested"),
                               QStringLiteral("Categories sit only at the top level."), id);
        if (seen.contains(id))
            return layoutError(QStringLiteral("channels.layout_duplicate"),
                               QStringLiteral("An item is listed more than once."), id);
        seen.insert(id);
        if (!layout.category(id))
            return layoutError(
                QStringLiteral("channels.layout_unknown_item"),
                QStringLiteral("The layout names a category that is not one of this server's."), id);
        categories.append({id, {}, entry.value("position").toInt()});
    }
    for (const QJsonValue& value : body.value("channels").toArray()) {
        const QJsonObject entry = value.toObject();
        const QString id = entry.value("id").toString();
        const QJsonValue categoryId = entry.value("categoryId");
        if (id.isEmpty() || !isPosition(entry.value("position")) ||
            !(categoryId.isNull() || categoryId.isUndefined() || categoryId.isString()))
            return layoutError(
                QStringLiteral("channels.layout_invalid"),
                QStringLiteral("Every channel needs an id, a categoryId or null, and a position from 0."),
                id);
        // Asked before the duplicate test: a category listed among the channels has usually been
        // seen in the first list, and "nested" describes the mistake better than "listed twice".
        if (layout.category(id))
            return layoutError(QStringLiteral("channels.layout_category_nested"),
                               QStringLiteral("Categories sit only at the top level."), id);
        if (seen.contains(id))
            return layoutError(QStringLiteral("channels.layout_duplicate"),
                               QStringLiteral("An item is listed more than once."), id);
        seen.insert(id);
        if (!layout.channel(id))
            return layoutError(QStringLiteral("channels.layout_unknown_item"),
                               QStringLiteral("The layout names a channel that is not one of this server's."),
                               id);
        // The parent is looked up in the stored layout, not in the request, and must be visible to
        // the caller as well.
        const QString parent = categoryId.toString();
        if (!parent.isEmpty() && !layout.category(parent))
            return layoutError(QStringLiteral("channels.layout_category_invalid"),
                               QStringLiteral("A channel's category is not one of this server's."), id);
        channels.append(
            {id, parent.isEmpty() ? nullText() : QVariant(parent), entry.value("position").toInt()});
    }
    // Ids accepted so far are known and unique, so what can still be wrong is an omission. With A
    // and B visible and only A listed, the refusal names B.
    for (const QList<Row>* rows : {&layout.categories, &layout.channels}) {
        for (const Row& row : *rows) {
            const QString id = row.value(QStringLiteral("id")).toString();
            if (!seen.contains(id))
                return layoutError(QStringLiteral("channels.layout_incomplete"),
                                   QStringLiteral("The layout must cover every category and channel."), id);
        }
    }

    // The whole order changes or none of it. Positions are stored as sent, gaps and ties included;
    // within one category, visibleLayout settles ties by id.
    db.begin();
    for (const Placement& category : categories)
        db.exec(QStringLiteral("UPDATE categories SET position = ? WHERE id = ?"),
                {category.position, category.id});
    for (const Placement& channel : channels)
        db.exec(QStringLiteral("UPDATE channels SET category_id = ?, position = ? WHERE id = ?"),
                {channel.categoryId, channel.position, channel.id});
    db.commit();
    layoutChanged(service, scope.id);
    return Response::noContent();
}

// Needs no right beyond what openChannel asks by default, since it changes nothing for other
// users.
Response setNotificationLevel(Service& service, Request& request)
{
    ChannelScope opened;
    if (auto refused = openChannel(service, request, opened))
        return *refused;
    const QString& channelId = opened.id;
    // A missing or non-text level reads as an empty string, which is not in the list.
    const QString level = request.json.value("level").toString();
    if (!kNotificationLevels.contains(level))
        return badRequest(QStringLiteral("channels.notification_level_invalid"),
                          QStringLiteral("level must be Default, AllMessages, MentionsOnly or Nothing."));
    // There is one row per user and channel, so a second choice replaces the first. "Default" is
    // stored like the other levels; the row is not removed.
    service.db().exec(
        QStringLiteral("INSERT INTO channel_notification_preferences (user_id, channel_id, level, "
                       "updated_at) VALUES (?, ?, ?, ?) ON CONFLICT (user_id, channel_id) DO UPDATE "
                       "SET level = excluded.level, updated_at = excluded.updated_at"),
        {request.userId, channelId, level, nowIso()});
    return Response::json(QJsonObject{{"channelId", channelId}, {"level", level}});
}

Response setMute(Service& service, Request& request)
{
    ChannelScope opened;
    if (auto refused = openChannel(service, request, opened))
        return *refused;
    const QString& channelId = opened.id;
    const QJsonValue value = request.json.value("mutedUntil");
    Database& db = service.db();
    // Null or no value ends the mute by deleting the row. Doing so for a channel that was not
    // muted changes nothing and gives the same answer.
    if (value.isNull() || value.isUndefined()) {
        db.exec(QStringLiteral("DELETE FROM channel_mutes WHERE user_id = ? AND channel_id = ?"),
                {request.userId, channelId});
        return Response::json(QJsonObject{{"channelId", channelId}, {"mutedUntil", QJsonValue::Null}});
    }
    const QDateTime until = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!value.isString() || !until.isValid())
        return badRequest(QStringLiteral("channels.mute_invalid"),
                          QStringLiteral("mutedUntil must be an ISO 8601 time or null."));
    // Stored and answered in UTC, so all rows have one form: 2030-01-01T02:00:00+02:00 becomes
    // 2030-01-01T00:00:00.000Z. A time sent without an offset is read as the local time of this
    // service.
    const QString stored = until.toUTC().toString(Qt::ISODateWithMs);
    db.exec(
        QStringLiteral("INSERT INTO channel_mutes (user_id, channel_id, muted_until) VALUES (?, ?, ?) "
                       "ON CONFLICT (user_id, channel_id) DO UPDATE SET muted_until = excluded.muted_until"),
        {request.userId, channelId, stored});
    return Response::json(QJsonObject{{"channelId", channelId}, {"mutedUntil", stored}});
}

} // namespace

// Ties each handler to its method and path. All of these routes need a signed-in user; finer
// rights are checked in the handlers, since they depend on the server, category or channel named
// in the path.
void registerChannelRoutes(Router& router, Service& service)
{
    const auto bind = [&service](auto handler) { return bound(service, handler); };
    const QString channels = QStringLiteral("/api/servers/{serverId}/channels");
    // Fixed segments ("categories", "layout") come before the channel id they would match.
    router.add("GET", channels + QStringLiteral("/categories"), Access::User, bind(listCategories));
    router.add("POST", channels + QStringLiteral("/categories"), Access::User, bind(createCategory));
    router.add("PATCH", channels + QStringLiteral("/categories/{categoryId}"), Access::User,
               bind(updateCategory));
    router.add("DELETE", channels + QStringLiteral("/categories/{categoryId}"), Access::User,
               bind(deleteCategory));
    router.add("PUT", channels + QStringLiteral("/layout"), Access::User, bind(reorderLayout));
    router.add("GET", channels, Access::User, bind(listChannels));
    router.add("POST", channels, Access::User, bind(createChannel));
    router.add("PATCH", channels + QStringLiteral("/{channelId}"), Access::User, bind(updateChannel));
    router.add("DELETE", channels + QStringLiteral("/{channelId}"), Access::User, bind(deleteChannel));
    // These two paths carry no server id, so openChannel has to work from the channel id alone.
    router.add("PUT", QStringLiteral("/api/channels/{channelId}/notification-preference"), Access::User,
               bind(setNotificationLevel));
    router.add("PUT", QStringLiteral("/api/channels/{channelId}/mute"), Access::User, bind(setMute));
}

} // namespace nivola::devservice
