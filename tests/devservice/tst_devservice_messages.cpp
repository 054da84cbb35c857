/*
 * Exercises a running DevService from outside, with HTTP requests and hub connections, and
 * compares status codes, JSON bodies and pushed events with exact expectations. initTestCase
 * builds one server with accounts, roles, overrides and seeded messages; the tests that follow
 * share that state and add to it. Routes under /__test arrange state and the clock through url(),
 * while the behaviour under test is reached through api(). Test functions run in declaration
 * order, and a few rely on what earlier ones left in a channel. After each test or data row,
 * cleanup lets the clock run again and moves it on, so sending limits don't carry over.
 */
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/HubSocket.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUuid>

using namespace nivola::test;

namespace {

// One signed-up user: the id the service gave it and the access token sent as its bearer
// credential. A default-made Account has both empty.
struct Account
{
    QString id;
    QString token;
};

// A refusal says what and why, and nothing of the data behind it.
void verifyRefusal(const HttpResult& result, int status, const QString& code)
{
    // A failing check here returns from this helper only, so the calling test is marked as failed
    // but goes on to its next line. The raw body is printed, since a wrong status mostly needs the
    // service's own words to be understood.
    QVERIFY2(result.status == status, result.body.constData());
    const QJsonObject body = result.json();
    QCOMPARE(body.value("code").toString(), code);
    // Compared as a set, so the order of keys doesn't matter, but one key too many or too few
    // fails. That is what catches a refusal leaking extra data, and "metadata" must be there even
    // when it has nothing to say.
    const QStringList keys = body.keys();
    QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()), (QSet<QString>{"code", "message", "metadata"}));
}

// Keeps the order of the records, so comparing the result with a list of ids checks the sorting of
// a page as well as its contents. A record without an id gives an empty string rather than being
// left out.
QStringList idsOf(const QJsonArray& records)
{
    QStringList ids;
    for (const QJsonValue& value : records)
        ids << value["id"].toString();
    return ids;
}

// Values that aren't strings become empty strings, so the list is always as long as the array.
QStringList toStrings(const QJsonArray& values)
{
    QStringList list;
    for (const QJsonValue& value : values)
        list << value.toString();
    return list;
}

// The events of one kind among a connection's records.
QList<QJsonObject> eventsNamed(const QList<QJsonObject>& records, const QString& target)
{
    // Keeps the order of arrival. Only the first argument of an event is taken; when it isn't an
    // object, an empty object is added, so the size of the result is still the number of such
    // events.
    QList<QJsonObject> found;
    for (const QJsonObject& record : records) {
        if (record.value("target").toString() == target)
            found.append(record.value("arguments").toArray().first().toObject());
    }
    return found;
}

} // namespace

// Channel messages of the local service through its real routes and hub: pages, the window around
// a message, sending, editing with history, deleting, slash commands, sending limits and the live
// events that follow.
class TestDevServiceMessages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failure in initTestCase keeps the test functions from running at all, so they may take
        // the state built here for granted.
        QVERIFY(m_service.start());
        for (const char* name :
             {"owner", "author", "other", "manager", "silent", "blind", "hidden", "outsider"})
            m_accounts.insert(name, signUp());
        // "owner" is left out because it is passed as ownerId below, and "outsider" because it
        // must belong to no part of this server.
        QStringList memberIds;
        for (const char* name : {"author", "other", "manager", "silent", "blind", "hidden"})
            memberIds << account(name).id;
        const auto server = httpJson("POST", m_service.url("/__test/servers"),
                                     {{"ownerId", account("owner").id},
                                      {"memberIds", QJsonArray::fromStringList(memberIds)},
                                      {"textChannels", 3}});
        QCOMPARE(server.status, 200);
        m_serverId = server.json().value("serverId").toString();
        // The three channels have separate jobs. The first is only read after setup, the second
        // carries the permission overrides and most of the sending, and the third takes the bot
        // commands and the read markers.
        const QStringList channels = toStrings(server.json().value("channelIds").toArray());
        m_pagedChannel = channels[0];
        m_channel = channels[1];
        m_otherChannel = channels[2];

        // The role grants ManageMessages alone, so what "manager" may do beyond another member
        // comes from that one permission.
        const QString managers = httpJson("POST", m_service.url("/__test/roles"),
                                          {{"serverId", m_serverId},
                                           {"name", "Moderatör"},
                                           {"permissions", QJsonArray{"ManageMessages"}}})
                                     .json()
                                     .value("roleId")
                                     .toString();
        QCOMPARE(httpJson("PUT", m_service.url("/__test/member-roles"),
                          {{"serverId", m_serverId},
                           {"userId", account("manager").id},
                           {"roleIds", QJsonArray{managers}}})
                     .status,
                 204);
        // Each of the three members loses exactly one permission, and in m_channel only. A refusal
        // met by one of them there can therefore be traced to that permission.
        for (const auto& [who, deny] :
             {std::pair{"silent", "SendMessages"}, std::pair{"blind", "ReadMessageHistory"},
              std::pair{"hidden", "ViewChannel"}}) {
            const auto rule = httpJson("POST", m_service.url("/__test/overrides"),
                                       {{"serverId", m_serverId},
                                        {"channelId", m_channel},
                                        {"targetType", "Member"},
                                        {"targetUserId", account(who).id},
                                        {"deny", QJsonArray{deny}}});
            QVERIFY2(rule.status == 200, rule.body.constData());
        }

        // 120 older messages and one sent now: 121 in the paged channel, oldest first.
        const auto history =
            httpJson("POST", m_service.url("/__test/messages"),
                     {{"channelId", m_pagedChannel}, {"authorId", account("other").id}, {"count", 120}});
        QCOMPARE(history.status, 200);
        // The position in m_pagedIds is the age rank the paging and context rows count in: 0 is
        // the oldest message and 119 the newest of the seeded ones.
        m_pagedIds = toStrings(history.json().value("ids").toArray());
        // Sent through the real route, so the list ends in a message made the ordinary way. The
        // spaces around the text also show that content is trimmed before it is stored.
        const auto sent = send(account("author"), m_pagedChannel, {{"content", "  en yeni  "}});
        QCOMPARE(sent.status, 200);
        QCOMPARE(sent.json().value("content").toString(), QStringLiteral("en yeni"));
        // Becomes index 120. Nothing may be posted to the paged channel after this, or the
        // expected indexes and the hasNewer checks would no longer hold.
        m_pagedIds << sent.json().value("id").toString();
    }

    // Each test starts on a running clock past every sending window of the one before.
    void cleanup()
    {
        // Runs after each data row too, not just after each test function. The rows of
        // permissionDenials, for example, each send one message as "author"; without the ten
        // seconds added here, more than the burst window of five, the later ones could be refused
        // for sending too fast.
        http("DELETE", m_service.url("/__test/clock"));
        advance(10);
    }

    // Pages run towards older messages, oldest first within a page; `after` reads newer ones.
    void paging_data()
    {
        // An empty cursor leaves the parameter out of the query, and cursorIndex is then unused,
        // hence the -1 in those rows.
        QTest::addColumn<QString>("cursor"); // "", "before" or "after"
        QTest::addColumn<int>("cursorIndex");
        QTest::addColumn<int>("limit"); // 0: the default
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("hasMore");

        // The first three rows walk the whole channel with the default limit of 50. With 121
        // messages the newest page starts at 121 - 50 = 71, the next at 71 - 50 = 21, and the last
        // holds the remaining indexes 0 to 20, which is 21 messages and no more behind them.
        QTest::newRow("newest page") << "" << -1 << 0 << 71 << 50 << true;
        QTest::newRow("before the newest page") << "before" << 71 << 0 << 21 << 50 << true;
        QTest::newRow("last page") << "before" << 21 << 0 << 0 << 21 << false;
        // Nothing is older than index 0. The answer is still a 200 with an empty page, not an
        // error.
        QTest::newRow("before the oldest") << "before" << 0 << 0 << 0 << 0 << false;
        QTest::newRow("small limit") << "" << -1 << 3 << 118 << 3 << true;
        // The cursor itself is not part of the page: after index 9 with a limit of 5 come indexes
        // 10 to 14.
        QTest::newRow("after a message") << "after" << 9 << 5 << 10 << 5 << true;
        // Only 116 to 120 are left, fewer than the limit. hasMore is true all the same, because it
        // speaks of older messages even when reading towards newer ones; whether newer ones remain
        // is told by hasNewer.
        QTest::newRow("after, to the end") << "after" << 115 << 50 << 116 << 5 << true;
    }

    void paging()
    {
        QFETCH(QString, cursor);
        QFETCH(int, cursorIndex);
        QFETCH(int, limit);
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(bool, hasMore);
        // Each part is added with a leading "&", and mid(1) below drops the first one. With
        // neither cursor nor limit the query stays empty and the path simply ends in "?".
        QString query;
        if (!cursor.isEmpty())
            query += "&" + cursor + "=" + m_pagedIds[cursorIndex];
        if (limit > 0)
            query += "&limit=" + QString::number(limit);
        const auto page = get("/channels/" + m_pagedChannel + "/messages?" + query.mid(1), account("author"));
        QCOMPARE(page.status, 200);
        const QJsonObject body = page.json();
        // The expected page is a slice of the known ids, so a wrong order, a gap or a repeated
        // message fails as surely as a wrong size.
        QCOMPARE(idsOf(body.value("messages").toArray()), m_pagedIds.mid(first, count));
        QCOMPARE(body.value("hasMore").toBool(), hasMore);
        // oldestId is what a client passes as the next "before", so an empty page has to answer
        // null. m_pagedIds[first] is only read when the page has messages.
        QCOMPARE(body.value("oldestId"),
                 count > 0 ? QJsonValue(m_pagedIds[first]) : QJsonValue(QJsonValue::Null));
        // True while the page stops short of index 120. For the two rows this gives 10 + 5 = 15 <
        // 121, so newer ones remain, and 116 + 5 = 121, so none do.
        if (cursor == QLatin1String("after"))
            QCOMPARE(body.value("hasNewer").toBool(), first + count < m_pagedIds.size());
    }

    void pagingRefusesBadQueries_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // 0 and 101 are the first values outside the accepted range on either side; a limit of 1
        // and one of 100 are both used successfully by other tests.
        QTest::newRow("limit zero") << "limit=0" << 400 << "messages.request_invalid";
        QTest::newRow("limit too large") << "limit=101" << 400 << "messages.request_invalid";
        QTest::newRow("limit not a number") << "limit=x" << 400 << "messages.request_invalid";
        // Giving both cursors is an invalid request in itself, so the answer is 400 and not the
        // 404 of a cursor that can't be found.
        QTest::newRow("both cursors") << "before=a&after=b" << 400 << "messages.request_invalid";
        // A fresh UUID is well formed but belongs to no message, which keeps this row about an
        // unknown id rather than a malformed one.
        QTest::newRow("unknown cursor") << "before=" + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                        << 404 << "messages.message_not_found";
    }

    void pagingRefusesBadQueries()
    {
        // The query is used as written, and the request comes from a member who may read this
        // channel, so the refusal can only be about the query.
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QString, code);
        verifyRefusal(get("/channels/" + m_pagedChannel + "/messages?" + query, account("author")), status,
                      code);
    }

    // The window around a message: up to `before` older ones, the message, up to `after` newer.
    void context_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("hasOlder");
        // The default window is 25 on each side: target 60 starts at 60 - 25 = 35 and holds 25 + 1
        // + 25 = 51 messages.
        QTest::newRow("middle, default window") << 60 << "" << 35 << 51 << true;
        // Only three older messages exist, so the window is cut at the start and not filled up
        // with newer ones: 3 + 1 + 25 = 29.
        QTest::newRow("near the start") << 3 << "" << 0 << 29 << false;
        // The same at the other end: 120 - 25 = 95, then 25 older ones and the target make 26.
        QTest::newRow("the newest") << 120 << "" << 95 << 26 << true;
        // An "after" of 0 is a valid choice, not a missing value: only indexes 48, 49 and 50 come
        // back.
        QTest::newRow("asymmetric") << 50 << "before=2&after=0" << 48 << 3 << true;
        // The older half is completely full, yet nothing lies before it. hasOlder must therefore
        // come from looking past the window, not from the window having been filled.
        QTest::newRow("exactly reaching the start") << 25 << "before=25&after=1" << 0 << 27 << false;
    }

    void context()
    {
        QFETCH(int, target);
        QFETCH(QString, query);
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(bool, hasOlder);
        // An empty query leaves a bare "?" at the end of the path, which has to behave like no
        // query and give the default window.
        const auto page =
            get("/channels/" + m_pagedChannel + "/messages/" + m_pagedIds[target] + "/context?" + query,
                account("other"));
        QCOMPARE(page.status, 200);
        const QJsonObject body = page.json();
        QCOMPARE(idsOf(body.value("messages").toArray()), m_pagedIds.mid(first, count));
        QCOMPARE(body.value("hasOlder").toBool(), hasOlder);
        // The answer names the message it was asked for, so a client can find the target in a
        // window that was cut at either end.
        QCOMPARE(body.value("messageId").toString(), m_pagedIds[target]);
    }

    void contextOfAMessageElsewhereIsNotFound()
    {
        // The message exists and "author" may read both channels, so the 404 comes from the
        // mismatch between the channel in the path and the message's own channel.
        verifyRefusal(
            get("/channels/" + m_channel + "/messages/" + m_pagedIds[5] + "/context", account("author")), 404,
            "messages.message_not_found");
    }

    // Sending answers the stored record, replies carry their target, and link previews keep only
    // their fields with web addresses.
    void sentRecord()
    {
        // The text holds a mention token so that the replyTo check below also shows the token
        // being carried over unchanged into the reply.
        const auto target =
            send(account("other"), m_channel, {{"content", "Soru <@" + account("author").id + ">"}});
        QCOMPARE(target.status, 200);
        // The preview mixes the cases to be told apart: a web address with a non-ASCII letter and
        // brackets, a title to trim, an image address with another scheme, an unknown field, and
        // two known fields left out.
        const auto sent = send(account("author"), m_channel,
                               {{"content", "Cevap https://nivola.test/ğ_(b)"},
                                {"replyToMessageId", target.json().value("id")},
                                {"attachments", QJsonArray{}},
                                {"linkPreview", QJsonObject{{"url", "https://nivola.test/ğ_(b)"},
                                                            {"title", " Başlık "},
                                                            {"imageUrl", "javascript:alert(1)"},
                                                            {"extra", "x"}}}});
        QCOMPARE(sent.status, 200);
        const QJsonObject record = sent.json();
        // fromString gives a null UUID for text it can't parse, so this checks the form of the id
        // as well as its presence.
        QVERIFY(!QUuid::fromString(record.value("id").toString()).isNull());
        QCOMPARE(record.value("channelId").toString(), m_channel);
        QCOMPARE(record.value("authorId").toString(), account("author").id);
        QVERIFY(!record.value("authorUsername").toString().isEmpty());
        QVERIFY(!record.value("authorDisplayName").toString().isEmpty());
        QVERIFY(QDateTime::fromString(record.value("createdAt").toString(), Qt::ISODateWithMs).isValid());
        // A message that was never edited has editedAt present and null. A missing key would be
        // undefined, which is not equal to null, and would fail here.
        QCOMPARE(record.value("editedAt"), QJsonValue(QJsonValue::Null));
        QCOMPARE(record.value("isDeleted").toBool(), false);
        QCOMPARE(record.value("attachments").toArray(), QJsonArray{});
        QCOMPARE(record.value("reactions").toArray(), QJsonArray{});
        // The reply carries a short copy of its target, so a client can show it without fetching
        // the target message.
        const QJsonObject replyTo = record.value("replyTo").toObject();
        QCOMPARE(replyTo.value("authorId").toString(), account("other").id);
        QCOMPARE(replyTo.value("content").toString(), target.json().value("content").toString());
        QCOMPARE(replyTo.value("isDeleted").toBool(), false);
        // The image address is replaced by null without refusing the message, the unknown field is
        // gone, and the absent fields appear as null, so the object has the same five keys
        // whatever was sent. The extra parentheses keep the commas inside the braces from
        // splitting the macro's arguments.
        QCOMPARE(record.value("linkPreview").toObject(), (QJsonObject{{"url", "https://nivola.test/ğ_(b)"},
                                                                      {"title", "Başlık"},
                                                                      {"description", QJsonValue::Null},
                                                                      {"siteName", QJsonValue::Null},
                                                                      {"imageUrl", QJsonValue::Null}}));

        // The newest page holds the same record.
        const QJsonArray newest = get("/channels/" + m_channel + "/messages?limit=1", account("other"))
                                      .json()
                                      .value("messages")
                                      .toArray();
        // Compares the whole record, read by someone other than its author: what sending answers
        // and what a page lists must not differ in any field.
        QCOMPARE(newest, QJsonArray{record});
    }

    // Texts at the edges that are stored as sent (trimmed at both ends only).
    void acceptedTexts_data()
    {
        QTest::addColumn<QString>("content");
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The longest text allowed. sendRefusals has the matching rows with one character more.
        QTest::newRow("4000 characters") << QString(4000, QLatin1Char('a'));
        // This emoji takes two UTF-16 units, so the string is 8000 units long in Qt. It is
        // accepted because the limit counts characters, not units; a check on QString::size()
        // would wrongly refuse it.
        QTest::newRow("4000 emoji") << QString::fromUtf8("😀").repeated(4000);
        QTest::newRow("only mention tokens") << "<@" + id + "><@&" + id + ">";
        // Tokens that name nobody, or aren't well formed, are ordinary text and no reason to
        // refuse the message.
        QTest::newRow("unknown and malformed tokens") << "<@123> <@&" + id + "x> <@everyone>";
        // Invisible and direction-changing characters pass and must come back unchanged, unlike
        // the control character that sendRefusals expects to be turned away.
        QTest::newRow("zero-width and right-to-left")
            << QStringLiteral("a\u200Bb \u202Eters\u202C \u05E9\u05DC\u05D5\u05DD \u200F!");
        // Nothing is escaped or stripped on the way in, so whoever displays the text has to treat
        // it as plain text.
        QTest::newRow("markup stays text") << "<b>kalın</b> <script>alert(1)</script> [a](javascript:x)";
        // Tabs and line breaks inside the text are allowed, and "\r\n" is not turned into "\n".
        QTest::newRow("line breaks and tabs inside") << "bir\n\tiki\r\nüç";
    }

    void acceptedTexts()
    {
        QFETCH(QString, content);
        // The padding adds three characters, so the row of 4000 letters arrives as 4003. It is
        // accepted because the length is measured after trimming.
        const auto sent = send(newMember(), m_channel, {{"content", "  " + content + "\n"}});
        QVERIFY2(sent.status == 200, sent.body.constData());
        QCOMPARE(sent.json().value("content").toString(), content);
        // Read back by another member, to show that the stored text and not just the answer to the
        // sender is the expected one.
        QCOMPARE(get("/channels/" + m_channel + "/messages?limit=1", account("other"))
                     .json()
                     .value("messages")[0]["content"]
                     .toString(),
                 content);
    }

    // Every refusal of a message text or body, and of a sender who may not post now.
    void sendRefusals_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("setup"); // "", "textMuted", "timedOut", "burst", "slowmode"
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("retryAfter"); // -1: none expected

        // A text that is fine in itself, for the rows where the sender's state or pace is the
        // reason for the refusal.
        const QJsonObject hello{{"content", "merhaba"}};
        QTest::newRow("blank") << QJsonObject{{"content", " \n\t "}} << "" << 400
                               << "messages.content_required" << -1;
        // A missing text is treated like a blank one, while a text of the wrong type, further
        // down, makes the whole request invalid.
        QTest::newRow("no content") << QJsonObject{{"attachments", QJsonArray{}}} << "" << 400
                                    << "messages.content_required" << -1;
        QTest::newRow("too long") << QJsonObject{{"content", QString(4001, QLatin1Char('a'))}} << "" << 400
                                  << "messages.content_invalid" << -1;
        // The counterpart of the 4000 emoji in acceptedTexts: one more character, 8002 UTF-16
        // units in all, is over the limit.
        QTest::newRow("too long in emoji") << QJsonObject{{"content", QString::fromUtf8("😀").repeated(4001)}}
                                           << "" << 400 << "messages.content_invalid" << -1;
        QTest::newRow("control character") << QJsonObject{{"content", QStringLiteral("zil\u0007")}} << ""
                                           << 400 << "messages.content_invalid" << -1;
        QTest::newRow("content not text")
            << QJsonObject{{"content", 5}} << "" << 400 << "messages.request_invalid" << -1;
        // Answers 400 and not 404: the channel in the path is found, and it is the body that names
        // something that doesn't exist.
        QTest::newRow("unknown reply target")
            << QJsonObject{{"content", "x"},
                           {"replyToMessageId", QUuid::createUuid().toString(QUuid::WithoutBraces)}}
            << "" << 400 << "messages.reply_target_not_found" << -1;
        // The preview's own address is required to be a web address, so a bad one refuses the
        // message. A bad image address is only dropped, as sentRecord shows.
        QTest::newRow("preview without a web url")
            << QJsonObject{{"content", "x"}, {"linkPreview", QJsonObject{{"url", "file:///etc/passwd"}}}}
            << "" << 400 << "messages.request_invalid" << -1;
        QTest::newRow("text muted") << hello << "textMuted" << 403 << "messages.send_blocked" << -1;
        QTest::newRow("timed out") << hello << "timedOut" << 403 << "messages.send_blocked" << -1;
        // With the clock frozen the five earlier messages have an age of zero, so the full window
        // of five seconds is still to wait.
        QTest::newRow("sixth message in five seconds")
            << hello << "burst" << 429 << "messages.rate_limited" << 5;
        QTest::newRow("second message in slowmode")
            << hello << "slowmode" << 429 << "messages.slowmode_rate_limited" << 30;
    }

    void sendRefusals()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, setup);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(int, retryAfter);

        // A sender and a channel of their own, so no row's history bears on another.
        const Account sender = signUp();
        // Besides answering the channel, this sets m_freshServer and m_freshOtherChannel, which
        // the setups below use. It has to come first.
        const QString channel = freshChannel(sender);
        // The clock is frozen before the setup sends anything. On a running clock a second could
        // pass between the messages, and the exact waits of 5 and 30 would come out lower now and
        // then.
        const QDateTime now =
            QDateTime::fromString(http("POST", m_service.url("/__test/clock"), R"({"freeze": true})")
                                      .json()
                                      .value("now")
                                      .toString(),
                                  Qt::ISODateWithMs);
        QVERIFY(now.isValid());
        if (setup == QLatin1String("textMuted") || setup == QLatin1String("timedOut")) {
            // Counted from the service's own time, which advance() may have moved away from the
            // machine's. Ten minutes is far enough to be still in force when the message is sent.
            const QString until = now.addSecs(600).toString(Qt::ISODateWithMs);
            // Both states go through one route; the setup picks the field and its value, a plain
            // flag for the mute and an end time for the timeout.
            QCOMPARE(httpJson("PUT", m_service.url("/__test/member-state"),
                              {{"serverId", m_freshServer},
                               {"userId", sender.id},
                               {setup == QLatin1String("textMuted") ? "isTextMuted" : "timedOutUntil",
                                setup == QLatin1String("textMuted") ? QJsonValue(true) : QJsonValue(until)}})
                         .status,
                     204);
        } else if (setup == QLatin1String("burst")) {
            // Rounds 0, 2 and 4 go to the other channel and rounds 1 and 3 to this one. Only two
            // messages are in the channel when the sixth is refused there, so the limit has to
            // count a sender's messages across channels.
            for (int i = 0; i < 5; ++i)
                QCOMPARE(send(sender, i % 2 ? channel : m_freshOtherChannel, {{"content", "hızlı"}}).status,
                         200);
        } else if (setup == QLatin1String("slowmode")) {
            // Set through the real route with the owner's token, as a client would do it. The one
            // message sent after it starts the 30 seconds that the row expects to wait.
            QCOMPARE(httpJson("PATCH", m_service.api("/servers/" + m_freshServer + "/channels/" + channel),
                              {{"slowmodeSeconds", 30}}, bearer(account("owner").token))
                         .status,
                     200);
            QCOMPARE(send(sender, channel, {{"content", "ilk"}}).status, 200);
        }

        const auto refused = send(sender, channel, body);
        verifyRefusal(refused, status, code);
        const QJsonObject metadata = refused.json().value("metadata").toObject();
        // The wait is given twice, in the body and in the standard Retry-After header, and the two
        // must agree. Other refusals must not carry it, or a client might retry something that
        // waiting can't mend.
        if (retryAfter >= 0) {
            QCOMPARE(metadata.value("retryAfterSeconds"), QJsonValue(retryAfter));
            QVERIFY(refused.headers.contains({"Retry-After", QByteArray::number(retryAfter)}));
        } else {
            QVERIFY(!metadata.contains("retryAfterSeconds"));
        }
        // The same code also covers the forbidden control character, so the length tells the rows
        // apart: "zil" with its control character is 4 units, the long rows are 4001 and 8002.
        // Only those have to name the limit.
        if (code == QLatin1String("messages.content_invalid") &&
            body.value("content").toString().size() > 4000)
            QCOMPARE(metadata.value("maxLength"), QJsonValue(4000));
        // Nothing refused was stored.
        const QJsonArray stored =
            get("/channels/" + channel + "/messages", account("owner")).json().value("messages").toArray();
        // The setups send texts other than "merhaba", so a refused text found here could only be
        // the refused message itself. Where the body has no usable text, the check is that no
        // message with an empty text was stored.
        for (const QJsonValue& message : stored)
            QVERIFY(message["content"].toString() != body.value("content").toString());
    }

    // What the limits answer runs down with the clock and then lets the message through; message
    // managers are not held by slowmode.
    void limitsRunOut()
    {
        const Account sender = signUp();
        const QString channel = freshChannel(sender);
        // Time now moves only through advance(), which is what allows exact seconds below.
        http("POST", m_service.url("/__test/clock"), R"({"freeze": true})");
        // Five messages at second 0 fill the window, which therefore ends at second 5.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(send(sender, channel, {{"content", "x"}}).status, 200);
        advance(2);
        // At second 2 there are 5 - 2 = 3 left. Had the message gone through, the record would
        // have no such metadata, toInt() would give 0 and the comparison would fail.
        QCOMPARE(
            send(sender, channel, {{"content", "y"}}).json().value("metadata")["retryAfterSeconds"].toInt(),
            3);
        // Second 5 exactly: the limit ends at the full wait it announced, not one second later.
        advance(3);
        QCOMPARE(send(sender, channel, {{"content", "y"}}).status, 200);

        QCOMPARE(httpJson("PATCH", m_service.api("/servers/" + m_freshServer + "/channels/" + channel),
                          {{"slowmodeSeconds", 10}}, bearer(account("owner").token))
                     .status,
                 200);
        // Leaves both the burst window and the new slowmode of ten seconds well behind, so "a"
        // starts from a clear state.
        advance(60);
        QCOMPARE(send(sender, channel, {{"content", "a"}}).status, 200);
        advance(4);
        // Four of the ten seconds have passed, so 10 - 4 = 6 remain.
        QCOMPARE(
            send(sender, channel, {{"content", "b"}}).json().value("metadata")["retryAfterSeconds"].toInt(),
            6);
        // Ten seconds after "a" and six after the refused "b". That "c" goes through shows that a
        // refused attempt doesn't start the slowmode wait again.
        advance(6);
        QCOMPARE(send(sender, channel, {{"content", "c"}}).status, 200);
        // The server's owner may manage messages and is not held.
        QCOMPARE(send(account("owner"), channel, {{"content", "1"}}).status, 200);
        // The clock hasn't moved since the owner's first message, so an ordinary member would have
        // the full ten seconds to wait here.
        QCOMPARE(send(account("owner"), channel, {{"content", "2"}}).status, 200);
    }

    // Only the author edits; each change keeps the text before it, newest first.
    void editAndHistory()
    {
        const QString id =
            send(account("author"), m_channel, {{"content", "bir"}}).json().value("id").toString();
        const QString path = "/channels/" + m_channel + "/messages/" + id;
        // An edit answers the whole updated record and trims the text just as sending does.
        const auto first =
            httpJson("PATCH", m_service.api(path), {{"content", " iki "}}, bearer(account("author").token));
        QCOMPARE(first.status, 200);
        QCOMPARE(first.json().value("content").toString(), QStringLiteral("iki"));
        QVERIFY(first.json().value("editedAt").isString());
        QCOMPARE(httpJson("PATCH", m_service.api(path), {{"content", "üç"}}, bearer(account("author").token))
                     .status,
                 200);
        // The same text again changes nothing and keeps no revision.
        QCOMPARE(httpJson("PATCH", m_service.api(path), {{"content", "üç"}}, bearer(account("author").token))
                     .status,
                 200);

        // Read by another member: seeing the history isn't reserved for the author, though editing
        // is.
        const auto revisions = get(path + "/revisions", account("other"));
        QCOMPARE(revisions.status, 200);
        QStringList contents;
        // The route answers a bare array, so it is read through document() and not json(), which
        // gives an object.
        for (const QJsonValue& revision : revisions.document().array()) {
            contents << revision["content"].toString();
            QVERIFY(revision["id"].isString());
            QVERIFY(QDateTime::fromString(revision["capturedAt"].toString(), Qt::ISODateWithMs).isValid());
        }
        // "bir" to "iki" kept "bir", and "iki" to "üç" kept "iki". The current text is not in the
        // list, and the repeated "üç" added nothing.
        QCOMPARE(contents, (QStringList{"iki", "bir"}));

        // Managing messages, through the role or through owning the server, allows deleting
        // someone else's message but not changing its words.
        for (const char* who : {"other", "manager", "owner"})
            verifyRefusal(
                httpJson("PATCH", m_service.api(path), {{"content", "başkası"}}, bearer(account(who).token)),
                403, "messages.operation_forbidden");
        verifyRefusal(
            httpJson("PATCH", m_service.api(path), {{"content", "  "}}, bearer(account("author").token)), 400,
            "messages.content_required");
        // A well-formed id of no message answers 404 instead of an empty history, so a client can
        // tell it from a message that was never edited.
        verifyRefusal(get("/channels/" + m_channel + "/messages/" +
                              QUuid::createUuid().toString(QUuid::WithoutBraces) + "/revisions",
                          account("author")),
                      404, "messages.message_not_found");
        // After the refused edits the message still has its last accepted text.
        QCOMPARE(get("/channels/" + m_channel + "/messages?limit=1", account("author"))
                     .json()
                     .value("messages")
                     .toArray()
                     .first()["content"]
                     .toString(),
                 QStringLiteral("üç"));
    }

    // The author and message managers delete; what is deleted leaves pages and history, and
    // replies show it as deleted.
    void deleting_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("status");
        QTest::newRow("author") << "author" << 204;
        QTest::newRow("message manager") << "manager" << 204;
        QTest::newRow("server owner") << "owner" << 204;
        QTest::newRow("another member") << "other" << 403;
        // 404 where another member gets 403: someone who can't see the channel isn't told that the
        // message exists.
        QTest::newRow("member who cannot see the channel") << "hidden" << 404;
    }

    void deleting()
    {
        QFETCH(QString, who);
        QFETCH(int, status);
        // Every row makes its own message, because the successful ones use it up.
        const QString id =
            send(account("author"), m_channel, {{"content", "silinecek"}}).json().value("id").toString();
        const QString path = "/channels/" + m_channel + "/messages/" + id;
        // Gives the message a revision, so the 404 for its history further down follows from the
        // deletion and not from there being no history.
        QCOMPARE(httpJson("PATCH", m_service.api(path), {{"content", "silinecek!"}},
                          bearer(account("author").token))
                     .status,
                 200);
        // Made before the deletion, because a reply to a deleted message is refused, as the end of
        // this test shows.
        const QString reply =
            send(account("other"), m_channel, {{"content", "yanıt"}, {"replyToMessageId", id}})
                .json()
                .value("id")
                .toString();

        const auto deleted = http("DELETE", m_service.api(path), {}, bearer(account(who).token));
        QCOMPARE(deleted.status, status);
        // The message and its reply are the two newest in the channel, so a page of five is sure
        // to show whichever is still there.
        const QJsonArray page = get("/channels/" + m_channel + "/messages?limit=5", account("author"))
                                    .json()
                                    .value("messages")
                                    .toArray();
        // A refused deletion must leave the message in place. The checks after this block hold
        // only for a deleted one.
        if (status != 204) {
            QVERIFY(idsOf(page).contains(id));
            return;
        }
        QVERIFY(!idsOf(page).contains(id));
        QCOMPARE(page.last()["id"].toString(), reply);
        // The reply keeps its replyTo object, so it can still be shown as a reply, but the deleted
        // text is no longer in it.
        QCOMPARE(page.last()["replyTo"]["isDeleted"].toBool(), true);
        QCOMPARE(page.last()["replyTo"]["content"].toString(), QString());
        // From here on the deleted message has to look like one that never existed, on each route
        // that takes its id, including a second deletion.
        verifyRefusal(get(path + "/revisions", account("author")), 404, "messages.message_not_found");
        verifyRefusal(get(path + "/context", account("author")), 404, "messages.message_not_found");
        verifyRefusal(http("DELETE", m_service.api(path), {}, bearer(account("author").token)), 404,
                      "messages.message_not_found");
        verifyRefusal(send(account("other"), m_channel, {{"content", "geç yanıt"}, {"replyToMessageId", id}}),
                      400, "messages.reply_target_not_found");
    }

    // Who may do what: a missing permission is refused with its code and no data.
    void permissionDenials_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path"); // below the channel
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // The two codes mark two situations. Someone who sees the channel but lacks a permission
        // gets 403, while someone who can't see it gets 404, the same for a member and an
        // outsider, so the answer doesn't give away that the channel exists.
        const QString forbidden = QStringLiteral("messages.operation_forbidden");
        const QString notFound = QStringLiteral("channels.channel_not_found");
        QTest::newRow("send without SendMessages")
            << "silent" << QByteArray("POST") << "/messages" << 403 << forbidden;
        QTest::newRow("command without SendMessages")
            << "silent" << QByteArray("POST") << "/interactions/commands" << 403 << forbidden;
        QTest::newRow("list without ReadMessageHistory")
            << "blind" << QByteArray("GET") << "/messages" << 403 << forbidden;
        QTest::newRow("context without ReadMessageHistory")
            << "blind" << QByteArray("GET") << "/messages/{message}/context" << 403 << forbidden;
        QTest::newRow("history without ReadMessageHistory")
            << "blind" << QByteArray("GET") << "/messages/{message}/revisions" << 403 << forbidden;
        QTest::newRow("list in a hidden channel")
            << "hidden" << QByteArray("GET") << "/messages" << 404 << notFound;
        QTest::newRow("send in a hidden channel")
            << "hidden" << QByteArray("POST") << "/messages" << 404 << notFound;
        QTest::newRow("list as an outsider")
            << "outsider" << QByteArray("GET") << "/messages" << 404 << notFound;
        QTest::newRow("send as an outsider")
            << "outsider" << QByteArray("POST") << "/messages" << 404 << notFound;
        QTest::newRow("edit as an outsider")
            << "outsider" << QByteArray("PATCH") << "/messages/{message}" << 404 << notFound;
        QTest::newRow("delete as an outsider")
            << "outsider" << QByteArray("DELETE") << "/messages/{message}" << 404 << notFound;
    }

    void permissionDenials()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, code);
        // A real message that the author can see, so the routes with an id have something to find
        // and the refusal can't be blamed on a missing message.
        const QString message =
            send(account("author"), m_channel, {{"content", "görünür"}}).json().value("id").toString();
        // One body serves each row, whatever the route reads from it. Its commandId belongs to no
        // command, so the 403 for "silent" shows that the permission is checked before the command
        // is looked up.
        const QJsonObject body{{"content", "deneme"}, {"commandId", "x"}, {"rawInput", "/x"}};
        // Works on a copy of the path, since replace() changes the string it is called on.
        verifyRefusal(
            httpJson(method,
                     m_service.api("/channels/" + m_channel + QString(path).replace("{message}", message)),
                     body, bearer(account(who).token)),
            status, code);
    }

    // Running a bot's command: the bot answers in the channel; each refusal has its code.
    void commands_data()
    {
        QTest::addColumn<QString>(
            "command"); // which registered command's id is sent: "", "zar", "yankı", "unknown"
        QTest::addColumn<QString>("rawInput");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("answer"); // pattern of the bot's message

        // Adds nothing to the body; the last two rows use this column to send fields that a
        // command can't take.
        const QJsonObject none;
        // The first number is how many dice, the second how many sides, and blanks around the
        // input are ignored. "/zar 2 6" is answered as 2d6 with two values and a sum in brackets,
        // of which the pattern checks only that it is a number.
        QTest::newRow("dice") << "zar"
                              << "  /zar 2 6 " << none << 204 << ""
                              << "^🎲 <@{user}> 2d6: [1-6], [1-6] \\(\\d+\\)$";
        // The name matches regardless of case, and both options fall back to their defaults: one
        // die with six sides.
        QTest::newRow("dice, upper-case name") << "zar"
                                               << "/ZAR" << none << 204 << ""
                                               << "^🎲 <@{user}> 1d6: [1-6] \\([1-6]\\)$";
        // The text after the name is passed on as typed, with its three inner spaces, and not
        // split and joined again.
        QTest::newRow("echo") << "yankı"
                              << "/yankı merhaba   dünya" << none << 204 << ""
                              << "^merhaba   dünya$";
        QTest::newRow("too many dice") << "zar"
                                       << "/zar 11" << none << 400 << "messages.command_validation_failed"
                                       << "";
        QTest::newRow("dice that are not numbers")
            << "zar"
            << "/zar iki" << none << 400 << "messages.command_validation_failed"
            << "";
        QTest::newRow("required option missing")
            << "yankı"
            << "/yankı" << none << 400 << "messages.command_validation_failed"
            << "";
        // The id chooses the command and the typed name must agree with it, so what runs is never
        // something other than what the user reads.
        QTest::newRow("typed name is another command")
            << "yankı"
            << "/zar 2" << none << 400 << "messages.command_name_mismatch"
            << "";
        QTest::newRow("no slash") << "zar"
                                  << "zar 2" << none << 400 << "messages.command_format_invalid"
                                  << "";
        QTest::newRow("slash alone") << "zar"
                                     << "/" << none << 400 << "messages.command_format_invalid"
                                     << "";
        QTest::newRow("unknown command") << "unknown"
                                         << "/zar" << none << 404 << "messages.command_target_not_found"
                                         << "";
        // Even with a single match the service doesn't choose for the user; the id must be sent.
        QTest::newRow("no choice, one match")
            << ""
            << "/zar" << none << 400 << "messages.command_selection_required"
            << "";
        // Two bots have registered this name, and that is told apart from the single match above
        // by its own code.
        QTest::newRow("no choice, two bots") << ""
                                             << "/çift" << none << 400 << "messages.slash_command_ambiguous"
                                             << "";
        // The refusal is about replying at all, not about the target being unknown, so it has the
        // same code as the attachments in the next row.
        QTest::newRow("with a reply")
            << "zar"
            << "/zar" << QJsonObject{{"replyToMessageId", QUuid::createUuid().toString(QUuid::WithoutBraces)}}
            << 400 << "messages.slash_command_attachment_unsupported"
            << "";
        QTest::newRow("with attachments")
            << "zar"
            << "/zar" << QJsonObject{{"attachments", QJsonArray{QJsonObject{{"objectKey", "k"}}}}} << 400
            << "messages.slash_command_attachment_unsupported"
            << "";
    }

    void commands()
    {
        QFETCH(QString, command);
        QFETCH(QString, rawInput);
        QFETCH(QJsonObject, extra);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, answer);
        // Done in every row, so a single row can also be run by itself; only the first call
        // registers anything.
        registerCommands();

        QJsonObject body = extra;
        body.insert("rawInput", rawInput);
        // The empty command sends no commandId at all, which is not the same as sending an id that
        // nobody has.
        if (command == QLatin1String("unknown"))
            body.insert("commandId", QUuid::createUuid().toString(QUuid::WithoutBraces));
        else if (!command.isEmpty())
            body.insert("commandId", m_commands.value(command));
        const Account user = account("author");
        const auto ran =
            httpJson("POST", m_service.api("/channels/" + m_otherChannel + "/interactions/commands"), body,
                     bearer(user.token));
        // The bot's message is already there when the command's request returns, so it can be read
        // without waiting.
        const QJsonObject newest = get("/channels/" + m_otherChannel + "/messages?limit=1", user)
                                       .json()
                                       .value("messages")[0]
                                       .toObject();
        if (status != 204) {
            verifyRefusal(ran, status, code);
            // The newest message must still be the last accepted answer, or none if there has been
            // no answer yet. This holds only while nothing else posts to m_otherChannel before
            // these rows, so tests that do so have to be declared further down.
            QVERIFY(newest.value("id").toString() == m_lastCommandAnswer);
            return;
        }
        QCOMPARE(ran.status, 204);
        // The answer is written by the bot that owns the command, not by the user who ran it.
        QCOMPARE(newest.value("authorId").toString(), m_bots.value(command));
        const QRegularExpression pattern(QString(answer).replace("{user}", user.id));
        QVERIFY2(pattern.match(newest.value("content").toString()).hasMatch(),
                 qPrintable(newest.value("content").toString()));
        m_lastCommandAnswer = newest.value("id").toString();
    }

    void commandList()
    {
        registerCommands();
        const auto listed = get("/servers/" + m_serverId + "/commands", account("other"));
        QCOMPARE(listed.status, 200);
        const QJsonArray commands = listed.document().array();
        // One "zar", one "yankı" and "çift" twice, once for each bot: equal names are listed
        // separately.
        QCOMPARE(commands.size(), 4);
        QJsonObject dice;
        for (const QJsonValue& value : commands) {
            // Looked up by id, so the test doesn't depend on the order of the list.
            if (value["id"].toString() == m_commands.value("zar"))
                dice = value.toObject();
        }
        QCOMPARE(dice.value("name").toString(), QStringLiteral("zar"));
        QCOMPARE(dice.value("botDisplayName").toString(), QStringLiteral("zarbot"));
        // The options come back in the order they were registered, which is the order their values
        // are typed in.
        QCOMPARE(dice.value("options").toArray(),
                 (QJsonArray{QJsonObject{{"name", "adet"}, {"required", false}},
                             QJsonObject{{"name", "yüz"}, {"required", false}}}));
        // The route belongs to a server, so the code speaks of the server and not of a channel.
        verifyRefusal(get("/servers/" + m_serverId + "/commands", account("outsider")), 404,
                      "moderation.server_not_found");
    }

    // A mention reaches the one mentioned only: the notification and its counts go to that user's
    // connections alone, never to the author, another member or someone who cannot view the
    // channel. Marking it read works for its owner only. Broadcasts need the right to manage
    // messages.
    void mentionsNotifyOnlyThoseCalled()
    {
        HubSocket author(m_service, account("author").token);
        HubSocket other(m_service, account("other").token);
        HubSocket manager(m_service, account("manager").token);
        HubSocket hidden(m_service, account("hidden").token);
        // Each one joins the server's group, "hidden" included, since it is a member. Whatever
        // separates them below is therefore not the group they listen in. call() answers an empty
        // string when the hub accepted the call.
        for (HubSocket* hub : {&author, &other, &manager, &hidden}) {
            QVERIFY(hub->start());
            QCOMPARE(hub->call("JoinServer", m_serverId), QString());
        }
        // Counts are compared with what they were before, because earlier tests may have left
        // notifications behind for the same accounts.
        const auto unreadOf = [this](const char* who) {
            return get("/notifications/unread-count", account(who)).json().value("unreadCount").toInt();
        };
        const int otherBefore = unreadOf("other");
        // A channel that isn't listed has no unread mentions, so it counts as 0.
        const auto tagsIn = [this](const QJsonArray& counts) {
            for (const QJsonValue& entry : counts) {
                if (entry["channelId"].toString() == m_channel)
                    return entry["count"].toInt();
            }
            return 0;
        };
        const int otherTagsBefore =
            tagsIn(get("/notifications/channel-tag-counts", account("other")).document().array());
        // Three calls in one text: a member who can view the channel, one who can't, and an
        // @everyone from an author who may not manage messages. Only the first may have an effect.
        const QString content =
            QStringLiteral("<@%1> ve <@%2> bakın @everyone").arg(account("other").id, account("hidden").id);
        const auto sent = send(account("author"), m_channel, {{"content", content}});
        QCOMPARE(sent.status, 200);

        const QList<QJsonObject> forOther = other.drain();
        // Exactly one, although the text names this member and also says @everyone.
        const QList<QJsonObject> created = eventsNamed(forOther, "NotificationCreated");
        QCOMPARE(created.size(), 1);
        const QJsonObject note = created.first();
        QCOMPARE(note.value("type").toString(), QStringLiteral("user_tagged"));
        QCOMPARE(note.value("channelId").toString(), m_channel);
        QCOMPARE(note.value("serverId").toString(), m_serverId);
        QCOMPARE(note.value("messageId").toString(), sent.json().value("id").toString());
        QCOMPARE(note.value("actor")["userId"].toString(), account("author").id);
        QCOMPARE(note.value("isRead"), QJsonValue(false));
        // The notification's text is meant for display, so no raw mention token may be left in it.
        QVERIFY(!note.value("body").toString().contains("<@"));
        // One event carries both the total and the counts per channel, and each must have grown by
        // exactly one.
        const QList<QJsonObject> counts = eventsNamed(forOther, "NotificationCountsUpdated");
        QCOMPARE(counts.size(), 1);
        QCOMPARE(counts.first().value("unreadCount").toInt(), otherBefore + 1);
        QCOMPARE(tagsIn(counts.first().value("channelTagCounts").toArray()), otherTagsBefore + 1);
        // The author hears only the message; so does the manager (from the server's group); the
        // member who cannot view the channel hears nothing at all.
        for (HubSocket* hub : {&author, &manager}) {
            // A single event also shows that @everyone did nothing: the manager would otherwise
            // have been notified as well.
            const QList<QJsonObject> events = hub->drain();
            QCOMPARE(events.size(), 1);
            QCOMPARE(events.first().value("target").toString(), QStringLiteral("NewMessage"));
        }
        QCOMPARE(hidden.drain(), QList<QJsonObject>{});
        // Nothing was stored for this member either, so the mention won't turn up later in a list
        // or a count.
        QCOMPARE(unreadOf("hidden"), 0);

        // Someone else's ids mark nothing; the owner's own mark does, and the counts follow.
        const QString noteId = note.value("id").toString();
        // Answers 204 although nothing was marked, so the caller learns nothing about ids that
        // belong to others.
        QCOMPARE(httpJson("POST", m_service.api("/notifications/read"),
                          {{"notificationIds", QJsonArray{noteId}}}, bearer(account("manager").token))
                     .status,
                 204);
        QCOMPARE(unreadOf("other"), otherBefore + 1);
        QCOMPARE(manager.drain(), QList<QJsonObject>{});
        // Marks by channel instead of by id, which clears whatever this user has unread in that
        // channel.
        QCOMPARE(httpJson("POST", m_service.api("/notifications/read"), {{"channelId", m_channel}},
                          bearer(account("other").token))
                     .status,
                 204);
        const QList<QJsonObject> cleared = eventsNamed(other.drain(), "NotificationCountsUpdated");
        QCOMPARE(cleared.size(), 1);
        // Compared with a fresh count and not with a fixed number, since notifications from other
        // places may remain. The count for this channel, in the next check, has to be 0.
        QCOMPARE(cleared.first().value("unreadCount").toInt(), unreadOf("other"));
        QCOMPARE(tagsIn(cleared.first().value("channelTagCounts").toArray()), 0);
        QCOMPARE(get("/notifications", account("other")).document().array().first()["isRead"],
                 QJsonValue(true));

        // "@everyone" from someone who may manage messages calls every member who can view.
        const int authorBefore = unreadOf("author");
        // Capital letters work as well, and the event's type differs from the one a mention by
        // name gives.
        QCOMPARE(send(account("manager"), m_channel, {{"content", "Toplantı! @EVERYONE"}}).status, 200);
        QCOMPARE(eventsNamed(author.drain(), "NotificationCreated").first().value("type").toString(),
                 QStringLiteral("role_tagged"));
        QCOMPARE(unreadOf("author"), authorBefore + 1);
        // A call to everyone still leaves out the member who can't view the channel.
        QCOMPARE(eventsNamed(hidden.drain(), "NotificationCreated"), QList<QJsonObject>{});
    }

    // The read marker: an acknowledgement moves it forward only and answers the channel's state;
    // a message of another channel is refused.
    void readStateMovesForwardOnly()
    {
        const auto first = send(account("author"), m_otherChannel, {{"content", "bir"}});
        // Puts the two messages clearly apart in time on the service's clock, so which one is
        // older is beyond doubt.
        advance(6);
        const auto second = send(account("author"), m_otherChannel, {{"content", "iki"}});
        QCOMPARE(second.status, 200);
        const QString firstId = first.json().value("id").toString();
        const QString secondId = second.json().value("id").toString();
        // Picks this channel's entry out of the server's list. If there is none the object is
        // empty, and its count would read as 0, which is why the author's marker is checked as
        // well.
        const auto stateOf = [this](const char* who) {
            for (const QJsonValue& state :
                 get("/servers/" + m_serverId + "/read-states", account(who)).document().array()) {
                if (state["channelId"].toString() == m_otherChannel)
                    return state.toObject();
            }
            return QJsonObject();
        };
        // Nothing read yet: both are unread from the first; the author has read its own.
        const QJsonObject before = stateOf("other");
        // At least two and not exactly two, because the bot's answers from the command tests are
        // in the same channel.
        QVERIFY(before.value("unreadCount").toInt() >= 2);
        // Sending moves the sender's own marker to the new message, without a separate
        // acknowledgement.
        QCOMPARE(stateOf("author").value("unreadCount").toInt(), 0);
        QCOMPARE(stateOf("author").value("lastReadMessageId").toString(), secondId);

        const auto put = [this](const QString& messageId) {
            return httpJson("PUT", m_service.api("/channels/" + m_otherChannel + "/read-state"),
                            {{"lastReadMessageId", messageId}}, bearer(account("other").token));
        };
        // The answer holds the new state, and with nothing unread the first unread message is
        // null.
        const auto read = put(secondId);
        QCOMPARE(read.status, 200);
        QCOMPARE(read.json().value("unreadCount").toInt(), 0);
        QCOMPARE(read.json().value("lastReadMessageId").toString(), secondId);
        QCOMPARE(read.json().value("firstUnreadMessageId"), QJsonValue(QJsonValue::Null));
        // A late acknowledgement of an older message leaves the marker where it is.
        QCOMPARE(put(firstId).json().value("lastReadMessageId").toString(), secondId);
        QCOMPARE(stateOf("other").value("lastReadMessageId").toString(), secondId);
        // The message exists and this member can read it, but it belongs to another channel, so it
        // can't serve as a marker here.
        verifyRefusal(put(m_pagedIds.first()), 400, "messages.read_state_update_failed");
    }

    // Two members in the channel's group: what one does reaches both exactly once; typing reaches
    // the others only; someone in the server's group but not the channel's hears of the new message
    // (for its unread count) and of nothing else.
    void liveEvents()
    {
        HubSocket a(m_service, account("author").token);
        HubSocket b(m_service, account("other").token);
        HubSocket elsewhere(m_service, account("manager").token);
        for (HubSocket* hub : {&a, &b, &elsewhere})
            QVERIFY(hub->start());
        // The first two join the channel's group only and the third the server's group only, so
        // each delivery below can be told by its route.
        QCOMPARE(a.call("JoinChannel", m_channel), QString());
        QCOMPARE(b.call("JoinChannel", m_channel), QString());
        QCOMPARE(elsewhere.call("JoinServer", m_serverId), QString());

        const auto sent = send(account("author"), m_channel, {{"content", "canlı"}});
        QCOMPARE(sent.status, 200);
        const QString id = sent.json().value("id").toString();
        const QString path = "/channels/" + m_channel + "/messages/" + id;
        const auto edited =
            httpJson("PATCH", m_service.api(path), {{"content", "canlı!"}}, bearer(account("author").token));
        QCOMPARE(edited.status, 200);
        QCOMPARE(http("DELETE", m_service.api(path), {}, bearer(account("author").token)).status, 204);
        // Typing comes last, from the connection that must not hear of it itself.
        QCOMPARE(a.call("StartTyping", m_channel), QString());

        const QList<QJsonObject> forA = a.drain();
        const QList<QJsonObject> forB = b.drain();
        for (const QList<QJsonObject>* events : {&forA, &forB}) {
            // Comparing whole lists checks two things at once: the event came exactly once, and
            // its payload equals the record the HTTP request answered.
            QCOMPARE(eventsNamed(*events, "NewMessage"), QList<QJsonObject>{sent.json()});
            QCOMPARE(eventsNamed(*events, "MessageUpdated"), QList<QJsonObject>{edited.json()});
            // A deletion names the message and its channel and repeats nothing of its text.
            QCOMPARE(eventsNamed(*events, "MessageDeleted"),
                     (QList<QJsonObject>{QJsonObject{{"channelId", m_channel}, {"messageId", id}}}));
        }
        QCOMPARE(eventsNamed(forA, "TypingStarted"), QList<QJsonObject>{});
        const QList<QJsonObject> typing = eventsNamed(forB, "TypingStarted");
        QCOMPARE(typing.size(), 1);
        QCOMPARE(typing.first().value("channelId").toString(), m_channel);
        QCOMPARE(typing.first().value("userId").toString(), account("author").id);
        QVERIFY(!typing.first().value("username").toString().isEmpty());
        QVERIFY(typing.first().value("displayName").isString());
        // Three events for the one who acts, and four for the other, who also sees the typing. The
        // totals catch any event with a name the checks above don't ask about.
        QCOMPARE(forA.size(), 3);
        QCOMPARE(forB.size(), 4);
        const QList<QJsonObject> forElsewhere = elsewhere.drain();
        QCOMPARE(eventsNamed(forElsewhere, "NewMessage"), QList<QJsonObject>{sent.json()});
        QCOMPARE(forElsewhere.size(), 1);

        // Someone who may not post is not shown typing.
        HubSocket silent(m_service, account("silent").token);
        QVERIFY(silent.start());
        QCOMPARE(silent.call("JoinChannel", m_channel), QString());
        // Joining is allowed, since this member can read the channel, but typing is refused with
        // an error text. The other connection must then have received nothing.
        QVERIFY(!silent.call("StartTyping", m_channel).isEmpty());
        QCOMPARE(b.drain(), QList<QJsonObject>{});
    }

    // The demo data: history with replies and edits, a 10,000-message archive and bot commands.
    void demoHistory()
    {
        // A separate service with its own data, so the demo content and the shared server don't
        // affect each other. ":memory:" is SQLite's name for a database that is never written to
        // disk.
        DevService demo({":memory:", true, {}});
        QVERIFY(demo.start());
        const auto login =
            httpJson("POST", demo.api("/auth/login"), {{"identifier", "mert"}, {"password", "nivola-demo"}});
        const Account mert{login.json().value("user").toObject().value("id").toString(),
                           login.json().value("accessToken").toString()};
        const QString community =
            http("GET", demo.api("/servers"), {}, bearer(mert.token)).document()[0]["id"].toString();
        // Channels are found by name, as their ids aren't known beforehand.
        QHash<QString, QString> channels;
        for (const QJsonValue& channel :
             http("GET", demo.api("/servers/" + community + "/channels"), {}, bearer(mert.token))
                 .document()
                 .array())
            channels.insert(channel["name"].toString(), channel["id"].toString());

        // The query is given with its "?"; an empty one asks for the default page.
        const auto archive = [&](const QString& query) {
            return http("GET", demo.api("/channels/" + channels.value("arşiv") + "/messages" + query), {},
                        bearer(mert.token))
                .json();
        };
        const QJsonObject newest = archive({});
        QCOMPARE(newest.value("messages").toArray().size(), 50);
        QVERIFY(newest.value("messages").toArray().last()["content"].toString().startsWith("#10000 "));
        QVERIFY(newest.value("hasMore").toBool());
        // The newest page holds #9951 to #10000, so the hundred messages before its oldest are
        // #9851 to #9950. This also shows that 100 is an accepted limit.
        const QJsonObject older = archive("?limit=100&before=" + newest.value("oldestId").toString());
        QVERIFY(older.value("messages").toArray().first()["content"].toString().startsWith("#9851 "));

        int edited = 0;
        int replies = 0;
        const QJsonArray general =
            http("GET", demo.api("/channels/" + channels.value("genel") + "/messages?limit=100"), {},
                 bearer(mert.token))
                .json()
                .value("messages")
                .toArray();
        for (const QJsonValue& message : general) {
            if (message["editedAt"].isString()) {
                ++edited;
                // Every edited message in the demo data is expected to have been changed twice,
                // since each change keeps one earlier text.
                QCOMPARE(http("GET",
                              demo.api("/channels/" + channels.value("genel") + "/messages/" +
                                       message["id"].toString() + "/revisions"),
                              {}, bearer(mert.token))
                             .document()
                             .array()
                             .size(),
                         2);
            }
            replies += message["replyTo"].isObject() ? 1 : 0;
        }
        // Without this the check inside the loop could pass by never having run.
        QVERIFY(edited >= 1);
        QVERIFY(replies >= 2);

        QStringList names;
        for (const QJsonValue& command :
             http("GET", demo.api("/servers/" + community + "/commands"), {}, bearer(mert.token))
                 .document()
                 .array())
            names << command["name"].toString();
        QCOMPARE(names, (QStringList{"yankı", "zar"}));
        // Takes the second entry, relying on the order just checked: "yankı" first, then "zar".
        const QString diceId =
            http("GET", demo.api("/servers/" + community + "/commands"), {}, bearer(mert.token))
                .document()[1]["id"]
                .toString();
        QCOMPARE(httpJson("POST", demo.api("/channels/" + channels.value("genel") + "/interactions/commands"),
                          {{"commandId", diceId}, {"rawInput", "/zar 3"}}, bearer(mert.token))
                     .status,
                 204);
    }

private:
    Account signUp()
    {
        // Id128 gives the UUID as hexadecimal digits without dashes; twelve of them after an "m"
        // make a name of 13 characters that is practically unique, so accounts can be made freely
        // in any test.
        const auto registered =
            registerAccount(m_service, "m" + QUuid::createUuid().toString(QUuid::Id128).left(12));
        return {registered.json().value("user").toObject().value("id").toString(),
                registered.json().value("accessToken").toString()};
    }

    // A new member of the shared server, so a row's sending stays clear of the others' limits.
    Account newMember()
    {
        const Account member = signUp();
        // Joins by invite through the real route, because the shared server already exists and its
        // first members were given when it was created.
        const QString code = httpJson("POST", m_service.url("/__test/invites"), {{"serverId", m_serverId}})
                                 .json()
                                 .value("code")
                                 .toString();
        const auto joined =
            http("POST", m_service.api("/invites/" + code + "/join"), {}, bearer(member.token));
        // The checking macros leave a function with a plain return, which one that returns an
        // Account can't do. A failed join is only logged here, and shows when the caller's message
        // is refused.
        if (joined.status != 200)
            qWarning("join answered %d: %s", joined.status, joined.body.constData());
        return member;
    }

    // A name that was never signed up gives an empty Account, so a misspelt name shows as a
    // refused request and not as an error here.
    Account account(const QString& name) const { return m_accounts.value(name); }

    HttpResult get(const QString& path, const Account& who) const
    {
        return http("GET", m_service.api(path), {}, bearer(who.token));
    }

    HttpResult send(const Account& who, const QString& channelId, const QJsonObject& body) const
    {
        // The status isn't checked, because tests use this for messages that are accepted and for
        // those that must be refused.
        return httpJson("POST", m_service.api("/channels/" + channelId + "/messages"), body,
                        bearer(who.token));
    }

    void advance(int seconds)
    {
        // A failure here returns from this helper only and marks the running test as failed.
        QCOMPARE(httpJson("POST", m_service.url("/__test/clock"), {{"advanceSeconds", seconds}}).status, 200);
    }

    // A new server of the owner's with the user as a member; answers its first text channel.
    QString freshChannel(const Account& member)
    {
        // The owner is the shared "owner" account, so its token can change the new channel's
        // settings and read what was stored there.
        const auto server = httpJson(
            "POST", m_service.url("/__test/servers"),
            {{"ownerId", account("owner").id}, {"memberIds", QJsonArray{member.id}}, {"textChannels", 2}});
        // Both fields describe the latest call only; the next one overwrites them.
        m_freshServer = server.json().value("serverId").toString();
        m_freshOtherChannel = server.json().value("channelIds")[1].toString();
        return server.json().value("channelIds")[0].toString();
    }

    void registerCommands()
    {
        // Registering again would add further commands to the same server, and commandList counts
        // them.
        if (!m_commands.isEmpty())
            return;
        const auto add = [this](const QString& bot, const QString& name, const QString& behaviour,
                                const QJsonArray& options) {
            const auto added = httpJson("POST", m_service.url("/__test/commands"),
                                        {{"serverId", m_serverId},
                                         {"botUsername", bot},
                                         {"name", name},
                                         {"description", "deneme"},
                                         {"options", options},
                                         {"behaviour", behaviour}});
            // Returns from the lambda only, so the remaining commands are still tried.
            QCOMPARE(added.status, 200);
            // Keyed by name alone, so the second "çift" replaces the first. No test needs either
            // id, since that name is only used to provoke the ambiguous case.
            m_commands.insert(name, added.json().value("commandId").toString());
            m_bots.insert(name, added.json().value("botUserId").toString());
        };
        // Both options may be left out, which is what lets "/zar" run without numbers.
        add("zarbot", "zar", "dice",
            {QJsonObject{{"name", "adet"}, {"required", false}},
             QJsonObject{{"name", "yüz"}, {"required", false}}});
        add("zarbot", "yankı", "echo", {QJsonObject{{"name", "metin"}, {"required", true}}});
        add("zarbot", "çift", "echo", {QJsonObject{{"name", "metin"}, {"required", true}}});
        // The same name under a second bot, needed for the ambiguous row in commands().
        add("ikincibot", "çift", "echo", {QJsonObject{{"name", "metin"}, {"required", true}}});
    }

    // One service for the whole class, started in initTestCase; messages, notifications and read
    // markers pile up in it from test to test.
    DevService m_service;
    QHash<QString, Account> m_accounts;
    QString m_serverId;
    QString m_pagedChannel;
    QString m_channel;
    QString m_otherChannel;
    // Oldest first, indexes 0 to 120; the paging and context rows count in these positions.
    QStringList m_pagedIds;
    QString m_freshServer;
    QString m_freshOtherChannel;
    QHash<QString, QString> m_commands;
    QHash<QString, QString> m_bots;
    // Empty until a command has been accepted, which matches the id read from a channel without
    // messages.
    QString m_lastCommandAnswer;
};

// Runs the tests with an event loop but without a GUI. The include after it is needed because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDevServiceMessages)
#include "tst_devservice_messages.moc"
