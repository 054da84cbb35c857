/*
 * Checks two things: how the client's records turn JSON into typed values and back, and how
 * ServerStore changes its state and signals those changes. The record tests take rows of JSON
 * text, pass them through parse, fromJson and toJson, and compare the result with the expected
 * object. The store tests mostly follow one path: build a ServerStore, fill it directly or through
 * populate, attach Spies, act, then compare both the state and the emitted signals. Spies has to
 * be created after the setup, because it counts from its construction on and setup calls emit too.
 * Tests that need a store build their own, so no store state passes from one test to another.
 */
#include "client/core/records/CategoryInfo.h"
#include "client/core/records/ChannelInfo.h"
#include "client/core/records/ChannelMessage.h"
#include "client/core/records/CurrentUser.h"
#include "client/core/records/ImageUrl.h"
#include "client/core/records/Json.h"
#include "client/core/records/MemberInfo.h"
#include "client/core/records/PermissionOverride.h"
#include "client/core/records/RoleInfo.h"
#include "client/core/records/ServerCommand.h"
#include "client/core/records/ServerSummary.h"
#include "client/core/stores/ServerStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

using namespace nivola::client;

namespace nivola::client {
// Lets a failed comparison print the members it compared.
char* toString(const MemberInfo& member)
{
    // Qt Test releases the returned text with delete[], so it has to come from qstrdup and not
    // point into the temporary byte array. The overload is found through the namespace of
    // MemberInfo, which is why it stands in nivola::client and not in the unnamed namespace below.
    return qstrdup(QJsonDocument(member.toJson()).toJson(QJsonDocument::Compact).constData());
}
} // namespace nivola::client

namespace {

// Turns literal test JSON into an object. Malformed text ends the whole program through qFatal, so
// a typing mistake in a test cannot pass as an empty object. Well-formed text whose top level is
// not an object still gives an empty one, so callers must pass an object.
QJsonObject parse(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", text);
    return document.object();
}

// The default name is not empty for a reason: the store skips a server with a blank name, as
// unusableServersAreSkipped shows, so a test that only cares about the id still gets a server that
// is kept.
ServerSummary makeServer(const QString& id, const QString& name = QStringLiteral("Server"))
{
    ServerSummary server;
    server.id = id;
    server.name = name;
    return server;
}

// The id doubles as the name, so a test can rename a channel and tell the new entry from the old
// one under the same id. The type is passed in because setActiveServer picks a channel by it.
ChannelInfo makeChannel(const QString& id, const QString& serverId, const QString& type)
{
    ChannelInfo channel;
    channel.id = id;
    channel.serverId = serverId;
    channel.name = id;
    channel.type = type;
    return channel;
}

// The server id is stored in the record as well, because addCategory takes no separate server
// argument and finds the target list through it.
CategoryInfo makeCategory(const QString& id, const QString& serverId)
{
    CategoryInfo category;
    category.id = id;
    category.serverId = serverId;
    category.name = id;
    return category;
}

// Two calls with the same arguments give equal members, so later tests build a fresh one to state
// that a membership was left untouched. Changing a default here therefore changes those
// expectations too.
MemberInfo makeMember(const QString& userId, const QString& displayName = {})
{
    MemberInfo member;
    member.userId = userId;
    member.username = userId;
    // An empty display name falls back to the user id: makeMember("b") shows "b", while
    // makeMember("b", "Bee") shows "Bee" under the same id.
    member.displayName = displayName.isEmpty() ? userId : displayName;
    // Differs from "offline", which fromJson gives when the status is missing, so a status that
    // was reset by mistake shows up in a comparison.
    member.status = QStringLiteral("online");
    return member;
}

// A cursor of std::nullopt marks the last page; a string is the cursor for the page after it.
MemberDirectoryPage makePage(const QList<MemberInfo>& members, const std::optional<QString>& nextCursor)
{
    return MemberDirectoryPage{members, nextCursor};
}

RoleInfo makeRole(const QString& id)
{
    RoleInfo role;
    role.id = id;
    role.name = id;
    return role;
}

ServerCommand makeCommand(const QString& id)
{
    ServerCommand command;
    command.id = id;
    command.name = id;
    // One required option makes the command carry nested data, so comparing command lists also
    // covers the options.
    command.options = {ServerCommandOption{QStringLiteral("target"), true}};
    return command;
}

// Keeps the order of the list and any repeated ids, so one comparison checks order, count and
// absence of duplicates together.
QStringList userIds(const QList<MemberInfo>& members)
{
    QStringList ids;
    for (const MemberInfo& member : members)
        ids.append(member.userId);
    return ids;
}

// Every signal of the store, so a test can say "nothing at all was emitted".
struct Spies
{
    // Each spy connects as it is constructed, so emissions before this point are not recorded. A
    // signal added to the store needs a member here and a place in total() and clear(), or the
    // "nothing was emitted" checks will not notice it.
    explicit Spies(ServerStore& store)
        : servers(&store, &ServerStore::serversChanged),
          activeServerId(&store, &ServerStore::activeServerIdChanged),
          activeChannelId(&store, &ServerStore::activeChannelIdChanged),
          activeTextChannelId(&store, &ServerStore::activeTextChannelIdChanged),
          categories(&store, &ServerStore::categoriesChanged),
          channels(&store, &ServerStore::channelsChanged), members(&store, &ServerStore::membersChanged),
          memberDirectory(&store, &ServerStore::memberDirectoryChanged),
          memberDirectoryState(&store, &ServerStore::memberDirectoryStateChanged),
          roles(&store, &ServerStore::rolesChanged), commands(&store, &ServerStore::commandsChanged)
    {}

    // Counts emissions, not kinds of signal. A change to one user in both the member list and the
    // directory of one server gives 1 + 1 = 2.
    [[nodiscard]] qsizetype total() const
    {
        return servers.size() + activeServerId.size() + activeChannelId.size() + activeTextChannelId.size() +
               categories.size() + channels.size() + members.size() + memberDirectory.size() +
               memberDirectoryState.size() + roles.size() + commands.size();
    }

    void clear()
    {
        // The spies are held by pointer because the loop has to empty the members themselves. One
        // left out of this list would carry its old count into the next phase of a test.
        for (QSignalSpy* spy :
             {&servers, &activeServerId, &activeChannelId, &activeTextChannelId, &categories, &channels,
              &members, &memberDirectory, &memberDirectoryState, &roles, &commands})
            spy->clear();
    }

    // The server ids carried by a per-server signal, in emission order.
    [[nodiscard]] static QStringList ids(const QSignalSpy& spy)
    {
        // Reads the first argument of each emission, so it suits only the per-server signals,
        // which carry the server id there. A server reported twice appears twice, which lets a
        // comparison with a one-entry list prove a single emission.
        QStringList list;
        for (const QList<QVariant>& arguments : spy)
            list.append(arguments.at(0).toString());
        return list;
    }

    QSignalSpy servers;
    QSignalSpy activeServerId;
    QSignalSpy activeChannelId;
    QSignalSpy activeTextChannelId;
    QSignalSpy categories;
    QSignalSpy channels;
    QSignalSpy members;
    QSignalSpy memberDirectory;
    QSignalSpy memberDirectoryState;
    QSignalSpy roles;
    QSignalSpy commands;
};

// The tests that compare emission order expect s1 before s2, so the two ids should keep both their
// sort order and their place in the list.
const QString s1 = QStringLiteral("s1");
const QString s2 = QStringLiteral("s2");

// Two servers with something in every per-server map; s1 is active on its first text channel.
void populate(ServerStore& store)
{
    // The servers go in first and s1 takes index 0, s2 index 1; addersReplaceEntriesWithTheSameId
    // relies on those positions.
    store.setServers({makeServer(s1, QStringLiteral("One")), makeServer(s2, QStringLiteral("Two"))});
    for (const QString& serverId : {s1, s2}) {
        store.setCategories(serverId, {makeCategory(serverId + QStringLiteral("-cat"), serverId)});
        // The voice channel comes first on purpose: activating the server must skip it and land on
        // the text channel, so picking simply the first entry would be noticed.
        store.setChannels(
            serverId, {makeChannel(serverId + QStringLiteral("-voice"), serverId, QStringLiteral("voice")),
                       makeChannel(serverId + QStringLiteral("-text"), serverId, QStringLiteral("text"))});
        // Both servers have the same two users, which lets tests tell a change to one membership
        // from a change that follows the user across servers.
        store.setMembers(serverId, {makeMember(QStringLiteral("u1")), makeMember(QStringLiteral("u2"))});
        // The directory holds one user against two in the member list, and its cursor says that
        // more pages follow. Tests use the different sizes, 2 and 1, to tell the two lists apart.
        store.setMemberDirectoryPage(serverId,
                                     makePage({makeMember(QStringLiteral("u1"))}, QStringLiteral("next")));
        store.setRoles(serverId, {makeRole(serverId + QStringLiteral("-role"))});
        store.setCommands(serverId, {makeCommand(serverId + QStringLiteral("-cmd"))});
    }
    // Comes last because the channel is chosen from the lists loaded by then. With the data above,
    // both the active channel and the active text channel become "s1-text".
    store.setActiveServer(s1);
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order of
// declaration. A slot whose name ends in _data fills a table first, and the slot of the same name
// without the ending then runs once per row.
class TestServerStore : public QObject
{
    Q_OBJECT
private slots:
    // Every row reads the input with the record's fromJson and compares what it writes back, so
    // both the defaults and the wire names are checked.
    void recordsFromJson_data()
    {
        // The first column selects the record type in recordsFromJson. Each row below must stream
        // its values in this order and with these types.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");

        // What a server reads as when nothing usable is given: plain strings become empty,
        // optional ones null, numbers 0 and lists empty. Three kinds of row share it: an empty
        // object, ill-typed fields and refused image addresses.
        const QByteArray serverDefaults =
            R"({"id":"","name":"","ownerId":"","iconUrl":null,"backgroundUrl":null,"vanityCode":null,)"
            R"("memberCount":0,"createdAt":"","currentUserPermissions":[]})";
        const QByteArray server =
            R"({"id":"s1","name":"Kahve","ownerId":"u1","iconUrl":"https://i/1.png","backgroundUrl":null,)"
            R"("vanityCode":"kahve","memberCount":42,"createdAt":"2024-01-02T03:04:05Z",)"
            R"("currentUserPermissions":["Administrator","ManageChannels"]})";
        // Using the same text as input and expectation makes this a round trip, so a field lost in
        // either reading or writing fails the row.
        QTest::newRow("server: complete") << "server" << server << server;
        QTest::newRow("server: empty") << "server" << QByteArray("{}") << serverDefaults;
        // Values of the wrong type are not converted. The id 5 does not become "5" and the member
        // count "12" does not become 12; each field falls back to its default as if it were
        // missing.
        QTest::newRow("server: wrong types")
            << "server"
            << QByteArray(
                   R"({"id":5,"name":null,"ownerId":[],"iconUrl":3,"backgroundUrl":{},"vanityCode":true,)"
                   R"("memberCount":"12","createdAt":false,"currentUserPermissions":"Administrator"})")
            << serverDefaults;
        // A bad entry costs only itself, not the list: of the five entries "A", 1, null, an object
        // and "B", the two strings remain in their order.
        QTest::newRow("server: mixed permission list")
            << "server" << QByteArray(R"({"currentUserPermissions":["A",1,null,{"x":1},"B"]})")
            << QByteArray(
                   R"({"id":"","name":"","ownerId":"","iconUrl":null,"backgroundUrl":null,"vanityCode":null,)"
                   R"("memberCount":0,"createdAt":"","currentUserPermissions":["A","B"]})");

        // Plain literals where an address holds "//": moc does not read raw strings.
        QTest::newRow("server: local and embedded images refused")
            << "server"
            << QByteArray("{\"iconUrl\":\"file:///etc/passwd\",\"backgroundUrl\":\"data:image/png;base64,AAAA\"}")
            << serverDefaults;
        // Neither address is an absolute http or https one, so both fields are written back as
        // null and the record equals the defaults.
        QTest::newRow("server: relative and resource images refused")
            << "server" << QByteArray(R"({"iconUrl":"/uploads/x.png","backgroundUrl":"qrc:/qt/qml/x.png"})")
            << serverDefaults;

        // Two defaults are not simply empty or false: the status is "offline" and mentionsEnabled
        // is true. A reader that used zero values for each field would fail the rows that expect
        // this text.
        const QByteArray memberDefaults =
            R"({"userId":"","username":"","displayName":"","nickname":null,"avatarUrl":null,"status":"offline",)"
            R"("roleIds":[],"isBot":false,"isMuted":false,"isTextMuted":false,"timedOutUntil":null,)"
            R"("mentionsEnabled":true,"joinedAt":""})";
        const QByteArray member =
            R"({"userId":"u1","username":"ayse","displayName":"Ayşe","nickname":"Ayşo","avatarUrl":"https://a/1",)"
            R"("status":"dnd","roleIds":["r1","r2"],"isBot":true,"isMuted":true,"isTextMuted":true,)"
            R"("timedOutUntil":"2030-01-01T00:00:00Z","mentionsEnabled":false,"joinedAt":"2024-05-06T07:08:09Z"})";
        QTest::newRow("member: complete") << "member" << member << member;
        QTest::newRow("member: empty") << "member" << QByteArray("{}") << memberDefaults;
        // When a whole record is read, null counts as missing, so the status becomes "offline" and
        // mentionsEnabled true. A patch differs: updateMemberStatusAndProfileReachEveryServer
        // shows a null status leaving the old one in place.
        QTest::newRow("member: nulls")
            << "member"
            << QByteArray(R"({"userId":null,"nickname":null,"status":null,"roleIds":null,)"
                          R"("isBot":null,"mentionsEnabled":null,"timedOutUntil":null})")
            << memberDefaults;
        // Booleans are not guessed from numbers or text. The value 1 leaves isBot false, and the
        // string "false" leaves mentionsEnabled at its default, true.
        QTest::newRow("member: wrong types")
            << "member"
            << QByteArray(R"({"userId":1,"displayName":["x"],"status":1,"roleIds":{"r1":true},"isBot":1,)"
                          R"("isMuted":"true","mentionsEnabled":"false","timedOutUntil":false,"joinedAt":0})")
            << memberDefaults;

        const QByteArray channelDefaults =
            R"({"id":"","serverId":"","categoryId":null,"name":"","type":"","position":0,"topic":null,)"
            R"("slowmodeSeconds":0,"effectivePermissions":[],"currentUserPermissions":[]})";
        const QByteArray channel =
            R"({"id":"c1","serverId":"s1","categoryId":"k1","name":"genel","type":"voice","position":3,)"
            R"("topic":"Sohbet","slowmodeSeconds":30,"effectivePermissions":["ViewChannel"],)"
            R"("currentUserPermissions":["ManageMessages"]})";
        QTest::newRow("member: image without a host refused")
            << "member" << QByteArray("{\"avatarUrl\":\"https:///a.png\"}") << memberDefaults;

        QTest::newRow("channel: complete") << "channel" << channel << channel;
        QTest::newRow("channel: empty") << "channel" << QByteArray("{}") << channelDefaults;
        // The input also leaves out serverId and name, so missing and ill-typed fields are mixed
        // in one record and must still both end at the defaults. The position "2" reads as 0, not
        // 2.
        QTest::newRow("channel: wrong types")
            << "channel"
            << QByteArray(
                   R"({"id":[],"categoryId":7,"type":1,"position":"2","topic":[],"slowmodeSeconds":"5",)"
                   R"("effectivePermissions":"ViewChannel","currentUserPermissions":null})")
            << channelDefaults;

        // The negative position must survive the round trip, so a position must not be clamped to
        // 0 when read.
        const QByteArray category = R"({"id":"k1","serverId":"s1","name":"Metin","position":-2})";
        QTest::newRow("category: complete") << "category" << category << category;
        QTest::newRow("category: wrong types")
            << "category" << QByteArray(R"({"id":1,"serverId":null,"name":{},"position":"1"})")
            << QByteArray(R"({"id":"","serverId":"","name":"","position":0})");

        const QByteArray role =
            R"({"id":"r1","name":"Mod","colorHex":"#E67E22","position":5,"permissions":["KickMembers"],)"
            R"("displaySeparately":true,"mentionable":true,"isSystemDefault":false})";
        QTest::newRow("role: complete") << "role" << role << role;
        // The colour is kept as optional text, so a number gives null and is not formatted. The
        // permission list [1,2] loses both entries and becomes empty, and the word "yes" does not
        // count as true.
        QTest::newRow("role: wrong types")
            << "role"
            << QByteArray(R"({"id":null,"colorHex":16711680,"position":true,"permissions":[1,2],)"
                          R"("displaySeparately":"yes","isSystemDefault":1})")
            << QByteArray(R"({"id":"","name":"","colorHex":null,"position":0,"permissions":[],)"
                          R"("displaySeparately":false,"mentionable":false,"isSystemDefault":false})");

        const QByteArray rule = R"({"id":"o1","targetType":"Role","targetRoleId":"r1","targetUserId":null,)"
                                R"("allowPermissions":["SendMessages"],"denyPermissions":["Connect"]})";
        QTest::newRow("override: complete") << "override" << rule << rule;
        // Null has two outcomes by kind of field: targetType is a plain string and becomes "",
        // while targetRoleId is optional, so the number 5 becomes null. An object in place of a
        // permission list gives an empty list.
        QTest::newRow("override: missing target type")
            << "override" << QByteArray(R"({"targetType":null,"targetRoleId":5,"allowPermissions":{}})")
            << QByteArray(R"({"id":"","targetType":"","targetRoleId":null,"targetUserId":null,)"
                          R"("allowPermissions":[],"denyPermissions":[]})");

        const QByteArray command =
            R"({"id":"cmd1","name":"zar","description":"Zar at","options":[{"name":"yuz","required":true},)"
            R"({"name":"adet","required":false}],"botDisplayName":"Zarcı","botAvatarUrl":null})";
        QTest::newRow("command: complete") << "command" << command << command;
        // Five entries go in and two come out. The number, the null and the bare string are
        // dropped because they are not objects; the object with "required":"yes" stays with false,
        // and the one without a name stays with an empty name.
        QTest::newRow("command: hostile options")
            << "command"
            << QByteArray(
                   R"({"name":7,"options":[{"name":"x","required":"yes"},5,null,"y",{"required":true}],)"
                   R"("botAvatarUrl":[]})")
            << QByteArray(R"({"id":"","name":"","description":"","options":[{"name":"x","required":false},)"
                          R"({"name":"","required":true}],"botDisplayName":"","botAvatarUrl":null})");
        QTest::newRow("command: bot avatar from a resource refused")
            << "command" << QByteArray(R"({"botAvatarUrl":"qrc:/icons/bot.png"})")
            << QByteArray(R"({"id":"","name":"","description":"","options":[],"botDisplayName":"",)"
                          R"("botAvatarUrl":null})");
        // An object is not treated as a list of one, even though it looks like a single option;
        // the result is an empty list.
        QTest::newRow("command: options not a list")
            << "command" << QByteArray(R"({"options":{"name":"x"}})")
            << QByteArray(R"({"id":"","name":"","description":"","options":[],"botDisplayName":"",)"
                          R"("botAvatarUrl":null})");

        // Page members are read by the member rules: 3 and null are dropped, and the one object
        // left gets the member defaults around its id and status. The display name stays empty and
        // is not filled from the id.
        QTest::newRow("directory page: last page")
            << "page"
            << QByteArray(R"({"members":[{"userId":"u1","status":"idle"},3,null],"nextCursor":null})")
            << QByteArray(
                   R"({"members":[{"userId":"u1","username":"","displayName":"","nickname":null,)"
                   R"("avatarUrl":null,"status":"idle","roleIds":[],"isBot":false,"isMuted":false,)"
                   R"("isTextMuted":false,"timedOutUntil":null,"mentionsEnabled":true,"joinedAt":""}],)"
                   R"("nextCursor":null})");
        // A cursor that is not a string reads as null, which the store takes as the end of the
        // directory. A single string in place of the member list gives no members.
        QTest::newRow("directory page: wrong types")
            << "page" << QByteArray(R"({"members":"u1","nextCursor":120})")
            << QByteArray(R"({"members":[],"nextCursor":null})");
        QTest::newRow("directory page: cursor")
            << "page" << QByteArray(R"({"members":[],"nextCursor":"abc"})")
            << QByteArray(R"({"members":[],"nextCursor":"abc"})");
    }

    void recordsFromJson()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);

        const QJsonObject object = parse(input.constData());
        QJsonObject written;
        // The strings must match the first column of the data rows. An unknown one ends the row
        // through QFAIL with the cause, before an empty object could be compared.
        if (record == QLatin1StringView("server"))
            written = ServerSummary::fromJson(object).toJson();
        else if (record == QLatin1StringView("member"))
            written = MemberInfo::fromJson(object).toJson();
        else if (record == QLatin1StringView("channel"))
            written = ChannelInfo::fromJson(object).toJson();
        else if (record == QLatin1StringView("category"))
            written = CategoryInfo::fromJson(object).toJson();
        else if (record == QLatin1StringView("role"))
            written = RoleInfo::fromJson(object).toJson();
        else if (record == QLatin1StringView("override"))
            written = PermissionOverride::fromJson(object).toJson();
        else if (record == QLatin1StringView("command"))
            written = ServerCommand::fromJson(object).toJson();
        else if (record == QLatin1StringView("page"))
            written = MemberDirectoryPage::fromJson(object).toJson();
        else
            QFAIL("unknown record");

        // The expected text goes through parse as well, so its spacing and key order do not
        // matter: QJsonObject sorts its keys and both sides are written in compact form. A key
        // that is missing or extra still makes the bytes differ.
        QCOMPARE(QJsonDocument(written).toJson(QJsonDocument::Compact),
                 QJsonDocument(parse(expected.constData())).toJson(QJsonDocument::Compact));
    }

    // Every image field of every record, read whole or patched, takes only absolute http(s)
    // addresses with a host.
    void imageUrls_data()
    {
        // The column is a QString although the rows pass plain literals, because Qt Test stores a
        // streamed const char* as a QString.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("taken");
        QTest::newRow("https") << "https://cdn.example/a/1.png?s=64" << true;
        QTest::newRow("http with port") << "http://127.0.0.1:8080/x" << true;
        // The scheme is matched without regard to case, and the address is kept as written: the
        // test expects the capitals back, not a normalised form.
        QTest::newRow("scheme in capitals") << "HTTPS://cdn.example/a.png" << true;
        QTest::newRow("file") << "file:///home/u/.ssh/id_ed25519" << false;
        QTest::newRow("qrc") << "qrc:/qt/qml/Nivola/Controls/x.png" << false;
        QTest::newRow("resource path") << ":/nivola/i18n/en.json" << false;
        QTest::newRow("data") << "data:image/svg+xml;base64,PHN2Zz4=" << false;
        QTest::newRow("relative") << "uploads/a.png" << false;
        QTest::newRow("root-relative") << "/uploads/a.png" << false;
        // This one names a host but no scheme, and the next row has a scheme but no host. Together
        // they show that both parts are required.
        QTest::newRow("scheme-relative") << "//cdn.example/a.png" << false;
        QTest::newRow("no host") << "https:/a.png" << false;
        // Has a host part, "avatar", so it is the scheme alone that rules it out; a check for a
        // host would not be enough.
        QTest::newRow("image provider") << "image://avatar/u1" << false;
        QTest::newRow("ftp") << "ftp://cdn.example/a.png" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("space in host") << "https://cdn example/a.png" << false;
        QTest::newRow("empty") << "" << false;
    }
    void imageUrls()
    {
        QFETCH(QString, url);
        QFETCH(bool, taken);
        // A refused address must be written as null, not left out, so the expected value for such
        // a row is an explicit JSON null.
        const QJsonValue expected = taken ? QJsonValue(url) : QJsonValue(QJsonValue::Null);
        QCOMPARE(json::imageUrl(QJsonValue(url)).has_value(), taken);

        using Read = std::function<QJsonObject(const QJsonObject&)>;
        // A list of pairs and not a map, since a field name can occur several times: avatarUrl
        // stands here for two records, each both read whole and patched. The patched records start
        // empty, so a refused address leaves null. A new image field needs a line here to be
        // covered by the rows above.
        const QList<std::pair<QString, Read>> records{
            {"iconUrl", [](const QJsonObject& o) { return ServerSummary::fromJson(o).toJson(); }},
            {"backgroundUrl", [](const QJsonObject& o) { return ServerSummary::fromJson(o).toJson(); }},
            {"avatarUrl", [](const QJsonObject& o) { return MemberInfo::fromJson(o).toJson(); }},
            {"avatarUrl", [](const QJsonObject& o) { return MemberInfo().merged(o).toJson(); }},
            {"avatarUrl", [](const QJsonObject& o) { return CurrentUser::fromJson(o).toJson(); }},
            {"bannerUrl", [](const QJsonObject& o) { return CurrentUser::fromJson(o).toJson(); }},
            {"avatarUrl", [](const QJsonObject& o) { return CurrentUser().merged(o).toJson(); }},
            {"botAvatarUrl", [](const QJsonObject& o) { return ServerCommand::fromJson(o).toJson(); }},
            {"authorAvatarUrl", [](const QJsonObject& o) { return ChannelMessage::fromJson(o).toJson(); }},
            {"authorAvatarUrl", [](const QJsonObject& o) { return MessageReplyRef::fromJson(o).toJson(); }},
        };
        for (const auto& [field, read] : records) {
            const QJsonObject written = read(QJsonObject{{field, url}});
            // A missing key would give an undefined value and fail the next comparison too, but
            // this check names the field in its message.
            QVERIFY2(written.contains(field), qPrintable(field));
            QCOMPARE(written.value(field), expected);
        }
    }

    // Entries that cannot be addressed or shown never reach the store, from a list or one by one.
    void unusableServersAreSkipped()
    {
        // Six entries of which one is usable. The others fail for different reasons: an id of the
        // wrong type, no name, a name of spaces, no id, and an entry that is no object. An
        // ill-typed id counts as no id, and spaces count as blank.
        const QJsonArray list =
            QJsonDocument::fromJson(
                R"([{"id":5,"name":"Number"},{"id":"s-noname"},{"id":"s-blank","name":"  "},)"
                R"({"name":"No id"},"text",{"id":"s1","name":"Kahve"}])")
                .array();
        const QList<ServerSummary> servers = json::list<ServerSummary>(list);
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers.first().id, s1);

        ServerStore store;
        // The store applies the same rule to records built in code, not just to those read from
        // JSON: the one without an id and the one without a name are dropped, and s1 is left.
        store.setServers({makeServer(s1, QStringLiteral("One")),
                          makeServer(QString(), QStringLiteral("Blank id")), makeServer(s2, QString())});
        QCOMPARE(store.servers().size(), 1);
        store.addServer(makeServer(QString(), QStringLiteral("Blank id")));
        // An update with a blank name is ignored as a whole and does not blank the stored entry,
        // so the name is still "One" below.
        store.updateServer(makeServer(s1, QString()));
        QCOMPARE(store.servers().size(), 1);
        QCOMPARE(store.servers().first().name, QStringLiteral("One"));
        // Channels without an id are skipped the same way.
        const QList<ChannelInfo> channels = json::list<ChannelInfo>(
            QJsonDocument::fromJson(R"([{"name":"x"},{"id":"c1","name":"y"}])").array());
        // Only the missing id decides here; the first channel does have a name.
        QCOMPARE(channels.size(), 1);
    }

    void appendMemberDirectoryPageMergesByUserId()
    {
        ServerStore store;
        store.setMemberDirectoryPage(
            s1, makePage({makeMember(QStringLiteral("a")), makeMember(QStringLiteral("b")),
                          makeMember(QStringLiteral("c"))},
                         QStringLiteral("cursor-1")));
        // Sets the flag that the next page has to clear. The cursor must come through this call
        // unchanged, which the following check confirms.
        store.setMemberDirectoryLoading(s1, true);
        QCOMPARE(store.memberDirectoryState(s1), (MemberDirectoryState{QStringLiteral("cursor-1"), true}));
        const QList<MemberInfo> before = store.memberDirectory(s1);

        Spies spies(store);
        const MemberInfo renamedB = makeMember(QStringLiteral("b"), QStringLiteral("Bee"));
        // The page brings a new user, a known one with another name, and a second new one, so that
        // replacing and appending happen in the same call.
        store.appendMemberDirectoryPage(
            s1, makePage({makeMember(QStringLiteral("e")), renamedB, makeMember(QStringLiteral("d"))},
                         std::nullopt));

        const QList<MemberInfo> directory = store.memberDirectory(s1);
        // The known "b" is replaced where it stands, and the new users follow in page order: a, b,
        // c plus e, b, d gives a, b, c, e, d. Sorting, or moving "b" to the end, would fail here.
        QCOMPARE(userIds(directory), (QStringList{"a", "b", "c", "e", "d"}));
        QCOMPARE(directory.at(1), renamedB);
        QCOMPARE(store.memberDirectoryState(s1), (MemberDirectoryState{std::nullopt, false}));
        // One signal for the whole page, not one for each member, and a separate one for the state
        // because the cursor and the loading flag changed. The member list is a different list and
        // stays silent.
        QCOMPARE(Spies::ids(spies.memberDirectory), QStringList{s1});
        QCOMPARE(Spies::ids(spies.memberDirectoryState), QStringList{s1});
        QCOMPARE(spies.members.size(), 0);
        // A reader's earlier copy is a snapshot, not a view.
        QCOMPARE(userIds(before), (QStringList{"a", "b", "c"}));
        // The copy still shows the old name after "b" was replaced in the store, so readers may
        // hold a list across updates, but must read again to see the changes.
        QCOMPARE(before.at(1).displayName, QStringLiteral("b"));

        // A page that repeats the cursor it was asked for with ends paging; a new cursor goes on.
        store.setMemberDirectoryPage(s2, makePage({makeMember(QStringLiteral("a"))}, QStringLiteral("c1")));
        // The stored cursor is "c1" and the page brings "c2", so paging goes on from "c2".
        store.appendMemberDirectoryPage(s2,
                                        makePage({makeMember(QStringLiteral("b"))}, QStringLiteral("c2")));
        QCOMPARE(store.memberDirectoryState(s2).nextCursor, std::optional<QString>(QStringLiteral("c2")));
        // Now the stored cursor is already "c2" and the page brings it again, so the cursor is
        // dropped. Its member "c" is still merged; only the paging ends.
        store.appendMemberDirectoryPage(s2,
                                        makePage({makeMember(QStringLiteral("c"))}, QStringLiteral("c2")));
        QCOMPARE(store.memberDirectoryState(s2), (MemberDirectoryState{std::nullopt, false}));
        QCOMPARE(userIds(store.memberDirectory(s2)), (QStringList{"a", "b", "c"}));
        // A whole page replaces the directory and is not merged into it, so this leaves s2 with no
        // members, no cursor and no loading flag for the next step.
        store.setMemberDirectoryPage(s2, makePage({}, std::nullopt));

        // Loading on a server never paged starts a state of its own, without a cursor.
        store.setMemberDirectoryLoading(s2, true);
        QCOMPARE(store.memberDirectoryState(s2), (MemberDirectoryState{std::nullopt, true}));
        QVERIFY(store.memberDirectory(s2).isEmpty());
    }

    void removeServer_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("activeServer");
        QTest::addColumn<QString>("activeChannel");

        // Removing a server that is not active must leave the three active ids as populate set
        // them.
        QTest::newRow("inactive server") << s2 << s1 << s1 << QStringLiteral("s1-text");
        // When the active server goes, all three ids become empty. The store does not move on to
        // the remaining server; choosing another one is left to the caller.
        QTest::newRow("active server") << s1 << s2 << QString() << QString();
    }

    void removeServer()
    {
        QFETCH(QString, removed);
        QFETCH(QString, kept);
        QFETCH(QString, activeServer);
        QFETCH(QString, activeChannel);

        ServerStore store;
        populate(store);
        QCOMPARE(store.activeServerId(), s1);
        Spies spies(store);

        store.removeServer(removed);

        QCOMPARE(store.servers().size(), 1);
        QCOMPARE(store.servers().at(0).id, kept);
        QVERIFY(!store.server(removed));
        QCOMPARE(store.activeServerId(), activeServer);
        QCOMPARE(store.activeChannelId(), activeChannel);
        QCOMPARE(store.activeTextChannelId(), activeChannel);

        // Each per-server kind of data is checked by itself, since any one of them could be left
        // behind under the removed id and turn up again if a server with that id were added later.
        QVERIFY(store.categories(removed).isEmpty());
        QVERIFY(store.channels(removed).isEmpty());
        QVERIFY(!store.hasMembers(removed));
        QVERIFY(store.memberDirectory(removed).isEmpty());
        QCOMPARE(store.memberDirectoryState(removed), MemberDirectoryState{});
        QVERIFY(store.roles(removed).isEmpty());
        QVERIFY(store.commands(removed).isEmpty());

        // The sizes are those from populate. Both servers hold the same users, so data cleared by
        // user and not by server would show here.
        QCOMPARE(store.categories(kept).size(), 1);
        QCOMPARE(store.channels(kept).size(), 2);
        QCOMPARE(store.members(kept).size(), 2);
        QCOMPARE(store.memberDirectory(kept).size(), 1);
        QCOMPARE(store.memberDirectoryState(kept).nextCursor, std::optional<QString>(QStringLiteral("next")));
        QCOMPARE(store.roles(kept).size(), 1);
        QCOMPARE(store.commands(kept).size(), 1);

        QCOMPARE(spies.servers.size(), 1);
        // The removed server had something in each of these seven lists, so each signal must come
        // exactly once with its id. An emission for the kept server would add a second entry and
        // fail.
        for (const QSignalSpy* spy :
             {&spies.categories, &spies.channels, &spies.members, &spies.memberDirectory,
              &spies.memberDirectoryState, &spies.roles, &spies.commands})
            QCOMPARE(Spies::ids(*spy), QStringList{removed});
        // The ids change only if the active server was removed, so each signal is expected once in
        // that row and not at all in the other.
        const int idSignals = activeServer.isEmpty() ? 1 : 0;
        QCOMPARE(spies.activeServerId.size(), idSignals);
        QCOMPARE(spies.activeChannelId.size(), idSignals);
        QCOMPARE(spies.activeTextChannelId.size(), idSignals);
    }

    void setActiveServerSelectsFirstTextChannel_data()
    {
        QTest::addColumn<QStringList>("types"); // channel i is "c<i>"; "-" means no list loaded
        QTest::addColumn<QString>("expected");

        // Channels are numbered by their index in the list: with voice at c0 and c1, the first
        // text channel is c2, and the second one, c3, must not be taken.
        QTest::newRow("voice before text")
            << QStringList{"voice", "voice", "text", "text"} << QStringLiteral("c2");
        QTest::newRow("text first") << QStringList{"text", "voice"} << QStringLiteral("c0");
        // The type is compared with "text" and not merely checked against "voice", so an empty or
        // unfamiliar type is passed over.
        QTest::newRow("unknown kinds are not text")
            << QStringList{"", "stage", "text"} << QStringLiteral("c2");
        // Without a text channel there is no fallback to the voice channel; both channel ids end
        // up empty.
        QTest::newRow("only voice") << QStringList{"voice"} << QString();
        QTest::newRow("empty list") << QStringList{} << QString();
        QTest::newRow("channels not loaded") << QStringList{"-"} << QString();
    }

    void setActiveServerSelectsFirstTextChannel()
    {
        QFETCH(QStringList, types);
        QFETCH(QString, expected);

        ServerStore store;
        // The store starts on s1 with channel ids that are not empty. So even the rows that expect
        // no channel have something to clear, which is why each signal count below is 1 in every
        // row.
        store.setChannels(s1, {makeChannel(QStringLiteral("old"), s1, QStringLiteral("text"))});
        store.setActiveServer(s1);
        // The following check shows that the active text channel stays at "old" when the active
        // channel is set to an id that is not a text channel, so the two ids can differ.
        store.setActiveChannel(QStringLiteral("old-voice"));
        QCOMPARE(store.activeTextChannelId(), QStringLiteral("old"));

        // The marker keeps two cases apart: setChannels called with an empty list, and setChannels
        // not called for s2 at all. Both must select nothing.
        if (types != QStringList{"-"}) {
            QList<ChannelInfo> channels;
            for (qsizetype i = 0; i < types.size(); ++i)
                channels.append(makeChannel(QStringLiteral("c%1").arg(i), s2, types.at(i)));
            store.setChannels(s2, channels);
        }
        Spies spies(store);
        // The new server's first text channel replaces both channel ids at once; nothing of the
        // choice made under s1 is kept.
        store.setActiveServer(s2);

        QCOMPARE(store.activeServerId(), s2);
        QCOMPARE(store.activeChannelId(), expected);
        QCOMPARE(store.activeTextChannelId(), expected);
        QCOMPARE(spies.activeServerId.size(), 1);
        QCOMPARE(spies.activeChannelId.size(), 1);
        QCOMPARE(spies.activeTextChannelId.size(), 1);
    }

    void updateMemberChangesBothLists_data()
    {
        // The names must match those tested in the apply lambda. A row with an unmatched name
        // would change nothing and then fail at the comparison with the expected member.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("changed"); // the fields of u1 that must differ afterwards

        QTest::newRow("roles") << "roles" << QByteArray(R"({"roleIds":["r1","r2"]})");
        QTest::newRow("mute") << "mute" << QByteArray(R"({"isMuted":true})");
        QTest::newRow("text mute") << "textMute" << QByteArray(R"({"isTextMuted":true})");
        QTest::newRow("timeout") << "timeout" << QByteArray(R"({"timedOutUntil":"2030-01-01T00:00:00Z"})");
        QTest::newRow("mentions") << "mentions" << QByteArray(R"({"mentionsEnabled":false})");
    }

    void updateMemberChangesBothLists()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, changed);

        ServerStore store;
        populate(store);
        const QList<MemberInfo> membersBefore = store.members(s1);
        const QList<MemberInfo> directoryBefore = store.memberDirectory(s1);
        // Kept as a lambda because the test runs it twice: first as a real change, then again with
        // the same values, which must be silent.
        const auto apply = [&] {
            const QString u1 = QStringLiteral("u1");
            if (action == QLatin1StringView("roles"))
                store.updateMemberRoles(s1, u1, {QStringLiteral("r1"), QStringLiteral("r2")});
            else if (action == QLatin1StringView("mute"))
                store.updateMemberMute(s1, u1, true);
            else if (action == QLatin1StringView("textMute"))
                store.updateMemberTextMute(s1, u1, true);
            else if (action == QLatin1StringView("timeout"))
                store.updateMemberTimeout(s1, u1, QStringLiteral("2030-01-01T00:00:00Z"));
            else if (action == QLatin1StringView("mentions"))
                store.updateMemberMentionsEnabled(s1, u1, false);
        };

        Spies spies(store);
        apply();

        // Expects the untouched u1 with just the row's fields patched in. For "mute" that is
        // isMuted going from false to true with everything else equal, so an update that also
        // alters another field fails.
        const MemberInfo expected = makeMember(QStringLiteral("u1")).merged(parse(changed.constData()));
        // Guards the test data: a patch that equals the defaults would let an update that does
        // nothing pass.
        QVERIFY(expected != makeMember(QStringLiteral("u1")));
        QCOMPARE(store.members(s1).at(0), expected);
        QCOMPARE(store.memberDirectory(s1).at(0), expected);
        QCOMPARE(store.members(s1).at(1), membersBefore.at(1));
        // The same user in another server is a different membership.
        QCOMPARE(store.members(s2).at(0), makeMember(QStringLiteral("u1")));
        QCOMPARE(store.memberDirectory(s2).at(0), makeMember(QStringLiteral("u1")));
        QCOMPARE(Spies::ids(spies.members), QStringList{s1});
        QCOMPARE(Spies::ids(spies.memberDirectory), QStringList{s1});
        // One signal for the member list and one for the directory. This also rules out a
        // directory state signal, since neither cursor nor loading flag changed.
        QCOMPARE(spies.total(), 2);
        // Earlier readers keep what they read.
        QCOMPARE(membersBefore.at(0), makeMember(QStringLiteral("u1")));
        QCOMPARE(directoryBefore.at(0), makeMember(QStringLiteral("u1")));

        // Repeats the update with identical values after clearing the counts. The store has to
        // compare before it emits, so nothing may be recorded.
        spies.clear();
        apply();
        QCOMPARE(spies.total(), 0);
    }

    void updateMemberStatusAndProfileReachEveryServer()
    {
        ServerStore store;
        populate(store); // u1 is in both member lists and both directories
        // Replaces the directory of s2 with u2 alone, so u1 is now in three of the four lists. The
        // missing directory signal for s2 can then show that a list without the user stays silent.
        store.setMemberDirectoryPage(s2, makePage({makeMember(QStringLiteral("u2"))}, std::nullopt));
        Spies spies(store);

        // Takes no server id: status belongs to the user, unlike roles or mutes, so one call has
        // to reach the lists of both servers.
        store.updateMemberStatus(QStringLiteral("u1"), QStringLiteral("dnd"));
        QCOMPARE(store.members(s1).at(0).status, QStringLiteral("dnd"));
        QCOMPARE(store.members(s2).at(0).status, QStringLiteral("dnd"));
        QCOMPARE(store.memberDirectory(s1).at(0).status, QStringLiteral("dnd"));
        QCOMPARE(store.members(s1).at(1).status, QStringLiteral("online"));
        QCOMPARE(store.memberDirectory(s2).at(0).status, QStringLiteral("online"));
        QCOMPARE(Spies::ids(spies.members), (QStringList{s1, s2}));
        QCOMPARE(Spies::ids(spies.memberDirectory), QStringList{s1});

        spies.clear();
        // Three fields are usable and two are not: nickname is a number and status is null. The
        // patch must apply the good ones and leave the others alone, not reject the whole object.
        store.updateMemberProfile(QStringLiteral("u1"),
                                  parse(R"({"userId":"u1","displayName":"Yeni Ad","avatarUrl":"https://a/2",)"
                                        R"("username":"yeni","nickname":5,"status":null})"));
        for (const MemberInfo& member :
             {store.members(s1).at(0), store.members(s2).at(0), store.memberDirectory(s1).at(0)}) {
            QCOMPARE(member.userId, QStringLiteral("u1"));
            QCOMPARE(member.displayName, QStringLiteral("Yeni Ad"));
            QCOMPARE(member.avatarUrl, std::optional<QString>(QStringLiteral("https://a/2")));
            QCOMPARE(member.username, QStringLiteral("yeni"));
            // Still the "dnd" set above. Falling back to "offline", as reading a whole record
            // does, would overwrite a known status.
            QCOMPARE(member.status, QStringLiteral("dnd")); // ill-typed patch fields are ignored
            QCOMPARE(member.nickname, std::nullopt);
        }
        QCOMPARE(store.members(s1).at(1), makeMember(QStringLiteral("u2")));
        QCOMPARE(Spies::ids(spies.members), (QStringList{s1, s2}));
        QCOMPARE(Spies::ids(spies.memberDirectory), QStringList{s1});

        // A null avatar is a removed avatar.
        store.updateMemberProfile(QStringLiteral("u1"), parse(R"({"avatarUrl":null})"));
        QCOMPARE(store.members(s2).at(0).avatarUrl, std::nullopt);
    }

    void addersReplaceEntriesWithTheSameId()
    {
        ServerStore store;
        populate(store);

        // An entry with a known id is replaced in place, so s2 stays at index 1 under its new name
        // and the list does not grow.
        store.addServer(makeServer(s2, QStringLiteral("Renamed")));
        store.addServer(makeServer(QStringLiteral("s3")));
        // An update for an unknown id adds nothing. That is why the count is 3, made up of s1, s2
        // and s3, and not 4.
        store.updateServer(makeServer(QStringLiteral("absent")));
        QCOMPARE(store.servers().size(), 3);
        QCOMPARE(store.servers().at(1).name, QStringLiteral("Renamed"));
        QCOMPARE(store.servers().at(2).id, QStringLiteral("s3"));
        store.updateServer(makeServer(s1, QStringLiteral("Uno")));
        QCOMPARE(store.server(s1)->name, QStringLiteral("Uno"));
        QCOMPARE(store.servers().at(0).id, s1);

        // Has the id of an existing channel and a different name, so it must replace index 0 of s1
        // and not appear as a second entry. With one new channel after it the list grows from 2 to
        // 3.
        ChannelInfo renamed = makeChannel(QStringLiteral("s1-voice"), s1, QStringLiteral("voice"));
        renamed.name = QStringLiteral("Oda");
        store.addChannel(renamed);
        store.addChannel(makeChannel(QStringLiteral("new"), s1, QStringLiteral("text")));
        // No category list was set for s3 before, so adding has to start one from the server id in
        // the record.
        store.addCategory(makeCategory(QStringLiteral("k3"), QStringLiteral("s3")));
        QCOMPARE(store.channels(s1).size(), 3);
        QCOMPARE(store.channels(s1).at(0).name, QStringLiteral("Oda"));
        QCOMPARE(store.channels(s1).at(2).id, QStringLiteral("new"));
        QCOMPARE(store.categories(QStringLiteral("s3")).size(), 1);
    }

    void noSignalWhenNothingChanges()
    {
        ServerStore store;
        populate(store);
        const QString u1 = QStringLiteral("u1");
        // Each action hands the store what it already holds, or names a server or user that it
        // does not know. The lambdas read the store when they run, not when the list is built, so
        // they see the adjustments made before the loop. The name is a plain C string because
        // QVERIFY2 takes one as its message.
        const QList<std::pair<const char*, std::function<void()>>> actions = {
            {"setServers", [&] { store.setServers(store.servers()); }},
            {"addServer", [&] { store.addServer(*store.server(s2)); }},
            {"updateServer same", [&] { store.updateServer(*store.server(s1)); }},
            {"updateServer absent", [&] { store.updateServer(makeServer(QStringLiteral("absent"))); }},
            {"removeServer absent", [&] { store.removeServer(QStringLiteral("absent")); }},
            {"setActiveServer same", [&] { store.setActiveServer(s1); }},
            {"setCategories", [&] { store.setCategories(s1, store.categories(s1)); }},
            {"addCategory", [&] { store.addCategory(store.categories(s1).at(0)); }},
            {"setChannels", [&] { store.setChannels(s1, store.channels(s1)); }},
            {"addChannel", [&] { store.addChannel(store.channels(s1).at(1)); }},
            {"setMembers", [&] { store.setMembers(s1, store.members(s1)); }},
            {"setMemberDirectoryPage",
             [&] {
                 // Repeats both the members and the cursor "next" from populate; another cursor
                 // would be a change of state and would emit.
                 store.setMemberDirectoryPage(s1,
                                              makePage(store.memberDirectory(s1), QStringLiteral("next")));
             }},
            // (On a directory that has reached its end: repeating a cursor ends paging, a change.)
            {"appendMemberDirectoryPage",
             [&] { store.appendMemberDirectoryPage(s2, makePage(store.memberDirectory(s2), std::nullopt)); }},
            {"setMemberDirectoryLoading", [&] { store.setMemberDirectoryLoading(s1, false); }},
            {"setRoles", [&] { store.setRoles(s1, store.roles(s1)); }},
            {"setCommands", [&] { store.setCommands(s1, store.commands(s1)); }},
            {"updateMemberRoles same", [&] { store.updateMemberRoles(s1, u1, {}); }},
            {"updateMemberRoles absent user",
             [&] { store.updateMemberRoles(s1, QStringLiteral("x"), {"r"}); }},
            {"updateMemberMute absent server",
             [&] { store.updateMemberMute(QStringLiteral("x"), u1, true); }},
            {"updateMemberTextMute same", [&] { store.updateMemberTextMute(s1, u1, false); }},
            {"updateMemberTimeout same", [&] { store.updateMemberTimeout(s1, u1, std::nullopt); }},
            {"updateMemberMentionsEnabled same", [&] { store.updateMemberMentionsEnabled(s1, u1, true); }},
            {"updateMemberStatus same", [&] { store.updateMemberStatus(u1, QStringLiteral("online")); }},
            {"updateMemberStatus absent user",
             [&] { store.updateMemberStatus(QStringLiteral("x"), QStringLiteral("dnd")); }},
            {"updateMemberProfile same",
             [&] {
                 // Restates what makeMember gave u1: the id as both names and no avatar. A null
                 // avatar where there is none is therefore no change.
                 store.updateMemberProfile(u1,
                                           parse(R"({"displayName":"u1","username":"u1","avatarUrl":null})"));
             }},
            {"setActiveChannel same", [&] { store.setActiveChannel(store.activeChannelId()); }},
            {"setActiveTextChannel same", [&] { store.setActiveTextChannel(store.activeTextChannelId()); }},
        };

        // Drops the cursor "next" that populate gave s2, so the append action finds a directory
        // already at its end. This is itself a change, so it has to happen before the spies exist.
        store.setMemberDirectoryPage(s2, makePage(store.memberDirectory(s2), std::nullopt));
        const QList<ServerSummary> servers = store.servers();
        Spies spies(store);
        for (const auto& [name, action] : actions) {
            action();
            // The counts are not cleared between actions, but the first failure ends the test, so
            // the name printed is that of the action that emitted.
            QVERIFY2(spies.total() == 0, name);
        }
        // Silence alone would not prove that nothing changed, so the list is compared with the
        // copy taken before the actions.
        QCOMPARE(store.servers(), servers);
        QCOMPARE(store.activeTextChannelId(), QStringLiteral("s1-text"));

        // A store that was never filled has nothing to reset, so it must not report a change
        // either.
        ServerStore empty;
        Spies emptySpies(empty);
        empty.reset();
        QCOMPARE(emptySpies.total(), 0);
    }

    void resetReturnsToInitialState()
    {
        ServerStore store;
        populate(store);
        // Moves the active channel to the voice channel, so the two channel ids start out
        // different and the reset must clear each of them.
        store.setActiveChannel(QStringLiteral("s1-voice"));
        Spies spies(store);

        store.reset();

        QVERIFY(store.servers().isEmpty());
        QVERIFY(store.activeServerId().isEmpty());
        QVERIFY(store.activeChannelId().isEmpty());
        QVERIFY(store.activeTextChannelId().isEmpty());
        for (const QString& serverId : {s1, s2}) {
            QVERIFY(store.categories(serverId).isEmpty());
            QVERIFY(store.channels(serverId).isEmpty());
            QVERIFY(!store.hasMembers(serverId));
            QVERIFY(store.memberDirectory(serverId).isEmpty());
            QCOMPARE(store.memberDirectoryState(serverId), MemberDirectoryState{});
            QVERIFY(store.roles(serverId).isEmpty());
            QVERIFY(store.commands(serverId).isEmpty());
        }
        // These four are not tied to one server's lists, so each comes once even though two
        // servers are dropped.
        QCOMPARE(spies.servers.size(), 1);
        QCOMPARE(spies.activeServerId.size(), 1);
        QCOMPARE(spies.activeChannelId.size(), 1);
        QCOMPARE(spies.activeTextChannelId.size(), 1);
        // Both servers had data of each kind, so each of these signals comes once per server, in
        // the order s1, s2. Listeners that watch a single server can thus match on the id.
        for (const QSignalSpy* spy :
             {&spies.categories, &spies.channels, &spies.members, &spies.memberDirectory,
              &spies.memberDirectoryState, &spies.roles, &spies.commands})
            QCOMPARE(Spies::ids(*spy), (QStringList{s1, s2}));

        // The store is usable again after a reset, as after a new sign-in.
        store.setChannels(s1, {makeChannel(QStringLiteral("t"), s1, QStringLiteral("text"))});
        // Selection by the first text channel works on the newly loaded list, and nothing of the
        // earlier "s1-text" comes back.
        store.setActiveServer(s1);
        QCOMPARE(store.activeTextChannelId(), QStringLiteral("t"));
    }
};

// Provides main with a QCoreApplication and no GUI, which is enough for JSON, signals and the
// store. The include after it brings in the moc output, needed because the Q_OBJECT class is
// defined in a source file; it has to follow the class definition.
QTEST_GUILESS_MAIN(TestServerStore)
#include "tst_serverstore.moc"
