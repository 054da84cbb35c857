/*
 * Starts one local service, acts on it over HTTP and hub connections as several registered
 * accounts, and compares the answers and events with exact expectations. initTestCase builds the
 * accounts, conversations and messages that the routeRules table names by placeholder, while the
 * scenario tests after it sign up users of their own, so that whole inboxes and event lists can be
 * compared without leftovers from other tests. Requests carry the acting account's token, and
 * replies are reduced to id lists or event payloads before they are compared. The service's clock
 * is shared state: tests push it forward or freeze it, and cleanup sets it running again. The demo
 * test stands apart, with a service and logins of its own.
 */
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/HubSocket.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>
#include <QUuid>

using namespace nivola::test;

namespace {

// Filled by position, id first and token second, in signUp and in the demo test's login, so the
// order of the fields matters. A default one has both empty.
struct Account
{
    QString id;
    QString token;
};

// A refusal says what and why, and nothing of the data behind it.
void verifyRefusal(const HttpResult& result, int status, const QString& code)
{
    // The body is printed on a mismatch, since the service's own error code says more than two
    // differing status numbers.
    QVERIFY2(result.status == status, result.body.constData());
    const QJsonObject body = result.json();
    QCOMPARE(body.value("code").toString(), code);
    // Compared as a set, so the order of the keys is irrelevant but an additional or missing one
    // fails. This is what catches a refusal that carries a field about the conversation or user it
    // concerns.
    const QStringList keys = body.keys();
    QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()), (QSet<QString>{"code", "message", "metadata"}));
}

// Keeps the order the service sent. The callers compare whole lists, so they check the order of
// joining and the absence of duplicates together with the membership itself.
QStringList memberIdsOf(const QJsonObject& summary)
{
    QStringList ids;
    for (const QJsonValue& member : summary.value("members").toArray())
        ids << member["userId"].toString();
    return ids;
}

// Works for any array of records with an "id", which here means inbox summaries as well as
// messages. The order is kept, because the tests check sorting by comparing the result with an
// expected list.
QStringList idsOf(const QJsonArray& records)
{
    QStringList ids;
    for (const QJsonValue& value : records)
        ids << value["id"].toString();
    return ids;
}

// The payloads of one event among a connection's records.
QList<QJsonObject> eventsNamed(const QList<QJsonObject>& records, const QString& target)
{
    // Order of arrival is kept, and just the first argument of each event is taken. An event
    // without arguments would give an empty object, which is why the tests look at the raw record
    // when they wait for their "Marker".
    QList<QJsonObject> found;
    for (const QJsonObject& record : records) {
        if (record.value("target").toString() == target)
            found.append(record.value("arguments").toArray().first().toObject());
    }
    return found;
}

// The whole payload expected of a ConversationUpdated event. The tests compare complete objects,
// so a name or message text added to the event would fail them: the receiver is told which
// conversation changed and has to fetch the rest.
QJsonObject updated(const QString& conversationId)
{
    return QJsonObject{{"conversationId", conversationId}};
}

} // namespace

// Direct and group conversations of the local service through its real routes and hub: who sees,
// writes, extends and renames what, one direct conversation per pair, messages on the channel
// messages' rules, and live events that reach the members and nobody else.
class TestDevServiceConversations : public QObject
{
    Q_OBJECT
private slots:
    // The steps build on each other: the group and the direct conversation need the member's id,
    // and the messages need both conversations. The owner opens the direct conversation but the
    // member writes the message in it, which gives the table a message whose author is not the
    // owner. A failure here makes Qt Test skip the test functions.
    void initTestCase()
    {
        QVERIFY(m_service.start());
        for (const char* name : {"owner", "member", "outsider"})
            m_accounts.insert(name, signUp());
        const auto group = post("/conversations/group", owner(),
                                {{"memberUserIds", QJsonArray{member().id}}, {"name", "Ekip"}});
        QVERIFY2(group.status == 200, group.body.constData());
        m_group = group.json().value("id").toString();
        m_direct = post("/conversations/direct/" + member().id, owner(), {}).json().value("id").toString();
        // An answer without the expected id leaves an empty string, so this check also stands in
        // for the status of the request above. An empty id would otherwise turn the table's paths
        // into different routes.
        QVERIFY(!m_direct.isEmpty());
        const auto sent = post("/conversations/" + m_group + "/messages", owner(), {{"content", "merhaba"}});
        QCOMPARE(sent.status, 200);
        m_ownersMessage = sent.json().value("id").toString();
        m_directMessage = post("/conversations/" + m_direct + "/messages", member(), {{"content", "selam"}})
                              .json()["id"]
                              .toString();
        QVERIFY(!m_directMessage.isEmpty());
    }

    // Each test starts on a running clock past the sending window of the one before.
    void cleanup()
    {
        http("DELETE", m_service.url("/__test/clock"));
        advance(10);
    }

    // Every route and who may use it. Someone outside a conversation gets "not found" everywhere,
    // as for a conversation that does not exist; a member reads and writes; only the owner of a
    // group extends or renames it. Only refusals and reads here: they change nothing.
    void routeRules_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path"); // {group}, {direct}, {message}, {directMessage}, {unknown}
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code"); // empty for a success

        // Name, method, path and body of a request that is tried twice below, as an outsider and
        // against an unknown conversation. The empty "userIds" lists are deliberate: a member gets
        // 400 for one, so the 404 expected here shows that access is decided before the body is
        // judged.
        const QList<std::tuple<const char*, QByteArray, QString, QByteArray>> everyRoute{
            {"get", "GET", "/conversations/{group}", ""},
            {"rename", "PATCH", "/conversations/{group}", R"({"name":"x"})"},
            {"add members", "POST", "/conversations/{group}/members", R"({"userIds":[]})"},
            {"read messages", "GET", "/conversations/{group}/messages", ""},
            {"send", "POST", "/conversations/{group}/messages", R"({"content":"hey"})"},
            {"context", "GET", "/conversations/{group}/messages/{message}/context", ""},
            {"edit", "PATCH", "/conversations/{group}/messages/{message}", R"({"content":"x"})"},
            {"delete", "DELETE", "/conversations/{group}/messages/{message}", ""},
            {"direct: get", "GET", "/conversations/{direct}", ""},
            {"direct: read messages", "GET", "/conversations/{direct}/messages", ""},
            {"direct: add members", "POST", "/conversations/{direct}/members", R"({"userIds":[]})"},
        };
        for (const auto& [name, method, path, body] : everyRoute) {
            // addRow formats its name like printf, which gives every route two rows with distinct
            // names.
            QTest::addRow("outsider: %s", name)
                << "outsider" << method << path << body << 404 << "conversations.not_found";
            // Both conversation placeholders become an id that belongs to nothing, while {message}
            // stays a real message. The context, edit and delete rows therefore also require the
            // conversation to be looked up before the message.
            QString unknown = path;
            unknown.replace("{group}", "{unknown}").replace("{direct}", "{unknown}");
            QTest::addRow("unknown conversation: %s", name)
                << "owner" << method << unknown << body << 404 << "conversations.not_found";
        }

        QTest::newRow("member reads the group")
            << "member" << QByteArray("GET") << "/conversations/{group}" << QByteArray() << 200 << "";
        QTest::newRow("member reads messages")
            << "member" << QByteArray("GET") << "/conversations/{group}/messages" << QByteArray() << 200
            << "";
        QTest::newRow("member reads the context")
            << "member" << QByteArray("GET") << "/conversations/{group}/messages/{message}/context"
            << QByteArray() << 200 << "";
        QTest::newRow("member cannot rename the group")
            << "member" << QByteArray("PATCH") << "/conversations/{group}" << QByteArray(R"({"name":"x"})")
            << 403 << "messages.operation_forbidden";
        // The body names a real user who is not in the group yet, so the request is valid in
        // itself and ownership is the one thing left to refuse it for.
        QTest::newRow("member cannot extend the group")
            << "member" << QByteArray("POST") << "/conversations/{group}/members"
            << QByteArray(R"({"userIds":["{outsiderId}"]})") << 403 << "messages.operation_forbidden";
        QTest::newRow("member cannot edit the owner's message")
            << "member" << QByteArray("PATCH") << "/conversations/{group}/messages/{message}"
            << QByteArray(R"({"content":"x"})") << 403 << "messages.operation_forbidden";
        // The direct conversation is used because the member wrote a message there. The owner
        // account can read that conversation, so the answer is 403 and not the 404 an outsider
        // gets.
        QTest::newRow("owner cannot delete the member's message")
            << "owner" << QByteArray("DELETE") << "/conversations/{direct}/messages/{directMessage}"
            << QByteArray() << 403 << "messages.operation_forbidden";
        // The owner belongs to both conversations and the message exists, but not under this path.
        // A lookup by message id alone would find it and answer 403 for the wrong author; the
        // expected 404 ties the message to the conversation in the path.
        QTest::newRow("a message of another conversation")
            << "owner" << QByteArray("PATCH") << "/conversations/{group}/messages/{directMessage}"
            << QByteArray(R"({"content":"x"})") << 404 << "messages.message_not_found";
        QTest::newRow("a direct conversation has no name")
            << "owner" << QByteArray("PATCH") << "/conversations/{direct}" << QByteArray(R"({"name":"x"})")
            << 400 << "conversations.group_required";
        // A missing name differs from a null one: "{}" is refused as a malformed request, whereas
        // groupLifecycle sends null to clear the name.
        QTest::newRow("rename without a name") << "owner" << QByteArray("PATCH") << "/conversations/{group}"
                                               << QByteArray("{}") << 400 << "conversations.request_invalid";
        // Sixty-five letters, spliced between the two halves of the JSON text. The error is about
        // the name and not about the request, because the body is well formed.
        QTest::newRow("name too long") << "owner" << QByteArray("PATCH") << "/conversations/{group}"
                                       << QByteArray(R"({"name":")" + QByteArray(65, 'a') + R"("})") << 400
                                       << "conversations.name_invalid";
        // In a raw string the backslash sequence reaches the service as written, so it is the
        // service's JSON parser that turns it into a control character. A raw control byte would
        // make the JSON itself invalid and test something else.
        QTest::newRow("name with a control character")
            << "owner" << QByteArray("PATCH") << "/conversations/{group}"
            << QByteArray(R"({"name":"a\u0007b"})") << 400 << "conversations.name_invalid";
        QTest::newRow("name not text")
            << "owner" << QByteArray("PATCH") << "/conversations/{group}" << QByteArray(R"({"name":5})")
            << 400 << "conversations.request_invalid";
        QTest::newRow("add nobody") << "owner" << QByteArray("POST") << "/conversations/{group}/members"
                                    << QByteArray(R"({"userIds":[]})") << 400
                                    << "conversations.members_required";
        QTest::newRow("add an unknown user")
            << "owner" << QByteArray("POST") << "/conversations/{group}/members"
            << QByteArray(R"({"userIds":["{unknown}"]})") << 404 << "conversations.user_not_found";
        QTest::newRow("user ids not a list")
            << "owner" << QByteArray("POST") << "/conversations/{group}/members"
            << QByteArray(R"({"userIds":"x"})") << 400 << "conversations.request_invalid";
        // The creator's own id does not count as another member. Once it is dropped the list is
        // empty, and the answer is the same as for adding nobody to a group.
        QTest::newRow("a group of one")
            << "owner" << QByteArray("POST") << "/conversations/group"
            << QByteArray(R"({"memberUserIds":["{ownerId}"]})") << 400 << "conversations.members_required";
        QTest::newRow("a group with an unknown user")
            << "owner" << QByteArray("POST") << "/conversations/group"
            << QByteArray(R"({"memberUserIds":["{unknown}"]})") << 404 << "conversations.user_not_found";
        // The body is the bare placeholder, which routeRules expands into a complete JSON object.
        // The ids in it belong to no account, so expecting member_limit and not user_not_found
        // also fixes the order: the size is checked before the users are looked up.
        QTest::newRow("a group over the member limit")
            << "owner" << QByteArray("POST") << "/conversations/group" << QByteArray("{tooMany}") << 400
            << "conversations.member_limit";
        QTest::newRow("a group without members")
            << "owner" << QByteArray("POST") << "/conversations/group" << QByteArray("{}") << 400
            << "conversations.request_invalid";
        QTest::newRow("direct with oneself")
            << "owner" << QByteArray("POST") << "/conversations/direct/{ownerId}" << QByteArray() << 400
            << "conversations.target_invalid";
        QTest::newRow("direct with nobody")
            << "owner" << QByteArray("POST") << "/conversations/direct/{unknown}" << QByteArray() << 404
            << "conversations.user_not_found";
        QTest::newRow("blank message")
            << "member" << QByteArray("POST") << "/conversations/{group}/messages"
            << QByteArray(R"({"content":"  "})") << 400 << "messages.content_required";
        // The message replied to exists and the owner may read it, but it lives in the direct
        // conversation. The group's request is refused with 400 and not 404, as the fault lies in
        // the body and not in the path.
        QTest::newRow("reply to another conversation's message")
            << "owner" << QByteArray("POST") << "/conversations/{group}/messages"
            << QByteArray(R"({"content":"x","replyToMessageId":"{directMessage}"})") << 400
            << "messages.reply_target_not_found";
        QTest::newRow("page limit out of range")
            << "member" << QByteArray("GET") << "/conversations/{group}/messages?limit=0" << QByteArray()
            << 400 << "messages.request_invalid";
        // A cursor must name a message of the conversation. One that names nothing is an error and
        // does not simply give an empty page.
        QTest::newRow("unknown page cursor")
            << "member" << QByteArray("GET") << "/conversations/{group}/messages?before={unknown}"
            << QByteArray() << 404 << "messages.message_not_found";
    }

    void routeRules()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        // A hundred random ids, with the creator coming on top as a member of the group. They are
        // made afresh for each row, though just the row with {tooMany} uses them.
        QStringList tooMany;
        for (int i = 0; i < 100; ++i)
            tooMany << QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString unknown = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Fills paths and bodies alike. The braces belong to the search text, so {message} does
        // not match inside {directMessage}, nor {direct} at its start. A new placeholder in the
        // table needs its own line here, or it is sent to the service literally.
        const auto fill = [&](QString text) {
            return text.replace("{group}", m_group)
                .replace("{direct}", m_direct)
                .replace("{message}", m_ownersMessage)
                .replace("{directMessage}", m_directMessage)
                .replace("{unknown}", unknown)
                .replace("{ownerId}", owner().id)
                .replace("{outsiderId}", account("outsider").id)
                .replace("{tooMany}", R"({"memberUserIds":[")" + tooMany.join(R"(",")") + R"("]})");
        };
        const auto result = http(method, m_service.api(fill(path)), fill(QString::fromUtf8(body)).toUtf8(),
                                 bearer(account(who).token));
        // Rows that expect success check the status alone; the scenario tests look at the contents
        // of such answers.
        if (code.isEmpty())
            QVERIFY2(result.status == status, result.body.constData());
        else
            verifyRefusal(result, status, code);
    }

    // A pair of users has one direct conversation, whoever opens it and however often.
    void directConversationIsUniquePerPair()
    {
        const Account a = signUp();
        const Account b = signUp();
        const auto first = post("/conversations/direct/" + b.id, a, {});
        QCOMPARE(first.status, 200);
        const QJsonObject summary = first.json();
        QCOMPARE(summary.value("type").toString(), QStringLiteral("direct"));
        // A key that is absent reads as undefined, which does not equal null. These three lines
        // therefore demand that the fields are present and null, not merely left out.
        QCOMPARE(summary.value("name"), QJsonValue(QJsonValue::Null));
        QCOMPARE(summary.value("lastMessage"), QJsonValue(QJsonValue::Null));
        QCOMPARE(summary.value("lastMessageAt"), QJsonValue(QJsonValue::Null));
        QVERIFY(!summary.value("updatedAt").toString().isEmpty());
        // The one who opened the conversation comes first. Neither side is an owner, as the loop
        // below checks, so this order says who began it and gives no rights.
        QCOMPARE(memberIdsOf(summary), (QStringList{a.id, b.id}));
        for (const QJsonValue& member : summary.value("members").toArray()) {
            QCOMPARE(member["isOwner"].toBool(), false);
            QVERIFY(!member["username"].toString().isEmpty());
            QCOMPARE(member["status"].toString(), QStringLiteral("online"));
        }

        const QString id = summary.value("id").toString();
        // Opening it again is no error: the same call returns the existing id, from either side.
        // The inboxes below then confirm that no second conversation was made along the way.
        QCOMPARE(post("/conversations/direct/" + b.id, a, {}).json().value("id").toString(), id);
        QCOMPARE(post("/conversations/direct/" + a.id, b, {}).json().value("id").toString(), id);
        for (const Account& who : {a, b})
            QCOMPARE(idsOf(get("/conversations", who).document().array()), QStringList{id});
    }

    // Someone who takes direct messages from friends only cannot be reached by a stranger; a
    // conversation that exists keeps working.
    void directMessagesFromStrangersCanBeTurnedOff()
    {
        const Account closed = signUp();
        const Account known = signUp();
        const Account stranger = signUp();
        // This has to be opened before the setting changes. The two never become friends, so
        // afterwards the existing conversation is the one thing that sets this user apart from the
        // stranger.
        const QString existing =
            post("/conversations/direct/" + closed.id, known, {}).json()["id"].toString();
        QCOMPARE(httpJson("PATCH", m_service.api("/users/me"), {{"allowDirectMessagesFromNonFriends", false}},
                          bearer(closed.token))
                     .status,
                 200);
        verifyRefusal(post("/conversations/direct/" + closed.id, stranger, {}), 403,
                      "messages.direct_message_blocked");
        // The refused attempt must not leave an empty conversation behind in the stranger's inbox.
        QCOMPARE(get("/conversations", stranger).document().array(), QJsonArray{});
        // Opening the conversation again and writing in it are separate requests, and the setting
        // must block neither of them.
        QCOMPARE(post("/conversations/direct/" + closed.id, known, {}).json()["id"].toString(), existing);
        QCOMPARE(
            post("/conversations/" + existing + "/messages", known, {{"content", "hâlâ buradayım"}}).status,
            200);
    }

    // A group's owner names, renames and extends it; members keep the order they joined in, and
    // adding someone already there changes nothing.
    void groupLifecycle()
    {
        const Account a = signUp();
        const Account b = signUp();
        const Account c = signUp();
        // The list holds a duplicate and the creator's own id. From b, a, b the service is
        // expected to make the members a, b: the creator first, then the others once each. The
        // name loses its outer spaces.
        const QJsonObject created =
            post("/conversations/group", a,
                 {{"memberUserIds", QJsonArray{b.id, a.id, b.id}}, {"name", "  Proje  "}})
                .json();
        QCOMPARE(created.value("type").toString(), QStringLiteral("group"));
        QCOMPARE(created.value("name").toString(), QStringLiteral("Proje"));
        QCOMPARE(memberIdsOf(created), (QStringList{a.id, b.id}));
        QCOMPARE(created.value("members")[0]["isOwner"].toBool(), true);
        QCOMPARE(created.value("members")[1]["isOwner"].toBool(), false);
        const QString id = created.value("id").toString();

        // Takes a QJsonValue so that the same call can send text or null.
        const auto rename = [&](const QJsonValue& name) {
            return httpJson("PATCH", m_service.api("/conversations/" + id), {{"name", name}},
                            bearer(a.token));
        };
        QCOMPARE(rename("Yeni Ad ✨").json().value("name").toString(), QStringLiteral("Yeni Ad ✨"));
        // Null and a name made of spaces both clear the name and read back as null. The blank one
        // is not an invalid name, since trimming leaves nothing of it.
        QCOMPARE(rename(QJsonValue::Null).json().value("name"), QJsonValue(QJsonValue::Null));
        QCOMPARE(rename("   ").json().value("name"), QJsonValue(QJsonValue::Null));

        const QJsonObject extended =
            post("/conversations/" + id + "/members", a, {{"userIds", QJsonArray{c.id}}}).json();
        QCOMPARE(extended.value("id").toString(), id);
        QCOMPARE(memberIdsOf(extended), (QStringList{a.id, b.id, c.id}));
        // Both users are already members, so the request succeeds and the order stays a, b, c.
        // Someone named again is not moved to the end.
        const QJsonObject again =
            post("/conversations/" + id + "/members", a, {{"userIds", QJsonArray{b.id, c.id}}}).json();
        QCOMPARE(memberIdsOf(again), (QStringList{a.id, b.id, c.id}));
        QCOMPARE(get("/conversations/" + id, c).json().value("id").toString(), id);
    }

    // Adding people to a direct conversation makes a new group of all of them that the adder owns;
    // the direct conversation stays, and the newcomer does not see it.
    void directConversationGrowsIntoAGroup()
    {
        const Account a = signUp();
        const Account b = signUp();
        const Account c = signUp();
        // Opened by b on purpose: the direct conversation's members are b, a. The group that a
        // makes from it below lists a, b, c, so the two orders show that the adder leads the new
        // group whoever began the old conversation.
        const QString direct = post("/conversations/direct/" + a.id, b, {}).json()["id"].toString();
        QCOMPARE(post("/conversations/" + direct + "/messages", b, {{"content", "özel"}}).status, 200);

        const QJsonObject group = post("/conversations/" + direct + "/members", a,
                                       {{"userIds", QJsonArray{c.id}}, {"name", "Üçümüz"}})
                                      .json();
        QVERIFY(group.value("id").toString() != direct);
        QCOMPARE(group.value("type").toString(), QStringLiteral("group"));
        QCOMPARE(group.value("name").toString(), QStringLiteral("Üçümüz"));
        QCOMPARE(memberIdsOf(group), (QStringList{a.id, b.id, c.id}));
        QCOMPARE(group.value("members")[0]["isOwner"].toBool(), true);
        // The direct conversation already holds a message, so a null preview here shows that the
        // history is not carried into the group, where the newcomer could read it.
        QCOMPARE(group.value("lastMessage"), QJsonValue(QJsonValue::Null));

        const QJsonObject still = get("/conversations/" + direct, a).json();
        QCOMPARE(still.value("type").toString(), QStringLiteral("direct"));
        // The original is untouched, with its two members in their old order. The checks after it
        // confirm that the newcomer cannot open it, read its messages or find it in the inbox.
        QCOMPARE(memberIdsOf(still), (QStringList{b.id, a.id}));
        verifyRefusal(get("/conversations/" + direct, c), 404, "conversations.not_found");
        verifyRefusal(get("/conversations/" + direct + "/messages", c), 404, "conversations.not_found");
        QCOMPARE(idsOf(get("/conversations", c).document().array()),
                 QStringList{group.value("id").toString()});
    }

    // Messages follow the channel messages' record and rules: pages, replies, edits, deletion, the
    // sending limit; the summary's preview follows the newest message and the inbox its activity.
    void messagesAndPreviews()
    {
        const Account a = signUp();
        const Account b = signUp();
        const QString first = post("/conversations/direct/" + b.id, a, {}).json()["id"].toString();
        const QString path = "/conversations/" + first + "/messages";

        // Holds the message ids from oldest to newest. The authors alternate by index: a writes
        // "bir" (0), b writes "iki" (1) and a writes "üç" (2). The check of the preview's author
        // after the deletion relies on that last one.
        QStringList ids;
        for (const char* text : {"bir", "iki", "üç"})
            ids << post(path, ids.size() % 2 ? b : a, {{"content", text}}).json()["id"].toString();
        // The reply quotes the message it answers, with id and content, so a client can show it
        // without fetching the original. The text is trimmed like a group's name.
        const QJsonObject reply =
            post(path, b, {{"content", "  cevap  "}, {"replyToMessageId", ids[0]}}).json();
        QCOMPARE(reply.value("conversationId").toString(), first);
        QVERIFY(!reply.contains("channelId"));
        QCOMPARE(reply.value("content").toString(), QStringLiteral("cevap"));
        QCOMPARE(reply.value("authorId").toString(), b.id);
        QCOMPARE(reply.value("replyTo")["id"].toString(), ids[0]);
        QCOMPARE(reply.value("replyTo")["content"].toString(), QStringLiteral("bir"));
        ids << reply.value("id").toString();

        // With four messages, a limit of 2 gives the newest two, ids[2] and ids[3], oldest first
        // within the page. oldestId is ids[2], and passing it as "before" yields ids[0] and ids[1]
        // without repeating ids[2]; nothing is older, so hasMore turns false.
        const QJsonObject page = get(path + "?limit=2", a).json();
        QCOMPARE(idsOf(page.value("messages").toArray()), ids.mid(2));
        QVERIFY(page.value("hasMore").toBool());
        QCOMPARE(page.value("oldestId").toString(), ids[2]);
        const QJsonObject older = get(path + "?limit=2&before=" + ids[2], b).json();
        QCOMPARE(idsOf(older.value("messages").toArray()), ids.mid(0, 2));
        QVERIFY(!older.value("hasMore").toBool());

        const auto edited = httpJson("PATCH", m_service.api(path + "/" + ids[3]), {{"content", "düzeltildi"}},
                                     bearer(b.token));
        QCOMPARE(edited.status, 200);
        QVERIFY(!edited.json().value("editedAt").toString().isEmpty());
        // The edited message is the newest, so the summary must show its new text and not a copy
        // taken when it was sent.
        QCOMPARE(get("/conversations/" + first, a).json().value("lastMessage")["content"].toString(),
                 QStringLiteral("düzeltildi"));

        // The newest goes: the preview falls back to the one before, and the page leaves it out.
        QCOMPARE(http("DELETE", m_service.api(path + "/" + ids[3]), {}, bearer(b.token)).status, 204);
        const QJsonObject summary = get("/conversations/" + first, a).json();
        QCOMPARE(summary.value("lastMessage")["content"].toString(), QStringLiteral("üç"));
        QCOMPARE(summary.value("lastMessage")["authorId"].toString(), a.id);
        QVERIFY(!summary.value("lastMessageAt").toString().isEmpty());
        QCOMPARE(idsOf(get(path, a).json().value("messages").toArray()), ids.mid(0, 3));

        // The inbox puts the conversation with the newest activity first: a new conversation
        // without messages by its creation, the others by their newest message.
        advance(1);
        const QString second =
            post("/conversations/group", a, {{"memberUserIds", QJsonArray{b.id}}}).json()["id"].toString();
        QCOMPARE(idsOf(get("/conversations", b).document().array()), (QStringList{second, first}));
        advance(1);
        QCOMPARE(post("/conversations/" + first + "/messages", b, {{"content", "yine ben"}}).status, 200);
        QCOMPARE(idsOf(get("/conversations", b).document().array()), (QStringList{first, second}));

        // One sending limit for everything an author writes.
        http("POST", m_service.url("/__test/clock"), R"({"freeze": true})");
        // A new account has no earlier sends, so the count starts at zero: five messages pass, the
        // sixth gets 429, and the wait is exactly 5 seconds because the clock has not moved.
        const Account fast = signUp();
        const QString mine = post("/conversations/direct/" + a.id, fast, {}).json()["id"].toString();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(post("/conversations/" + mine + "/messages", fast, {{"content", "hızlı"}}).status, 200);
        const auto refused = post("/conversations/" + mine + "/messages", fast, {{"content", "çok hızlı"}});
        verifyRefusal(refused, 429, "messages.rate_limited");
        QCOMPARE(refused.json().value("metadata")["retryAfterSeconds"].toInt(), 5);
    }

    // Three people on the hub: two in a group, one outside it. Changes, messages and typing reach
    // the members and never the outsider, until the outsider is added.
    void liveEventsReachMembersOnly()
    {
        const Account a = signUp();
        const Account b = signUp();
        const Account c = signUp();
        // The connections are opened before anything is created, so whatever the service sends
        // from here on is recorded. hubC is not drained until the marker arrives, which makes its
        // record cover the whole first part.
        HubSocket hubA(m_service, a.token);
        HubSocket hubB(m_service, b.token);
        HubSocket hubC(m_service, c.token);
        for (HubSocket* hub : {&hubA, &hubB, &hubC})
            QVERIFY(hub->start());

        // A new conversation appears for the other side at once, with no group joined.
        const QString direct = post("/conversations/direct/" + b.id, a, {}).json()["id"].toString();
        QCOMPARE(eventsNamed(hubB.drain(), "ConversationUpdated"), QList<QJsonObject>{updated(direct)});
        const QString group =
            post("/conversations/group", a, {{"memberUserIds", QJsonArray{b.id}}}).json()["id"].toString();
        // Each drain hands over what arrived since the one before. hubA has not been drained yet
        // and holds both updates, while hubB gave up the first one above and holds just the group.
        // The creator is told of its own conversations too.
        QCOMPARE(eventsNamed(hubA.drain(), "ConversationUpdated"),
                 (QList<QJsonObject>{updated(direct), updated(group)}));
        QCOMPARE(eventsNamed(hubB.drain(), "ConversationUpdated"), QList<QJsonObject>{updated(group)});

        // A call answers with an empty string when it succeeds and with the error text when it is
        // refused. A refused one must also send nothing to the others, which the exact event
        // counts below would reveal.
        QCOMPARE(hubA.call("JoinConversation", group), QString());
        QCOMPARE(hubB.call("JoinConversation", group), QString());
        QCOMPARE(hubC.call("JoinConversation", group),
                 QStringLiteral("You are not part of this conversation."));
        QCOMPARE(hubC.call("StartConversationTyping", group),
                 QStringLiteral("You are not part of this conversation."));

        const QString path = "/conversations/" + group + "/messages";
        const auto sent = post(path, a, {{"content", "canlı"}});
        QCOMPARE(sent.status, 200);
        const QString id = sent.json().value("id").toString();
        // Edits, types in, deletes and renames the same conversation without draining in between,
        // so that one drain per member below can be checked as a complete list. The message stays
        // the newest until it is deleted, hence the edit and the deletion both concern the inbox.
        const auto edited =
            httpJson("PATCH", m_service.api(path + "/" + id), {{"content", "canlı!"}}, bearer(a.token));
        QCOMPARE(edited.status, 200);
        QCOMPARE(hubA.call("StartConversationTyping", group), QString());
        QCOMPARE(http("DELETE", m_service.api(path + "/" + id), {}, bearer(a.token)).status, 204);
        QCOMPARE(httpJson("PATCH", m_service.api("/conversations/" + group), {{"name", "Gizli Plan"}},
                          bearer(a.token))
                     .status,
                 200);

        // Drained once and kept, since the events are filtered by name several times and a second
        // drain would no longer contain them.
        const QList<QJsonObject> forA = hubA.drain();
        const QList<QJsonObject> forB = hubB.drain();
        for (const QList<QJsonObject>* events : {&forA, &forB}) {
            // The event carries the same record as the HTTP answer, field for field, so a client
            // can treat both alike. A deletion names the two ids and nothing of the deleted text.
            QCOMPARE(eventsNamed(*events, "ConversationMessageCreated"), QList<QJsonObject>{sent.json()});
            QCOMPARE(eventsNamed(*events, "ConversationMessageUpdated"), QList<QJsonObject>{edited.json()});
            QCOMPARE(eventsNamed(*events, "ConversationMessageDeleted"),
                     (QList<QJsonObject>{QJsonObject{{"conversationId", group}, {"messageId", id}}}));
            // The inbox learns of the new message, the edit and deletion of the newest one, and the
            // new name.
            QCOMPARE(eventsNamed(*events, "ConversationUpdated"), QList<QJsonObject>(4, updated(group)));
        }
        // The one who types does not receive its own typing event, although it has joined the
        // conversation.
        QCOMPARE(eventsNamed(forA, "ConversationTypingStarted"), QList<QJsonObject>{});
        const QList<QJsonObject> typing = eventsNamed(forB, "ConversationTypingStarted");
        QCOMPARE(typing.size(), 1);
        QCOMPARE(typing.first().value("conversationId").toString(), group);
        QCOMPARE(typing.first().value("userId").toString(), a.id);
        QVERIFY(!typing.first().value("username").toString().isEmpty());
        QVERIFY(typing.first().value("displayName").isString());
        // The other member is notified of the new message; the writer is not.
        QCOMPARE(eventsNamed(forA, "NotificationCreated"), QList<QJsonObject>{});
        const QList<QJsonObject> notified = eventsNamed(forB, "NotificationCreated");
        QCOMPARE(notified.size(), 1);
        QCOMPARE(notified.first().value("type").toString(), QStringLiteral("conversation_message_received"));
        QCOMPARE(notified.first().value("conversationId").toString(), group);
        QCOMPARE(notified.first().value("conversationMessageId").toString(), id);
        QCOMPARE(notified.first().value("actor").toObject().value("userId").toString(), a.id);
        QCOMPARE(eventsNamed(forB, "NotificationCountsUpdated").size(), 1);
        // The totals rule out events not named above. For a: one created, one updated, one deleted
        // and four ConversationUpdated make 7. For b the same 7 plus one typing, one notification
        // and one count update make 10. An event added to the service for these actions changes
        // these numbers.
        QCOMPARE(forA.size(), 7);
        QCOMPARE(forB.size(), 10);

        // The outsider's connection works and is caught up: a marker sent to it after all of the
        // above arrives, and nothing came before it.
        const auto marker = httpJson("POST", m_service.url("/__test/hub/send"),
                                     {{"userId", c.id}, {"target", "Marker"}, {"arguments", QJsonArray{}}});
        QCOMPARE(marker.json().value("delivered").toInt(), 1);
        const QList<QJsonObject> forC = hubC.drain();
        QCOMPARE(forC.size(), 1);
        QCOMPARE(forC.first().value("target").toString(), QStringLiteral("Marker"));

        // Once added, the newcomer hears of it, may join, and sees typing both ways.
        QCOMPARE(post("/conversations/" + group + "/members", a, {{"userIds", QJsonArray{c.id}}}).status,
                 200);
        // The update arrives before this connection has joined the conversation, so it must be
        // addressed to the user and not to those who joined.
        QCOMPARE(eventsNamed(hubC.drain(), "ConversationUpdated"), QList<QJsonObject>{updated(group)});
        QCOMPARE(hubC.call("JoinConversation", group), QString());
        QCOMPARE(hubC.call("StartConversationTyping", group), QString());
        QCOMPARE(hubB.call("StartConversationTyping", group), QString());
        // Keeps just the typing events, as the drained records of the older members may also hold
        // the update about the newcomer.
        const auto typists = [](const QList<QJsonObject>& events) {
            QStringList ids;
            for (const QJsonObject& typing : eventsNamed(events, "ConversationTypingStarted"))
                ids << typing.value("userId").toString();
            return ids;
        };
        // c types first and then b. The first member sees both in that order, and each typist sees
        // the other one but not itself.
        QCOMPARE(typists(hubA.drain()), (QStringList{c.id, b.id}));
        QCOMPARE(typists(hubB.drain()), QStringList{c.id});
        QCOMPARE(typists(hubC.drain()), QStringList{b.id});
    }

    // The people in a conversation with someone learn of their new name and presence even without
    // a server in common; others do not.
    void profileChangesReachConversationPartners()
    {
        const Account a = signUp();
        const Account b = signUp();
        const Account c = signUp();
        QCOMPARE(post("/conversations/direct/" + b.id, a, {}).status, 200);
        // Opened after the direct conversation was made, so its ConversationUpdated event is not
        // in the records. The total of 2 below depends on this order.
        HubSocket hubB(m_service, b.token);
        HubSocket hubC(m_service, c.token);
        QVERIFY(hubB.start());
        QVERIFY(hubC.start());
        // One request changes the name and the status, and two separate events are expected from
        // it. The user who makes the change has no hub connection here.
        QCOMPARE(httpJson("PATCH", m_service.api("/users/me"),
                          {{"displayName", "Yeni Ad"}, {"status", "dnd"}}, bearer(a.token))
                     .status,
                 200);

        const QList<QJsonObject> forB = hubB.drain();
        QCOMPARE(eventsNamed(forB, "PresenceChanged"),
                 QList<QJsonObject>{QJsonObject({{"userId", a.id}, {"status", "dnd"}})});
        const QList<QJsonObject> profiles = eventsNamed(forB, "UserProfileUpdated");
        QCOMPARE(profiles.size(), 1);
        QCOMPARE(profiles.first().value("userId").toString(), a.id);
        QCOMPARE(profiles.first().value("displayName").toString(), QStringLiteral("Yeni Ad"));
        // One presence event and one profile event, and nothing else.
        QCOMPARE(forB.size(), 2);

        // The outsider's connection is caught up: a marker sent after the change arrives alone.
        QCOMPARE(httpJson("POST", m_service.url("/__test/hub/send"),
                          {{"userId", c.id}, {"target", "Marker"}, {"arguments", QJsonArray{}}})
                     .json()
                     .value("delivered")
                     .toInt(),
                 1);
        const QList<QJsonObject> forC = hubC.drain();
        QCOMPARE(forC.size(), 1);
        QCOMPARE(forC.first().value("target").toString(), QStringLiteral("Marker"));
    }

    // The test surface fills an inbox and a history in bulk, for benchmarks and views; the inbox
    // lists the newest activity first whatever made it.
    void bulkInboxAndHistory()
    {
        const Account a = signUp();
        const Account b = signUp();
        const auto made =
            httpJson("POST", m_service.url("/__test/conversations"),
                     {{"ownerId", a.id}, {"memberIds", QJsonArray{b.id}}, {"count", 30}, {"name", "Grup"}});
        QCOMPARE(made.status, 200);
        // Prepending turns the service's order of creation into newest first, the order of the
        // inbox. The last entry is then the conversation made first, "Grup 1".
        QStringList ids;
        for (const QJsonValue& id : made.json().value("ids").toArray())
            ids.prepend(id.toString());
        QCOMPARE(ids.size(), 30);
        // Lets the messages below fall later than the creation of the 30 conversations, so that
        // the busy one has the newest activity beyond doubt.
        advance(1);
        const QString busy = ids.last();
        // Sixty messages by one author in one go: this route is not bound by the limit of five
        // that the ordinary one enforces.
        QCOMPARE(httpJson("POST", m_service.url("/__test/messages"),
                          {{"conversationId", busy}, {"authorId", b.id}, {"count", 60}})
                     .status,
                 200);
        // The author is a new account outside the conversation, and the test route refuses it. Had
        // the message been written, the preview below would no longer be the other author's
        // sixtieth.
        QCOMPARE(httpJson("POST", m_service.url("/__test/messages"),
                          {{"conversationId", busy}, {"authorId", signUp().id}, {"count", 1}})
                     .status,
                 400);

        const QJsonArray inbox = get("/conversations", b).document().array();
        // The busy conversation moves from the end of the list to its front: the expected inbox is
        // "Grup 1", then "Grup 30" down to "Grup 2".
        ids.removeLast();
        QCOMPARE(idsOf(inbox), QStringList{busy} + ids);
        QCOMPARE(inbox.first()["name"].toString(), QStringLiteral("Grup 1"));
        QCOMPARE(inbox.first()["lastMessage"]["content"].toString(), QStringLiteral("Mesaj 60"));
        QCOMPARE(inbox.last()["name"].toString(), QStringLiteral("Grup 2"));
        const QJsonObject page = get("/conversations/" + busy + "/messages", a).json();
        // Without a limit a page holds 50 messages, so 60 leave some for a further page.
        QCOMPARE(page.value("messages").toArray().size(), 50);
        QVERIFY(page.value("hasMore").toBool());
    }

    // The demo data: a living inbox of direct conversations and a group, with history.
    void demoConversations()
    {
        // A second service beside m_service. The get and post helpers are bound to m_service, so
        // this test builds its requests from demo.api and must not use them.
        DevService demo({":memory:", true, {}});
        QVERIFY(demo.start());
        const auto login = [&](const QString& name) {
            const auto answer = httpJson("POST", demo.api("/auth/login"),
                                         {{"identifier", name}, {"password", "nivola-demo"}});
            return Account{answer.json().value("user").toObject().value("id").toString(),
                           answer.json().value("accessToken").toString()};
        };
        const Account ayse = login("ayse");
        const QJsonArray inbox =
            http("GET", demo.api("/conversations"), {}, bearer(ayse.token)).document().array();
        QCOMPARE(inbox.size(), 4);
        int groups = 0;
        QString previousActivity;
        for (const QJsonValue& summary : inbox) {
            // A bool added to an int counts the groups: one of the four conversations, which
            // leaves three direct ones.
            groups += summary["type"].toString() == QLatin1String("group");
            QVERIFY(summary["lastMessage"].isObject());
            const QString activity = summary["lastMessageAt"].toString();
            // The times are compared as text, which matches their order in time as long as the
            // service writes them in one fixed-width format. Equal times are accepted, and the
            // first conversation has nothing to be compared with.
            QVERIFY(previousActivity.isEmpty() || activity <= previousActivity);
            previousActivity = activity;
            const QJsonObject page =
                http("GET", demo.api("/conversations/" + summary["id"].toString() + "/messages"), {},
                     bearer(ayse.token))
                    .json();
            QVERIFY(page.value("messages").toArray().size() >= 2);
        }
        QCOMPARE(groups, 1);
        // Can is in the group but not in Ayşe's direct conversations.
        const Account can = login("can");
        const QJsonArray cans =
            http("GET", demo.api("/conversations"), {}, bearer(can.token)).document().array();
        // Checks both directions for each conversation: the second user's inbox lists it exactly
        // when its member list names that user, and otherwise a direct request for it gives 404.
        for (const QJsonValue& summary : inbox) {
            const bool member = memberIdsOf(summary.toObject()).contains(can.id);
            QCOMPARE(idsOf(cans).contains(summary["id"].toString()), member);
            if (!member)
                QCOMPARE(
                    http("GET", demo.api("/conversations/" + summary["id"].toString()), {}, bearer(can.token))
                        .status,
                    404);
        }
    }

private:
    // Registers a new user on the shared service. The name is "c" and the first 12 hex digits of a
    // random UUID, 13 characters in all, so tests can call this freely without agreeing on names.
    Account signUp()
    {
        const auto registered =
            registerAccount(m_service, "c" + QUuid::createUuid().toString(QUuid::Id128).left(12));
        return {registered.json().value("user").toObject().value("id").toString(),
                registered.json().value("accessToken").toString()};
    }

    // Moves the service's clock and does not wait. The test routes are reached through url() and
    // without a token, unlike the user routes, which go through api(). A failed check here returns
    // to the caller, which runs on by default.
    void advance(int seconds)
    {
        QCOMPARE(httpJson("POST", m_service.url("/__test/clock"), {{"advanceSeconds", seconds}}).status, 200);
    }

    // An unknown name gives a default account with an empty id and token and no error, so the
    // names in the table's "who" column must match those inserted in initTestCase.
    Account account(const QString& name) const { return m_accounts.value(name); }
    Account owner() const { return account("owner"); }
    Account member() const { return account("member"); }

    HttpResult get(const QString& path, const Account& who) const
    {
        return http("GET", m_service.api(path), {}, bearer(who.token));
    }

    // The body is sent as JSON even when it is empty, as for opening a direct conversation. The
    // status is not judged here; that is left to the caller.
    HttpResult post(const QString& path, const Account& who, const QJsonObject& body) const
    {
        return httpJson("POST", m_service.api(path), body, bearer(who.token));
    }

    // Shared by the tests of this class and running for as long as the test object lives. Accounts
    // and conversations pile up in it, so a test that compares a whole inbox needs accounts of its
    // own.
    DevService m_service;
    QHash<QString, Account> m_accounts;
    // These four ids are set once in initTestCase and then just read, by routeRules. The group
    // message is the owner's and the direct one the member's; the rows about foreign messages
    // depend on that.
    QString m_group;
    QString m_direct;
    QString m_ownersMessage;
    QString m_directMessage;
};

// Runs with an event loop but without a GUI, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDevServiceConversations)
#include "tst_devservice_conversations.moc"
