/*
 * Drives a local service over HTTP and hub sockets as many different accounts, checking who may
 * see and change what, which events clients receive and how little a refusal gives away. One
 * service is filled by the cases themselves, through its normal routes and its /__test hooks,
 * while a second one carries demo data for the paging and seed cases. The setup step builds the
 * accounts, roles, channels and rules that the permission tables look up by name, so it has to run
 * before any case. Some servers and accounts are shared between cases, which therefore measure a
 * starting state or put back what they change.
 */
#include "devservice/Schema.h"
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/HubSocket.h"

#include <QJsonArray>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

using namespace nivola::test;

namespace {

// A signed-up user as the cases need it: the id for bodies and comparisons, the token for the
// bearer header and the hub socket. A default one has both empty.
struct Account
{
    QString id;
    QString token;
};

// Builds the complete message a hub socket is expected to receive. The cases compare whole
// objects, so an event with a further argument or field does not match, and neither does one for
// another server.
QJsonObject hubEvent(const QString& target, const QString& serverId)
{
    return QJsonObject{
        {"type", 1}, {"target", target}, {"arguments", QJsonArray{QJsonObject{{"serverId", serverId}}}}};
}

// A refusal says what and why, and nothing of the data behind it.
void verifyRefusal(const HttpResult& result, int status, const QString& code)
{
    // A failed QCOMPARE returns from this helper only. The case is marked as failed, but its
    // caller carries on with the next statement.
    QCOMPARE(result.status, status);
    const QJsonObject body = result.json();
    QCOMPARE(body.value("code").toString(), code);
    // The keys are kept in a named list because cbegin and cend must come from the same container.
    // Two calls to keys() would give iterators into two different temporaries.
    const QStringList keys = body.keys();
    // Comparing sets demands exactly these three keys in any order, so a refusal that gains a
    // fourth field fails here even when its status and code are right.
    QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()), (QSet<QString>{"code", "message", "metadata"}));
}

// Keeps the order and length of the records. One that lacks the field adds an empty string instead
// of being skipped, so a list comparison still notices it.
QStringList idsOf(const QJsonArray& records, const QString& field = QStringLiteral("id"))
{
    QStringList ids;
    for (const QJsonValue& value : records)
        ids << value[field].toString();
    return ids;
}

// Returns an empty object when no record has the id. Reading a field of that gives an undefined
// value, and toInt() then gives 0, so compare with a non-zero or exact JSON value if absence has
// to show.
QJsonObject byId(const QJsonArray& records, const QString& id)
{
    for (const QJsonValue& value : records) {
        if (value["id"].toString() == id)
            return value.toObject();
    }
    return {};
}

} // namespace

// Servers, members, channels, categories, layout, permissions and invites of the local service,
// through its real routes and hub.
class TestDevServiceCommunity : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Qt Test calls this before the other slots and runs none of them if it fails. Both
        // services must be up before buildPermissionWorld, which signs accounts up on m_service
        // straight away.
        QVERIFY(m_service.start());
        QVERIFY(m_demo.start());
        buildPermissionWorld();
    }

    // Who sees a channel and who may edit it, through the channel list, the edit route and the
    // hub's channel join alike.
    void channelPermissions_data()
    {
        // The who and channel columns are keys into m_accounts and m_channels, filled by
        // buildPermissionWorld. An edit status of 404 goes with an invisible channel and 403 with
        // one that is seen but not editable, so a refused edit does not reveal that a hidden
        // channel exists.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("editStatus");
        QTest::newRow("owner sees a hidden channel") << "owner"
                                                     << "hidden" << true << 200;
        QTest::newRow("administrator sees a hidden channel") << "admin"
                                                             << "hidden" << true << 200;
        QTest::newRow("administrator passes a category rule") << "admin"
                                                              << "inCategory" << true << 200;
        QTest::newRow("role allow on the channel") << "staff"
                                                   << "hidden" << true << 200;
        // The strongest mix of rules: everyone is denied, the staff role is allowed again, and the
        // deny for this one member then wins. The account still holds EditChannels through its
        // role, yet the edit answers 404 because the channel is out of sight.
        QTest::newRow("member deny beats role allow") << "staffDenied"
                                                      << "hidden" << false << 404;
        QTest::newRow("everyone denied") << "plain"
                                         << "hidden" << false << 404;
        // This account also holds a role with EditChannels, so the 404 comes from the view rule
        // alone. The next row shows the same account editing a channel without that rule.
        QTest::newRow("role deny by channel rule") << "muted"
                                                   << "roleDenied" << false << 404;
        QTest::newRow("role deny stays in its channel") << "muted"
                                                        << "open" << true << 200;
        QTest::newRow("category rule hides from everyone") << "plain"
                                                           << "inCategory" << false << 404;
        QTest::newRow("category rule allows a role") << "reader"
                                                     << "inCategory" << true << 200;
        // The reader role has no permission of its own. Its EditChannels comes from the category
        // rule, so outside that category the account is an ordinary member and gets 403.
        QTest::newRow("category rule stays in its category") << "reader"
                                                             << "open" << true << 403;
        QTest::newRow("member allow") << "member"
                                      << "memberOnly" << true << 200;
        QTest::newRow("member allow stays in its channel") << "member"
                                                           << "open" << true << 403;
        QTest::newRow("everyone sees but may not edit") << "plain"
                                                        << "open" << true << 403;
    }
    void channelPermissions()
    {
        QFETCH(QString, who);
        QFETCH(QString, channel);
        QFETCH(bool, visible);
        QFETCH(int, editStatus);
        // value() returns a copy, which the const reference keeps alive until the end of the case.
        // A name that is not in the hash gives an empty account, so a misspelt row would send an
        // empty token.
        const Account& account = m_accounts.value(who);
        const QString channelId = m_channels.value(channel);
        const QString base = "/servers/" + m_worldServer;

        // The list is read with the account's own token, so a hidden channel has to be left out of
        // it and not merely marked.
        const QJsonArray channels = get(base + "/channels", account).array();
        QCOMPARE(idsOf(channels).contains(channelId), visible);
        if (visible) {
            const QJsonArray effective = byId(channels, channelId).value("effectivePermissions").toArray();
            QVERIFY(effective.contains(QJsonValue("ViewChannel")));
            // The permission list a client is given has to agree with what the edit route does
            // below: EditChannels is listed exactly in the rows where the edit answers 200.
            QCOMPARE(effective.contains(QJsonValue("EditChannels")), editStatus == 200);
        }
        // A rule on a category hides the category itself too, so it may appear in the category
        // list only for those who can see the channel in it.
        if (channel == QLatin1String("inCategory"))
            QCOMPARE(idsOf(get(base + "/channels/categories", account).array()).contains(m_secretCategory),
                     visible);

        // Each channel of the permission world is named after its key, so a permitted edit writes
        // the name it already has and leaves the world unchanged for the rows that follow.
        const auto edited = httpJson("PATCH", m_service.api(base + "/channels/" + channelId),
                                     {{"name", channel}}, bearer(account.token));
        if (editStatus == 200) {
            QCOMPARE(edited.status, 200);
            QCOMPARE(edited.json().value("id").toString(), channelId);
        } else {
            // The code follows from the status: a hidden channel is reported as not found, while a
            // visible one is reported as a forbidden operation.
            verifyRefusal(edited, editStatus,
                          editStatus == 404 ? "channels.channel_not_found" : "messages.operation_forbidden");
            // The name sent is also the channel's real name, so this catches a refusal that quotes
            // either the request or the stored record.
            QVERIFY(!edited.body.contains(channel.toUtf8()));
        }

        HubSocket hub(m_service, account.token);
        QVERIFY(hub.start());
        // The hub call gives an empty string when the join is accepted and some text when it is
        // refused. Only sight of the channel matters here, so rows with an edit status of 403
        // still join.
        QCOMPARE(hub.call("JoinChannel", channelId).isEmpty(), visible);
    }

    // Server routes answer 404 to outsiders and 403 without the permission they need.
    void serverRoutesCheckAccess_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        // The path is appended to the address of the shared permission server, so an empty one
        // means the server itself. Deletion appears only in rows that must be refused, since the
        // other rows need that server to stay.
        QTest::newRow("outsider reads the server") << "outsider" << QByteArray("GET") << "" << 404;
        QTest::newRow("outsider reads the channels") << "outsider" << QByteArray("GET") << "/channels" << 404;
        QTest::newRow("outsider reads the members") << "outsider" << QByteArray("GET") << "/members" << 404;
        QTest::newRow("outsider reads the roles") << "outsider" << QByteArray("GET") << "/roles" << 404;
        QTest::newRow("member renames") << "plain" << QByteArray("PATCH") << "" << 403;
        QTest::newRow("member deletes") << "plain" << QByteArray("DELETE") << "" << 403;
        QTest::newRow("administrator deletes") << "admin" << QByteArray("DELETE") << "" << 403;
        QTest::newRow("member creates a channel") << "plain" << QByteArray("POST") << "/channels" << 403;
        // The staff role holds EditChannels, yet creating a channel is refused, so editing and
        // creating are separate permissions.
        QTest::newRow("editor creates a channel") << "staff" << QByteArray("POST") << "/channels" << 403;
        QTest::newRow("member creates a category")
            << "plain" << QByteArray("POST") << "/channels/categories" << 403;
        QTest::newRow("member reorders") << "plain" << QByteArray("PUT") << "/channels/layout" << 403;
        QTest::newRow("member uploads an icon")
            << "plain" << QByteArray("POST") << "/icon/upload-session" << 403;
        QTest::newRow("member removes the banner") << "plain" << QByteArray("DELETE") << "/background" << 403;
        // This row really renames the shared server. That does no harm to later cases because they
        // find it by id and not by name.
        QTest::newRow("administrator renames") << "admin" << QByteArray("PATCH") << "" << 200;
        QTest::newRow("member reads the roles") << "plain" << QByteArray("GET") << "/roles" << 200;
    }
    void serverRoutesCheckAccess()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        // One body serves every row, with the fields of the different routes side by side. The
        // empty layout lists would themselves be refused as incomplete for a server with channels,
        // so the 403 for the reordering member shows that permission is checked before content.
        const QJsonObject body{{"name", "Dünya"},
                               {"type", "text"},
                               {"topic", QJsonValue::Null},
                               {"categoryId", QJsonValue::Null},
                               {"categories", QJsonArray{}},
                               {"channels", QJsonArray{}},
                               {"fileName", "icon.png"},
                               {"contentType", "image/png"},
                               {"size", 100}};
        const auto answer = httpJson(method, m_service.api("/servers/" + m_worldServer + path), body,
                                     bearer(m_accounts.value(who).token));
        // Only the status matters for a permitted request. The checks below are about refusals and
        // would not fit a normal answer.
        if (status == 200) {
            QCOMPARE(answer.status, 200);
            return;
        }
        verifyRefusal(answer, status,
                      status == 404 ? "moderation.server_not_found" : "messages.operation_forbidden");
        // Neither the name that was sent nor the id in the address may come back in the refusal.
        QVERIFY(!answer.body.contains("Dünya"));
        QVERIFY(!answer.body.contains(m_worldServer.toUtf8()));
    }

    void layoutValidation_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // The code is empty for the one row that succeeds. That row runs first and changes the
        // stored layout, and the later ones build their request from whatever layout is stored by
        // then.
        QTest::newRow("a good layout is applied") << "good" << 204 << "";
        QTest::newRow("a channel missing") << "drop channel" << 400 << "channels.layout_incomplete";
        QTest::newRow("a category missing") << "drop category" << 400 << "channels.layout_incomplete";
        QTest::newRow("a channel twice") << "twice" << 400 << "channels.layout_duplicate";
        QTest::newRow("a channel of another server")
            << "foreign channel" << 400 << "channels.layout_unknown_item";
        QTest::newRow("a category of another server as parent")
            << "foreign parent" << 400 << "channels.layout_category_invalid";
        QTest::newRow("a category inside a category") << "nested" << 400 << "channels.layout_category_nested";
        QTest::newRow("a negative position") << "negative" << 400 << "channels.layout_invalid";
        QTest::newRow("without the channel order permission")
            << "member" << 403 << "messages.operation_forbidden";
    }
    void layoutValidation()
    {
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QString, code);
        // The first row to run makes both servers and the others reuse them, which works because a
        // refused layout has to leave everything as it was. The plain account joins so that its
        // row meets the missing permission with 403 and not the 404 of an outsider.
        if (m_layoutServer.isEmpty()) {
            m_layoutServer = createServer(m_accounts.value("owner"), "Düzen");
            m_foreignServer = createServer(m_accounts.value("owner"), "Başka");
            join(m_layoutServer, m_accounts.value("plain"));
            const QString textCategory = categoryNamed(m_layoutServer, "Metin Kanalları");
            createChannel(m_layoutServer, "ikinci", "text", textCategory);
            createChannel(m_layoutServer, "duyuru", "text", {});
        }
        const Account& owner = m_accounts.value("owner");
        const QString base = "/servers/" + m_layoutServer;
        const QJsonArray categoriesBefore = get(base + "/channels/categories", owner).array();
        const QJsonArray channelsBefore = get(base + "/channels", owner).array();
        // A new server already has two categories and two channels. With the two channels added
        // above that makes four, and the named lookups below depend on exactly this set.
        QCOMPARE(categoriesBefore.size(), 2);
        QCOMPARE(channelsBefore.size(), 4);

        // A layout request must name every category and every channel once. These loops copy the
        // stored layout into a complete request, so each change below breaks one rule and nothing
        // else.
        QJsonArray categories;
        for (const QJsonValue& category : categoriesBefore)
            categories.append(QJsonObject{{"id", category["id"]}, {"position", category["position"]}});
        QJsonArray channels;
        for (const QJsonValue& channel : channelsBefore)
            channels.append(QJsonObject{{"id", channel["id"]},
                                        {"categoryId", channel["categoryId"]},
                                        {"position", channel["position"]}});
        // The comparison is case-sensitive, and it has to be: "genel" and "Genel" are two
        // different channels of the same server.
        const auto channelNamed = [&](const QString& name) {
            for (const QJsonValue& channel : channelsBefore) {
                if (channel["name"].toString() == name)
                    return channel["id"].toString();
            }
            return QString();
        };
        const QString textCategory = categoryNamed(m_layoutServer, "Metin Kanalları");
        const QString voiceCategory = categoryNamed(m_layoutServer, "Ses Kanalları");
        // This is a copy and not a reference, because the last branch replaces it with another
        // account.
        Account caller = owner;

        // The good layout: voice category first, the announcement next, then "genel" out of its
        // category, and the text category last with "ikinci" alone in it.
        QJsonObject expected;
        if (change == "good") {
            // Categories and channels without a category share one numbering: voice category 0,
            // "duyuru" 1, "genel" 2, text category 3. Inside a category the count starts again, so
            // "ikinci" and "Genel" both have 0.
            categories = {QJsonObject{{"id", voiceCategory}, {"position", 0}},
                          QJsonObject{{"id", textCategory}, {"position", 3}}};
            channels = {
                QJsonObject{
                    {"id", channelNamed("duyuru")}, {"categoryId", QJsonValue::Null}, {"position", 1}},
                QJsonObject{{"id", channelNamed("genel")}, {"categoryId", QJsonValue::Null}, {"position", 2}},
                QJsonObject{{"id", channelNamed("ikinci")}, {"categoryId", textCategory}, {"position", 0}},
                QJsonObject{{"id", channelNamed("Genel")}, {"categoryId", voiceCategory}, {"position", 0}}};
        } else if (change == "drop channel") {
            channels.removeLast();
        } else if (change == "drop category") {
            categories.removeFirst();
        } else if (change == "twice") {
            channels.append(channels.first());
        } else if (change == "foreign channel") {
            // The extra channel has a real id, but one of another server, and the request still
            // names all four of its own. What is refused is therefore the foreign item and not a
            // missing one.
            channels.append(QJsonObject{
                {"id", idsOf(get("/servers/" + m_foreignServer + "/channels", owner).array()).first()},
                {"categoryId", QJsonValue::Null},
                {"position", 9}});
        } else if (change == "foreign parent") {
            // first() yields a value and not a reference into the array, so the object is changed
            // as a copy and written back to its place. The "negative" branch does the same.
            QJsonObject moved = channels.first().toObject();
            moved["categoryId"] = categoryNamed(m_foreignServer, "Metin Kanalları");
            channels[0] = moved;
        } else if (change == "nested") {
            // The voice category is listed a second time, now among the channels and with the text
            // category as its parent. That is the only way to express nesting, since category
            // entries carry no parent.
            channels.append(
                QJsonObject{{"id", voiceCategory}, {"categoryId", textCategory}, {"position", 5}});
        } else if (change == "negative") {
            QJsonObject moved = channels.first().toObject();
            moved["position"] = -1;
            channels[0] = moved;
        } else if (change == "member") {
            // The layout stays as stored and complete, so the caller's lack of permission is the
            // only ground for refusal.
            caller = m_accounts.value("plain");
        }

        const auto answer =
            httpJson("PUT", m_service.api(base + "/channels/layout"),
                     {{"categories", categories}, {"channels", channels}}, bearer(caller.token));
        // Both lists are read again as the owner whatever the answer was, even in the row where
        // the plain member sent the request.
        const QJsonArray categoriesAfter = get(base + "/channels/categories", owner).array();
        const QJsonArray channelsAfter = get(base + "/channels", owner).array();
        if (status != 204) {
            verifyRefusal(answer, status, code);
            // Whole arrays are compared, order and all fields included, so a layout that was
            // applied in part before being refused would show up here.
            QCOMPARE(categoriesAfter, categoriesBefore);
            QCOMPARE(channelsAfter, channelsBefore);
            return;
        }
        QCOMPARE(answer.status, 204);
        // Each item is found by its id, so this checks the stored values and not the order in
        // which the routes return the list.
        for (const QJsonValue& sent : categories)
            QCOMPARE(byId(categoriesAfter, sent["id"].toString()).value("position"), sent["position"]);
        for (const QJsonValue& sent : channels) {
            const QJsonObject stored = byId(channelsAfter, sent["id"].toString());
            QCOMPARE(stored.value("position"), sent["position"]);
            QCOMPARE(stored.value("categoryId"), sent["categoryId"]);
        }
    }

    // Deleting a category keeps its channels and puts them after the top level's other items.
    void deletingACategoryKeepsItsChannels()
    {
        const Account& owner = m_accounts.value("owner");
        const QString serverId = createServer(owner, "Kategori");
        const QString textCategory = categoryNamed(serverId, "Metin Kanalları");
        const QString second = createChannel(serverId, "ikinci", "text", textCategory);
        const QString top = createChannel(serverId, "üstte", "text", {});
        const QJsonArray before = get("/servers/" + serverId + "/channels", owner).array();
        QString general;
        for (const QJsonValue& channel : before) {
            if (channel["name"] == QJsonValue("genel"))
                general = channel["id"].toString();
        }
        // The new channel stands at position 2 because categories and loose channels are numbered
        // together and the server began with two categories.
        QCOMPARE(byId(before, top).value("position").toInt(), 2);

        const auto deleted =
            http("DELETE", m_service.api("/servers/" + serverId + "/channels/categories/" + textCategory), {},
                 bearer(owner.token));
        QCOMPARE(deleted.status, 204);
        QCOMPARE(idsOf(get("/servers/" + serverId + "/channels/categories", owner).array()),
                 QStringList{categoryNamed(serverId, "Ses Kanalları")});
        const QJsonArray after = get("/servers/" + serverId + "/channels", owner).array();
        QCOMPARE(after.size(), before.size());
        for (const QString& id : {general, second})
            QCOMPARE(byId(after, id).value("categoryId"), QJsonValue(QJsonValue::Null));
        // The remaining channel keeps position 2 although a category was removed, so the gap is
        // not closed. The two freed channels follow it in their old order, "genel" at 3 and
        // "ikinci" at 4.
        QCOMPARE(byId(after, top).value("position").toInt(), 2);
        QCOMPARE(byId(after, general).value("position").toInt(), 3);
        QCOMPARE(byId(after, second).value("position").toInt(), 4);
    }

    // The test hook sets names and topics past every rule of the real routes, and changes
    // nothing when one of the ids is unknown.
    void textsAreSetAsGiven()
    {
        const Account& owner = m_accounts.value("owner");
        const QString serverId = createServer(owner, "Metinler");
        const QString channelId = createChannel(serverId, "ilk", "text", {});
        const QString categoryId = categoryNamed(serverId, "Metin Kanalları");
        // Posts to the hook directly because the role() helper creates roles only in the shared
        // permission server.
        const QString roleId =
            httpJson("POST", m_service.url("/__test/roles"),
                     {{"serverId", serverId}, {"name", "r"}, {"permissions", QJsonArray()}})
                .json()
                .value("roleId")
                .toString();
        QVERIFY(!channelId.isEmpty() && !categoryId.isEmpty() && !roleId.isEmpty());
        // Holds markup, a right-to-left override and 300 combining accents: 12 + 1 + 300 = 313
        // UTF-16 units in all. An exact comparison later shows that nothing was cut, escaped or
        // normalised.
        const QString hostile = QStringLiteral("<img src=x> \u202E") + QString(300, QChar(0x0301));
        const auto named = [&hostile](const QString& id) {
            return QJsonObject{{"id", id}, {"name", hostile}};
        };

        // Read before any text is written, so that the shared owner can get this name back at the
        // end.
        const QString ownName = get("/users/me", owner).object().value("displayName").toString();
        // One valid entry is sent with one unknown id. The server must keep its name, which shows
        // that the valid part is not applied when another part fails.
        const QJsonObject unknown{{"servers", QJsonArray{named(serverId)}},
                                  {"roles", QJsonArray{named(QStringLiteral("no-such-role"))}}};
        QCOMPARE(httpJson("PUT", m_service.url("/__test/texts"), unknown).status, 404);
        QCOMPARE(get("/servers/" + serverId, owner).object().value("name").toString(),
                 QStringLiteral("Metinler"));

        const QJsonObject texts{
            {"users", QJsonArray{QJsonObject{{"id", owner.id}, {"displayName", hostile}}}},
            {"servers", QJsonArray{named(serverId)}},
            {"categories", QJsonArray{named(categoryId)}},
            {"channels", QJsonArray{QJsonObject{{"id", channelId}, {"name", hostile}, {"topic", hostile}}}},
            {"roles", QJsonArray{named(roleId)}}};
        QCOMPARE(httpJson("PUT", m_service.url("/__test/texts"), texts).status, 204);
        QCOMPARE(get("/servers/" + serverId, owner).object().value("name").toString(), hostile);
        // The channel is read through the normal route with the owner's token, so these checks
        // cover what a client would really be given and not just what the hook accepted.
        const QJsonObject channel = byId(get("/servers/" + serverId + "/channels", owner).array(), channelId);
        QCOMPARE(channel.value("name").toString(), hostile);
        QCOMPARE(channel.value("topic").toString(), hostile);
        QCOMPARE(byId(get("/servers/" + serverId + "/channels/categories", owner).array(), categoryId)
                     .value("name")
                     .toString(),
                 hostile);
        QCOMPARE(byId(get("/servers/" + serverId + "/roles", owner).array(), roleId).value("name").toString(),
                 hostile);
        QCOMPARE(get("/users/me", owner).object().value("displayName").toString(), hostile);
        // The owner is shared with the other cases here.
        QCOMPARE(httpJson("PUT", m_service.url("/__test/texts"),
                          {{"users", QJsonArray{QJsonObject{{"id", owner.id}, {"displayName", ownName}}}}})
                     .status,
                 204);
    }

    // Each change reaches the server's group as the event that makes clients reload.
    void changesAreAnnounced_data()
    {
        // The target is the event name that the listening member must receive. Changes to
        // channels, to categories and to their order share one name, since a client reloads the
        // whole layout for each of them.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("target");
        QTest::newRow("rename") << "rename"
                                << "ServerUpdated";
        QTest::newRow("icon removed") << "icon"
                                      << "ServerUpdated";
        QTest::newRow("channel created") << "create channel"
                                         << "ChannelLayoutChanged";
        QTest::newRow("channel edited") << "edit channel"
                                        << "ChannelLayoutChanged";
        QTest::newRow("channel deleted") << "delete channel"
                                         << "ChannelLayoutChanged";
        QTest::newRow("category created") << "create category"
                                          << "ChannelLayoutChanged";
        QTest::newRow("category renamed") << "rename category"
                                          << "ChannelLayoutChanged";
        QTest::newRow("layout") << "layout"
                                << "ChannelLayoutChanged";
        QTest::newRow("someone joins") << "join"
                                       << "ServerMembersChanged";
        QTest::newRow("someone leaves") << "leave"
                                        << "ServerMembersChanged";
        QTest::newRow("nickname") << "nickname"
                                  << "ServerMembersChanged";
    }
    void changesAreAnnounced()
    {
        QFETCH(QString, change);
        QFETCH(QString, target);
        const Account& owner = m_accounts.value("owner");
        const Account& listener = m_accounts.value("plain");
        // Every row makes its own server, so deleting or moving channels in one row cannot affect
        // another.
        const QString serverId = createServer(owner, "Olaylar");
        join(serverId, listener);
        const QString base = "/servers/" + serverId;
        QString channelId;
        for (const QJsonValue& channel : get(base + "/channels", owner).array()) {
            if (channel["name"] == QJsonValue("genel"))
                channelId = channel["id"].toString();
        }
        // The two comparisons are evaluated before the conditional operator, so only the join and
        // leave rows sign somebody up. The others get an empty account that is never used.
        const Account newcomer = change == "join" || change == "leave" ? signUp() : Account{};
        if (change == "leave")
            join(serverId, newcomer);

        // The socket enters the server's group only after the setup is finished. The joins above
        // would otherwise send member events of their own and spoil the exact comparison at the
        // end.
        HubSocket hub(m_service, listener.token);
        QVERIFY(hub.start());
        QCOMPARE(hub.call("JoinServer", serverId), QString());

        HttpResult answer;
        // Stores the reply in the captured variable, so that a branch can look at it before the
        // common check below. An empty body is sent as a plain request without JSON, which suits
        // the DELETE and join calls.
        const auto send = [&](const QByteArray& method, const QString& path, const QJsonObject& body,
                              const Account& who) {
            answer = body.isEmpty() ? http(method, m_service.api(path), {}, bearer(who.token))
                                    : httpJson(method, m_service.api(path), body, bearer(who.token));
        };
        if (change == "rename") {
            send("PATCH", base, {{"name", "Yeni ad"}}, owner);
        } else if (change == "icon") {
            send("DELETE", base + "/icon", {}, owner);
        } else if (change == "create channel") {
            send("POST", base + "/channels",
                 {{"name", "yeni"}, {"type", "voice"}, {"categoryId", QJsonValue::Null}}, owner);
        } else if (change == "edit channel") {
            send("PATCH", base + "/channels/" + channelId, {{"name", "yeni-ad"}, {"slowmodeSeconds", 30}},
                 owner);
        } else if (change == "delete channel") {
            send("DELETE", base + "/channels/" + channelId, {}, owner);
        } else if (change == "create category") {
            send("POST", base + "/channels/categories", {{"name", "Yeni"}}, owner);
        } else if (change == "rename category") {
            send("PATCH", base + "/channels/categories/" + categoryNamed(serverId, "Ses Kanalları"),
                 {{"name", "Ses"}}, owner);
        } else if (change == "layout") {
            QJsonArray categories;
            for (const QJsonValue& category : get(base + "/channels/categories", owner).array())
                categories.append(QJsonObject{{"id", category["id"]}, {"position", category["position"]}});
            // Every channel goes to the top level with the same position 5. The row expects
            // success, so equal positions are accepted in a layout.
            QJsonArray channels;
            for (const QJsonValue& channel : get(base + "/channels", owner).array())
                channels.append(
                    QJsonObject{{"id", channel["id"]}, {"categoryId", QJsonValue::Null}, {"position", 5}});
            send("PUT", base + "/channels/layout", {{"categories", categories}, {"channels", channels}},
                 owner);
        } else if (change == "join") {
            // The invite is created while the listener is already in the group. As exactly one
            // event is expected, creating an invite must not announce anything.
            send("POST", "/invites/" + inviteCode(serverId) + "/join", {}, newcomer);
        } else if (change == "leave") {
            send("DELETE", base + "/membership", {}, newcomer);
        } else if (change == "nickname") {
            // The spaces around the nickname are there on purpose: the answer has to hold it
            // trimmed. The listener changes its own name and still gets the event like any other
            // member.
            send("PUT", base + "/members/me/nickname", {{"nickname", " Dinleyici "}}, listener);
            QCOMPARE(answer.json().value("nickname").toString(), QStringLiteral("Dinleyici"));
        }
        QVERIFY2(answer.status >= 200 && answer.status < 300, answer.body.constData());
        // The whole list is compared, so a second event fails the row just as a missing one does.
        QCOMPARE(hub.drain(), QList<QJsonObject>{hubEvent(target, serverId)});
    }

    // Every member hears of the deletion, joined to the server's group or not, and the groups
    // are emptied.
    void deletingReachesEveryMember()
    {
        const Account& owner = m_accounts.value("owner");
        const Account watching = signUp();
        const Account elsewhere = signUp();
        const Account outsider = signUp();
        // Three accounts cover the possible positions: a member inside the groups, a member who is
        // only connected, and a connected stranger.
        const QString serverId = createServer(owner, "Silinecek");
        join(serverId, watching);
        join(serverId, elsewhere);
        const QString channelId = idsOf(get("/servers/" + serverId + "/channels", owner).array()).first();

        HubSocket watchingHub(m_service, watching.token);
        HubSocket elsewhereHub(m_service, elsewhere.token);
        HubSocket outsiderHub(m_service, outsider.token);
        for (HubSocket* hub : {&watchingHub, &elsewhereHub, &outsiderHub})
            QVERIFY(hub->start());
        // Only this socket enters the groups. The other member's socket stays out, so an event
        // that reaches it must have been sent by membership.
        QCOMPARE(watchingHub.call("JoinServer", serverId), QString());
        QCOMPARE(watchingHub.call("JoinChannel", channelId), QString());

        QCOMPARE(http("DELETE", m_service.api("/servers/" + serverId), {}, bearer(owner.token)).status, 204);
        // Exactly one event is expected for both members. The first of them is in the group and a
        // member as well, and may still not receive it twice.
        const QList<QJsonObject> removed{hubEvent("ServerRemoved", serverId)};
        QCOMPARE(watchingHub.drain(), removed);
        QCOMPARE(elsewhereHub.drain(), removed);
        QCOMPARE(outsiderHub.drain(), QList<QJsonObject>{});

        // The hook lists the connections with the groups they belong to, whose names are a kind, a
        // colon and an id. The watching socket is still open here, so its groups must have been
        // cleared by the deletion and not by a disconnect.
        for (const QJsonValue& connection :
             http("GET", m_service.url("/__test/hub/connections")).document().array()) {
            QVERIFY(!connection["groups"].toArray().contains(QJsonValue("server:" + serverId)));
            QVERIFY(!connection["groups"].toArray().contains(QJsonValue("channel:" + channelId)));
        }
        // A former member of a deleted server gets the same answer as an outsider of an existing
        // one.
        verifyRefusal(http("GET", m_service.api("/servers/" + serverId), {}, bearer(watching.token)), 404,
                      "moderation.server_not_found");
        QVERIFY(!watchingHub.call("JoinServer", serverId).isEmpty());
    }

    void leaving_data()
    {
        QTest::addColumn<bool>("asOwner");
        QTest::newRow("the owner cannot leave") << true;
        QTest::newRow("a member leaves") << false;
    }
    // Runs both rows on a new server with two members, the owner and one other, so the member
    // count afterwards tells whether anybody left: 2 when the owner is refused, 1 when the member
    // goes.
    void leaving()
    {
        QFETCH(bool, asOwner);
        const Account& owner = m_accounts.value("owner");
        const Account member = signUp();
        const QString serverId = createServer(owner, "Ayrılık");
        join(serverId, member);
        // Both operands are named objects that live until the end of the case, so this refers to
        // one of them and copies nothing.
        const Account& leaver = asOwner ? owner : member;
        HubSocket otherDevice(m_service, leaver.token);
        QVERIFY(otherDevice.start());
        QCOMPARE(otherDevice.call("JoinServer", serverId), QString());

        const auto answer =
            http("DELETE", m_service.api("/servers/" + serverId + "/membership"), {}, bearer(leaver.token));
        // Read as the owner after the request, since the leaving member can no longer open the
        // server in the second row.
        const auto server = http("GET", m_service.api("/servers/" + serverId), {}, bearer(owner.token));
        if (asOwner) {
            verifyRefusal(answer, 400, "moderation.owner_cannot_leave");
            QCOMPARE(server.json().value("memberCount").toInt(), 2);
            // A refused request must not announce anything, not even to the account that made it.
            QCOMPARE(otherDevice.drain(), QList<QJsonObject>{});
            return;
        }
        QCOMPARE(answer.status, 204);
        QCOMPARE(server.json().value("memberCount").toInt(), 1);
        verifyRefusal(http("GET", m_service.api("/servers/" + serverId), {}, bearer(member.token)), 404,
                      "moderation.server_not_found");
        // Out of the group, so only the removal reaches the member's other device.
        QCOMPARE(otherDevice.drain(), QList<QJsonObject>{hubEvent("ServerRemoved", serverId)});
    }

    void invites_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("a fresh invite adds the member") << "fresh" << 200 << "";
        QTest::newRow("accept is the same as join") << "accept" << 200 << "";
        QTest::newRow("an expired invite") << "expired" << 410 << "invites.expired";
        QTest::newRow("a used-up invite") << "used up" << 410 << "invites.max_uses_exceeded";
        QTest::newRow("an unknown code") << "unknown" << 404 << "invites.not_found";
        QTest::newRow("already a member") << "member" << 409 << "invites.already_member";
    }
    void invites()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QString, code);
        const Account& owner = m_accounts.value("owner");
        // The server is shared by all rows and gains members as they run, so each row measures its
        // own starting count below and no fixed number is expected.
        if (m_inviteServer.isEmpty())
            m_inviteServer = createServer(owner, "Davetli");
        const Account joiner = signUp();
        QJsonObject invite{{"serverId", m_inviteServer}};
        // A negative lifetime puts the expiry in the past at once, so the row does not have to
        // wait.
        if (kind == "expired")
            invite["expiresInHours"] = -1;
        if (kind == "used up")
            invite["maxUses"] = 1;
        // This local variable hides the helper function of the same name for the rest of the case.
        // The join() helper is not affected and still creates an invite of its own.
        QString inviteCode =
            kind == "unknown"
                ? "yok-boyle-kod"
                : httpJson("POST", m_service.url("/__test/invites"), invite).json()["code"].toString();
        // Another account takes the single use, so the joiner is refused for the limit and not for
        // being a member already.
        if (kind == "used up")
            QCOMPARE(
                http("POST", m_service.api("/invites/" + inviteCode + "/join"), {}, bearer(signUp().token))
                    .status,
                200);
        // Joins through a separate invite, so the one under test still shows a use count of 0 in
        // the preview.
        if (kind == "member")
            join(m_inviteServer, joiner);
        const int membersBefore =
            get("/servers/" + m_inviteServer, owner).object().value("memberCount").toInt();

        // The preview still answers for an expired or used-up invite, and only the join is
        // refused. It needs no membership, since in most rows the joiner is still outside the
        // server.
        if (kind != "unknown") {
            const QJsonObject preview = get("/invites/" + inviteCode, joiner).object();
            QCOMPARE(preview.value("serverId").toString(), m_inviteServer);
            QCOMPARE(preview.value("serverName").toString(), QStringLiteral("Davetli"));
            QCOMPARE(preview.value("memberCount").toInt(), membersBefore);
            QCOMPARE(preview.value("useCount").toInt(), kind == "used up" ? 1 : 0);
            QCOMPARE(preview.value("maxUses"),
                     kind == "used up" ? QJsonValue(1) : QJsonValue(QJsonValue::Null));
            QCOMPARE(preview.value("expiresAt").isString(), kind == "expired");
        } else {
            verifyRefusal(http("GET", m_service.api("/invites/" + inviteCode), {}, bearer(joiner.token)), 404,
                          code);
        }

        const QString path = "/invites/" + inviteCode + (kind == "accept" ? "/accept" : "/join");
        const auto answer = http("POST", m_service.api(path), {}, bearer(joiner.token));
        // Counted before the status is looked at, because a refused join must leave the number as
        // it was just as surely as a successful one must add 1.
        const int membersAfter =
            get("/servers/" + m_inviteServer, owner).object().value("memberCount").toInt();
        if (status != 200) {
            verifyRefusal(answer, status, code);
            QCOMPARE(membersAfter, membersBefore);
            return;
        }
        QCOMPARE(answer.status, 200);
        const QJsonObject summary = answer.json();
        QCOMPARE(summary.value("id").toString(), m_inviteServer);
        QCOMPARE(summary.value("memberCount").toInt(), membersBefore + 1);
        QCOMPARE(membersAfter, membersBefore + 1);
        // A newcomer gets the ordinary rights at once, so the summary can be used without another
        // request, but joining must never make an administrator.
        QVERIFY(summary.value("currentUserPermissions").toArray().contains(QJsonValue("ViewChannel")));
        QVERIFY(!summary.value("currentUserPermissions").toArray().contains(QJsonValue("Administrator")));
        // Membership has to show from both sides: in the joiner's own server list and in the
        // member list that the owner reads.
        QVERIFY(idsOf(get("/servers", joiner).array()).contains(m_inviteServer));
        QVERIFY(idsOf(get("/servers/" + m_inviteServer + "/members", owner).array(), "userId")
                    .contains(joiner.id));
        QCOMPARE(get("/invites/" + inviteCode, joiner).object().value("useCount").toInt(), 1);
    }

    // The directory pages through every member once, in a stable order, whatever the page size.
    void memberDirectoryPaging_data()
    {
        // The page counts agree only for 201 to 240 members. With 210, for example, 100 a page
        // gives 100, 100 and 10, the default gives 120 and 90, and half gives 105 and 105. A
        // change to the number of demo members can therefore break these rows.
        QTest::addColumn<QString>("limit");
        QTest::addColumn<int>("pages");
        QTest::newRow("100 a page") << "100" << 3;
        QTest::newRow("the default of 120") << "" << 2;
        QTest::newRow("a last page that is exactly full") << "half" << 2;
        QTest::newRow("everyone on one page") << "all" << 1;
    }
    void memberDirectoryPaging()
    {
        QFETCH(QString, limit);
        QFETCH(int, pages);
        const Account ayse = demoSignIn("ayse");
        const QJsonObject community = get("/servers", ayse, demo()).array().first().toObject();
        const QString serverId = community.value("id").toString();
        const int memberCount = community.value("memberCount").toInt();
        QVERIFY(memberCount >= 200);
        // Half the member count makes the second page exactly full. The service must then say that
        // nothing follows, instead of handing out a cursor to an empty third page. That needs an
        // even count, hence the check.
        if (limit == "half") {
            QCOMPARE(memberCount % 2, 0);
            limit = QString::number(memberCount / 2);
        } else if (limit == "all") {
            limit = QString::number(memberCount);
        }
        // Mirrors the size the service uses when no limit is sent, which is the row with the empty
        // text.
        const int pageSize = limit.isEmpty() ? 120 : limit.toInt();

        QStringList seen;
        QString cursor;
        int fetched = 0;
        do {
            QUrlQuery query;
            if (!limit.isEmpty())
                query.addQueryItem("limit", limit);
            // The first request carries no cursor. After that each one sends back the value
            // received with the previous page, unread and URL-encoded.
            if (!cursor.isEmpty())
                query.addQueryItem("cursor", cursor);
            const QJsonObject page =
                get("/servers/" + serverId + "/members/directory?" + query.toString(QUrl::FullyEncoded), ayse,
                    demo())
                    .object();
            const QJsonArray members = page.value("members").toArray();
            // No page may be empty, not even the last, so a cursor that leads to nothing fails
            // here.
            QVERIFY(!members.isEmpty());
            QVERIFY(members.size() <= pageSize);
            seen += idsOf(members, "userId");
            QVERIFY(page.contains("nextCursor"));
            cursor = page.value("nextCursor").toString();
            // The end is marked by null. An empty string would also end the loop, since both read
            // as an empty text, so it is ruled out here.
            QVERIFY(page.value("nextCursor").isNull() || !cursor.isEmpty());
            // The loop allows one page more than expected and then stops. With 2 expected, a third
            // request makes the count below fail with 3, and a cursor that never ends cannot keep
            // the case running.
            ++fetched;
        } while (!cursor.isEmpty() && fetched <= pages);
        QCOMPARE(fetched, pages);
        // If someone appeared on two pages, the set would be smaller than the list.
        QCOMPARE(QSet<QString>(seen.cbegin(), seen.cend()).size(), seen.size());
        // The pages put together must equal the full member list in the same order, which covers
        // both missing members and a changed order.
        QCOMPARE(seen, idsOf(get("/servers/" + serverId + "/members", ayse, demo()).array(), "userId"));

        verifyRefusal(http("GET",
                           demo().api("/servers/" + serverId + "/members/directory?cursor=not-a-cursor"), {},
                           bearer(ayse.token)),
                      400, "moderation.member_list_cursor_invalid");
    }

    void demoSeed()
    {
        const Account ayse = demoSignIn("ayse");
        const QJsonArray servers = get("/servers", ayse, demo()).array();
        QVERIFY(servers.size() >= 4);
        QCOMPARE(servers.first()["name"].toString(), QStringLiteral("Nivola Topluluğu"));
        QCOMPARE(servers.first()["ownerId"].toString(), ayse.id);
        int channels = 0;
        // The types are gathered over all the servers, so no single server needs to have both
        // kinds of channel.
        QSet<QString> types;
        for (const QJsonValue& server : servers) {
            const QJsonArray list =
                get("/servers/" + server["id"].toString() + "/channels", ayse, demo()).array();
            channels += int(list.size());
            for (const QJsonValue& channel : list)
                types.insert(channel["type"].toString());
        }
        QVERIFY(channels >= 20);
        QCOMPARE(types, (QSet<QString>{"text", "voice"}));

        const QString community = servers.first()["id"].toString();
        QSet<QString> statuses;
        for (const QJsonValue& member : get("/servers/" + community + "/members", ayse, demo()).array())
            statuses.insert(member["status"].toString());
        // Equality of sets means that each of the four states occurs at least once among the
        // members and that no other value does.
        QCOMPARE(statuses, (QSet<QString>{"online", "idle", "dnd", "offline"}));
        int hoistedWithColour = 0;
        for (const QJsonValue& role : get("/servers/" + community + "/roles", ayse, demo()).array()) {
            // Counts the roles that are both shown separately and coloured. The colour is tested
            // by its JSON type, as a role without one does not carry a string.
            if (role["displaySeparately"].toBool() && role["colorHex"].isString())
                ++hoistedWithColour;
        }
        QVERIFY(hoistedWithColour >= 2);

        // The staff channel is hidden from everyone but the team.
        const auto channelNames = [&](const Account& account) {
            return idsOf(get("/servers/" + community + "/channels", account, demo()).array(), "name");
        };
        QVERIFY(channelNames(demoSignIn("mert")).contains("yetkili-sohbet"));
        QVERIFY(!channelNames(demoSignIn("can")).contains("yetkili-sohbet"));
        // The same account does see an ordinary channel. Without this, a failed request, which
        // yields an empty list, would look like a properly hidden staff channel.
        QVERIFY(channelNames(demoSignIn("can")).contains("genel"));
    }

    // A data file written before permission rules existed opens and gains them in place.
    void versionOneFilesAreMigrated()
    {
        // Declared before the service, so it is destroyed after it and the data file stays in
        // place for as long as the service can use it.
        QTemporaryDir dir;
        const QString file = dir.filePath("v1.sqlite");
        const QString userId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString serverId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            // The inner block ends the lives of the handle and the query. Qt wants no object to
            // use a connection any more when removeDatabase is called, and the service has to open
            // the file without this one in the way.
            auto db = QSqlDatabase::addDatabase("QSQLITE", "v1");
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery query(db);
            // Only the first schema step is run, and the version is then set to 1 to match. The
            // service has to work out from that number which steps the file still lacks.
            for (const QString& statement : nivola::devservice::schemaSteps().at(0))
                QVERIFY2(query.exec(statement), qPrintable(statement));
            QVERIFY(query.exec("PRAGMA user_version = 1"));
            QVERIFY(query.exec(
                QStringLiteral("INSERT INTO users (id, username, email, display_name, password_hash, "
                               "created_at) VALUES ('%1', 'eski', 'eski@example.test', 'Eski', 'x', "
                               "'2026-01-01T00:00:00.000Z')")
                    .arg(userId)));
            QVERIFY(query.exec(
                QStringLiteral("INSERT INTO servers (id, name, owner_id, created_at) VALUES ('%1', "
                               "'Eski sunucu', '%2', '2026-01-01T00:00:00.000Z')")
                    .arg(serverId, userId)));
            QVERIFY(query.exec(
                QStringLiteral("INSERT INTO members (server_id, user_id, joined_at) VALUES ('%1', '%2', "
                               "'2026-01-01T00:00:00.000Z')")
                    .arg(serverId, userId)));
            db.close();
        }
        QSqlDatabase::removeDatabase("v1");

        DevService service({file, false, {}});
        QVERIFY(service.start());
        // The token comes from the test hook, which is given the user id alone, so the old account
        // is used without a password login.
        const Account old{userId, httpJson("POST", service.url("/__test/tokens"), {{"userId", userId}})
                                      .json()
                                      .value("accessToken")
                                      .toString()};
        const QJsonArray servers = get("/servers", old, service).array();
        QCOMPARE(idsOf(servers), QStringList{serverId});
        QCOMPARE(servers.first()["memberCount"].toInt(), 1);
        QCOMPARE(get("/servers/" + serverId + "/channels", old, service).array(), QJsonArray{});
        // The old server has no categories and no channels, so two empty lists are a complete
        // layout for it. The request shows that the migrated file can be written to and not just
        // read.
        QCOMPARE(httpJson("PUT", service.api("/servers/" + serverId + "/channels/layout"),
                          {{"categories", QJsonArray{}}, {"channels", QJsonArray{}}}, bearer(old.token))
                     .status,
                 204);
        // The service is stopped before the file is opened again below, so the tables are examined
        // once it has finished with them.
        QCOMPARE(service.stop(), 0);

        auto db = QSqlDatabase::addDatabase("QSQLITE", "v2");
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery version("PRAGMA user_version", db);
        QVERIFY(version.next());
        // The version stored in the file must equal the number of schema steps, so adding a step
        // to the list needs no change here.
        QCOMPARE(version.value(0).toInt(), int(nivola::devservice::schemaSteps().size()));
        QSqlQuery tables(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('permission_overrides', "
            "'invites', 'channel_mutes', 'channel_notification_preferences')",
            db);
        // Table names are unique in a database and the query asks for four of them, so a count of
        // 4 means that each one exists.
        int count = 0;
        while (tables.next())
            ++count;
        QCOMPARE(count, 4);
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("v2");
    }

private:
    // The server of the permission table: one member per kind of rule.
    void buildPermissionWorld()
    {
        // These names are the keys used by the who columns of the tables. The owner belongs to the
        // server by creating it and the outsider never joins, so both are left out of the joining
        // loop below.
        for (const char* name :
             {"owner", "admin", "staff", "staffDenied", "muted", "reader", "member", "plain", "outsider"})
            m_accounts.insert(name, signUp());
        const Account& owner = m_accounts.value("owner");
        m_worldServer = createServer(owner, "İzinler");
        for (const char* name : {"admin", "staff", "staffDenied", "muted", "reader", "member", "plain"})
            join(m_worldServer, m_accounts.value(name));

        // The permissions given here apply to the whole server. The muted and reader roles get
        // none, so whatever they change comes from the rules further down.
        const QString admin = role("Yönetici", {"Administrator"});
        const QString staff = role("Ekip", {"EditChannels"});
        const QString editor = role("Editör", {"EditChannels"});
        const QString muted = role("Susturulmuş", {});
        const QString reader = role("Okur", {});
        setRoles("admin", {admin});
        setRoles("staff", {staff});
        setRoles("staffDenied", {staff});
        // Two roles together: one grants editing everywhere and the other is denied sight of a
        // single channel. This separates the effect of the rule from a simple lack of permission.
        setRoles("muted", {editor, muted});
        setRoles("reader", {reader});

        const auto created =
            httpJson("POST", m_service.api("/servers/" + m_worldServer + "/channels/categories"),
                     {{"name", "Gizli"}}, bearer(owner.token));
        QCOMPARE(created.status, 200);
        m_secretCategory = created.json().value("id").toString();
        // Each channel is stored under the name it is created with. The permission case relies on
        // that when it sends the key as the new name.
        m_channels.insert("open", createChannel(m_worldServer, "open", "text", {}));
        m_channels.insert("hidden", createChannel(m_worldServer, "hidden", "text", {}));
        m_channels.insert("roleDenied", createChannel(m_worldServer, "roleDenied", "voice", {}));
        m_channels.insert("inCategory", createChannel(m_worldServer, "inCategory", "text", m_secretCategory));
        m_channels.insert("memberOnly", createChannel(m_worldServer, "memberOnly", "text", {}));

        // The three rules for this channel build on each other: everyone is denied, the staff role
        // is let back in, and one holder of that role is shut out again.
        rule({{"channelId", m_channels["hidden"]},
              {"targetType", "Everyone"},
              {"deny", QJsonArray{"ViewChannel"}}});
        rule({{"channelId", m_channels["hidden"]},
              {"targetType", "Role"},
              {"targetRoleId", staff},
              {"allow", QJsonArray{"ViewChannel"}}});
        rule({{"channelId", m_channels["hidden"]},
              {"targetType", "Member"},
              {"targetUserId", m_accounts.value("staffDenied").id},
              {"deny", QJsonArray{"ViewChannel"}}});
        rule({{"channelId", m_channels["roleDenied"]},
              {"targetType", "Role"},
              {"targetRoleId", muted},
              {"deny", QJsonArray{"ViewChannel"}}});
        // The rules are set on the category and none on the channel inside it, so whatever the
        // tables see for that channel has been inherited.
        rule({{"categoryId", m_secretCategory},
              {"targetType", "Everyone"},
              {"deny", QJsonArray{"ViewChannel"}}});
        rule({{"categoryId", m_secretCategory},
              {"targetType", "Role"},
              {"targetRoleId", reader},
              {"allow", QJsonArray{"ViewChannel", "EditChannels"}}});
        // Everyone is denied and one member is let in with the right to edit as well. That account
        // has no role, so the rule is the only source of both permissions.
        rule({{"channelId", m_channels["memberOnly"]},
              {"targetType", "Everyone"},
              {"deny", QJsonArray{"ViewChannel"}}});
        rule({{"channelId", m_channels["memberOnly"]},
              {"targetType", "Member"},
              {"targetUserId", m_accounts.value("member").id},
              {"allow", QJsonArray{"ViewChannel", "EditChannels"}}});
    }

    Account signUp()
    {
        // The user name is "c" and twelve hexadecimal digits of a random UUID, 13 characters in
        // all. Repeated calls on the shared service therefore do not collide in practice.
        const auto registered =
            registerAccount(m_service, "c" + QUuid::createUuid().toString(QUuid::Id128).left(12));
        return {registered.json().value("user").toObject().value("id").toString(),
                registered.json().value("accessToken").toString()};
    }

    QJsonDocument get(const QString& path, const Account& account) { return get(path, account, m_service); }
    // An answer other than 200 is only logged and its document is returned all the same. The
    // caller then sees an empty array or missing fields, so a case has to check the contents to
    // notice a failed request.
    static QJsonDocument get(const QString& path, const Account& account, const DevService& service)
    {
        const auto answer = http("GET", service.api(path), {}, bearer(account.token));
        if (answer.status != 200)
            qWarning("GET %s answered %d: %s", qPrintable(path), answer.status, answer.body.constData());
        return answer.document();
    }

    // Returns an empty id if the request fails, without failing the case at this point. The
    // account passed in becomes the owner.
    QString createServer(const Account& owner, const QString& name)
    {
        return httpJson("POST", m_service.api("/servers"), {{"name", name}}, bearer(owner.token))
            .json()
            .value("id")
            .toString();
    }

    // Always acts as the shared owner, so the server must belong to that account. An empty
    // category id is sent as JSON null, which puts the channel at the top level.
    QString createChannel(const QString& serverId, const QString& name, const QString& type,
                          const QString& categoryId)
    {
        const auto created = httpJson(
            "POST", m_service.api("/servers/" + serverId + "/channels"),
            {{"name", name},
             {"type", type},
             {"topic", QJsonValue::Null},
             {"categoryId", categoryId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(categoryId)}},
            bearer(m_accounts.value("owner").token));
        return created.json().value("id").toString();
    }

    // Reads the list as the shared owner and returns the first exact match, or an empty string if
    // there is none. The names looked up are those that a new server starts with.
    QString categoryNamed(const QString& serverId, const QString& name)
    {
        for (const QJsonValue& category :
             get("/servers/" + serverId + "/channels/categories", m_accounts.value("owner")).array()) {
            if (category["name"].toString() == name)
                return category["id"].toString();
        }
        return {};
    }

    // Creates a new invite on each call, with no limit on uses and no expiry. The hook takes no
    // token, so any case can ask for one.
    QString inviteCode(const QString& serverId)
    {
        return httpJson("POST", m_service.url("/__test/invites"), {{"serverId", serverId}})
            .json()["code"]
            .toString();
    }

    // Uses a fresh invite every time, so it never counts towards one that a case is examining. A
    // failure is only logged and shows later through what the account cannot do.
    void join(const QString& serverId, const Account& account)
    {
        const auto joined = http("POST", m_service.api("/invites/" + inviteCode(serverId) + "/join"), {},
                                 bearer(account.token));
        if (joined.status != 200)
            qWarning("join answered %d: %s", joined.status, joined.body.constData());
    }

    // Creates the role in the shared permission server only. An empty list of permissions is
    // allowed and gives a role that serves just as a target for rules.
    QString role(const QString& name, const QStringList& permissions)
    {
        return httpJson("POST", m_service.url("/__test/roles"),
                        {{"serverId", m_worldServer},
                         {"name", name},
                         {"permissions", QJsonArray::fromStringList(permissions)}})
            .json()
            .value("roleId")
            .toString();
    }

    void setRoles(const QString& who, const QStringList& roleIds)
    {
        const auto answer = httpJson("PUT", m_service.url("/__test/member-roles"),
                                     {{"serverId", m_worldServer},
                                      {"userId", m_accounts.value(who).id},
                                      {"roleIds", QJsonArray::fromStringList(roleIds)}});
        // A failure here leaves this helper but not buildPermissionWorld. The setup still counts
        // as failed, so no case runs on a half-built world.
        QCOMPARE(answer.status, 204);
    }

    // Takes the body by value so that the server id can be added without touching the caller's
    // object. The caller names the channel or category, the target and what is allowed or denied.
    void rule(QJsonObject body)
    {
        body.insert("serverId", m_worldServer);
        const auto answer = httpJson("POST", m_service.url("/__test/overrides"), body);
        QVERIFY2(answer.status == 200, answer.body.constData());
    }

    // The service with the demo data.
    DevService& demo() { return m_demo; }

    Account demoSignIn(const QString& username)
    {
        // Signs in through the normal login route of the demo service. Tokens from here belong to
        // that service, so they go with demo() and not with m_service.
        const auto login = httpJson("POST", demo().api("/auth/login"),
                                    {{"identifier", username}, {"password", "nivola-demo"}});
        return {login.json().value("user").toObject().value("id").toString(),
                login.json().value("accessToken").toString()};
    }

    DevService m_service;
    // Kept in memory and apart from m_service, so accounts and servers made by the other cases
    // cannot change the numbers that the demo cases check.
    DevService m_demo{{":memory:", true, {}}};
    // Filled once by buildPermissionWorld. Cases that join or leave servers sign up new accounts
    // instead of changing the standing of these in the permission server.
    QHash<QString, Account> m_accounts;
    QHash<QString, QString> m_channels;
    QString m_worldServer;
    QString m_secretCategory;
    // This server, the foreign one and the invite server stay empty until the first row of their
    // case needs them, and then serve all its rows.
    QString m_layoutServer;
    QString m_foreignServer;
    QString m_inviteServer;
};

// The guiless main sets up a QCoreApplication, which gives sockets an event loop without needing a
// display. The moc file is included after it because the class with Q_OBJECT is declared in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestDevServiceCommunity)
#include "tst_devservice_community.moc"
