/*
 * Checks the conversation rules on in-memory data: how records are read from and written to JSON,
 * how the list is ordered, titled, previewed, merged and given a default selection, and how a
 * profile change spreads through the stores. Most tests come in pairs: a slot ending in _data
 * fills a table, and Qt Test runs the slot of the same base name once per row, with QFETCH picking
 * values by column name. Two helpers turn short text into the records fed in. Each test builds its
 * own records and stores, so none depends on another having run first.
 */
#include "client/core/records/ChannelMessage.h"
#include "client/core/records/ConversationSummary.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/ConversationStore.h"
#include "client/social/ConversationList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace nivola::client;

namespace {

// Malformed text gives a null document, whose object() is empty, so a typo in a literal acts like
// "{}" instead of failing here. Keep that in mind when a row unexpectedly yields defaults.
QJsonObject parse(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// "id|lastMessageAt|updatedAt", "-" for a missing lastMessageAt.
ConversationSummary timed(const QString& row)
{
    // Empty parts are kept, so "c|soon|" still gives three parts with an empty updatedAt. A row
    // needs both bars, because at(2) asserts when the third part is absent.
    const QStringList parts = row.split(QLatin1Char('|'));
    ConversationSummary summary;
    summary.id = parts.at(0);
    summary.type = QStringLiteral("direct");
    // With "-" the field stays unset, which is a different case from a time that is present but
    // unreadable, such as "soon".
    if (parts.at(1) != QLatin1String("-"))
        summary.lastMessageAt = parts.at(1);
    summary.updatedAt = parts.at(2);
    return summary;
}

} // namespace

// Qt Test finds the tests through the private slots and runs them in order of declaration. The
// class has no fields, so nothing carries over from one row or test to the next.
class TestSocialRules : public QObject
{
    Q_OBJECT
private slots:
    // Each row reads the input with fromJson and compares what the record writes back, so both
    // the defaults and the wire names are checked.
    void recordsFromJson_data()
    {
        // The type given here must be the same as in the matching QFETCH; a mismatch fails when
        // the test runs, not when it compiles.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");

        // Every field has a value other than its default, apart from the second member's null
        // avatar and false isOwner. A field lost in reading or writing therefore shows up as a
        // difference. The adjacent raw literals join into one JSON text.
        const QByteArray complete =
            R"({"id":"c1","type":"group","name":"Hafta Sonu","members":[)"
            R"({"userId":"u1","username":"ayse","displayName":"Ayşe","avatarUrl":"https://a/1.png","status":"dnd","isOwner":true},)"
            R"({"userId":"u2","username":"bora","displayName":"Bora","avatarUrl":null,"status":"idle","isOwner":false}],)"
            R"("lastMessage":{"authorId":"u2","authorDisplayName":"Bora","authorAvatarUrl":null,"authorUsername":"bora","content":"selam"},)"
            R"("lastMessageAt":"2026-01-02T03:04:05.123Z","updatedAt":"2026-01-01T00:00:00Z"})";
        // What a record without any input writes back: the keys are all present, with empty
        // strings for id, type and updatedAt, null for the optional fields and an empty array for
        // the members.
        const QByteArray defaults =
            R"({"id":"","type":"","name":null,"members":[],"lastMessage":null,"lastMessageAt":null,"updatedAt":""})";
        QTest::newRow("complete") << complete << complete;
        QTest::newRow("empty") << QByteArray("{}") << defaults;
        // Values of another type are not converted: the number 3 does not become the id "3", and
        // an object in place of the members array gives no members. One bad field does not make
        // reading fail as a whole.
        QTest::newRow("wrong types")
            << QByteArray(R"({"id":3,"type":[],"name":7,"members":{"u1":{}},"lastMessage":"x",)"
                          R"("lastMessageAt":12,"updatedAt":null})")
            << defaults;
        // "ONLINE" shows that the match is case sensitive, and null is treated like an unknown
        // word. The last member has a valid word, so the row would also catch a reader that turns
        // everything into offline.
        QTest::newRow("presence words other than the four read as offline")
            << QByteArray(
                   R"({"members":[{"userId":"u1","status":"invisible"},{"userId":"u2","status":"ONLINE"},)"
                   R"({"userId":"u3","status":null},{"userId":"u4","status":"online"}]})")
            << QByteArray(
                   R"({"id":"","type":"","name":null,"members":[)"
                   R"({"userId":"u1","username":"","displayName":"","avatarUrl":null,"status":"offline","isOwner":false},)"
                   R"({"userId":"u2","username":"","displayName":"","avatarUrl":null,"status":"offline","isOwner":false},)"
                   R"({"userId":"u3","username":"","displayName":"","avatarUrl":null,"status":"offline","isOwner":false},)"
                   R"({"userId":"u4","username":"","displayName":"","avatarUrl":null,"status":"online","isOwner":false}],)"
                   R"("lastMessage":null,"lastMessageAt":null,"updatedAt":""})");
        // Of the three entries only u2 survives. Its isOwner is the string "true", not a boolean,
        // and so reads as false.
        QTest::newRow(
            "members without a user id and non-objects are dropped; an avatar of the wrong type is none")
            << QByteArray(
                   R"({"members":[{"username":"x"},5,{"userId":"u2","avatarUrl":5,"isOwner":"true"}]})")
            << QByteArray(
                   R"({"id":"","type":"","name":null,"members":[)"
                   R"({"userId":"u2","username":"","displayName":"","avatarUrl":null,"status":"offline","isOwner":false}],)"
                   R"("lastMessage":null,"lastMessageAt":null,"updatedAt":""})");
    }
    void recordsFromJson()
    {
        // QFETCH declares a local variable with the name of the column and fills it from the
        // current row.
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        // Both sides are compared as parsed objects, so key order and white space don't matter,
        // but a missing key and a key with null do differ.
        QCOMPARE(ConversationSummary::fromJson(parse(input)).toJson(), parse(expected));
    }

    // A conversation's message names its place conversationId; it lands under that id.
    void conversationMessageIsKeyedByConversation()
    {
        // The message has no channelId here, so the id can come only from conversationId. Messages
        // of channels and of conversations thus share one key field.
        const ChannelMessage message =
            ChannelMessage::fromJson(parse(R"({"id":"m1","conversationId":"c1","content":"hi"})"));
        QCOMPARE(message.channelId, QStringLiteral("c1"));
        // A channel's own id wins when both are there.
        QCOMPARE(ChannelMessage::fromJson(parse(R"({"id":"m1","channelId":"ch","conversationId":"c1"})"))
                     .channelId,
                 QStringLiteral("ch"));
    }

    void listOrder_data()
    {
        // Rows use the format that timed() reads; the expected column holds only the ids, in the
        // order they should come out.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("newest message first") << QStringList{"a|2026-01-01T10:00:00Z|2026-01-01T00:00:00Z",
                                                             "b|2026-01-02T10:00:00Z|2026-01-01T00:00:00Z"}
                                              << QStringList{"b", "a"};
        // b has no message, so its updatedAt of 3 January is used and beats a's message of 1
        // January; c's change on 31 December puts it last.
        QTest::newRow("without messages the last change counts")
            << QStringList{"a|2026-01-01T10:00:00Z|2026-01-01T00:00:00Z", "b|-|2026-01-03T00:00:00Z",
                           "c|-|2025-12-31T00:00:00Z"}
            << QStringList{"b", "a", "c"};
        // a was changed in February, but its message of 1 January is what counts. Sorting by the
        // later of the two times would wrongly put a first.
        QTest::newRow("a message time beats a later change")
            << QStringList{"a|2026-01-01T10:00:00Z|2026-02-01T00:00:00Z",
                           "b|2026-01-02T10:00:00Z|2026-01-02T10:00:00Z"}
            << QStringList{"b", "a"};
        // 12:30 at +03:00 is 09:30 UTC, which is before b's 10:00 UTC. Compared as text, "12:30"
        // would sort as the newer one.
        QTest::newRow("times are compared as instants, not as text")
            << QStringList{"a|2026-01-01T12:30:00+03:00|2026-01-01T00:00:00Z",
                           "b|2026-01-01T10:00:00Z|2026-01-01T00:00:00Z"}
            << QStringList{"b", "a"};
        // A time without a fraction counts as .000, so c comes after .100. The "x" in updatedAt
        // does no harm, since each row has a message time.
        QTest::newRow("milliseconds count")
            << QStringList{"a|2026-01-01T10:00:00.100Z|x", "b|2026-01-01T10:00:00.900Z|x",
                           "c|2026-01-01T10:00:00Z|x"}
            << QStringList{"b", "a", "c"};
        // The input order is c, a, b, so a sort that merely kept equal entries in place would fail
        // this row.
        QTest::newRow("equal times keep the order of the ids")
            << QStringList{"c|-|2026-01-01T00:00:00Z", "a|-|2026-01-01T00:00:00Z", "b|-|2026-01-01T00:00:00Z"}
            << QStringList{"a", "b", "c"};
        // Even a date in 2020 goes before a and c, which have no time that can be parsed: "never"
        // in one, "soon" and an empty updatedAt in the other.
        QTest::newRow("unreadable times go last")
            << QStringList{"a|-|never", "b|-|2020-01-01T00:00:00Z", "c|soon|"} << QStringList{"b", "a", "c"};
        QTest::newRow("empty") << QStringList{} << QStringList{};
    }
    void listOrder()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, expected);
        QList<ConversationSummary> summaries;
        for (const QString& row : rows)
            summaries.append(timed(row));
        // Reducing the result to ids also catches entries that were dropped or doubled, as the
        // lists would differ in length.
        QStringList ids;
        for (const ConversationSummary& summary : conversationlist::ordered(summaries))
            ids.append(summary.id);
        QCOMPARE(ids, expected);
    }

    void titles_data()
    {
        QTest::addColumn<QString>("type");
        // A QVariant column can tell a missing name from a blank one, which a plain string column
        // could not do as clearly.
        QTest::addColumn<QVariant>("name");       // null: none
        QTest::addColumn<QStringList>("members"); // "id:displayName[:username]"
        QTest::addColumn<QString>("expected");

        // The user's own entry is third, so it falls inside the cut at three while u4 falls
        // outside it. An unwanted removal of the user would show as "Ann, Bo, Di".
        const QStringList four{"u1:Ann", "u2:Bo", "me:Cy", "u4:Di"};
        QTest::newRow("a name is the title, trimmed") << "group" << QVariant("  Plan  ") << four << "Plan";
        QTest::newRow("a blank name falls back to the members")
            << "group" << QVariant("   ") << four << "Ann, Bo, Cy";
        QTest::newRow("a group without a name: the first three members, the user included")
            << "group" << QVariant() << four << "Ann, Bo, Cy";
        // arg(i) fills both places marked %1, giving "u0:Member 0" up to "u49:Member 49".
        QStringList fifty;
        for (int i = 0; i < 50; ++i)
            fifty.append(QStringLiteral("u%1:Member %1").arg(i));
        QTest::newRow("fifty members are cut at three")
            << "group" << QVariant() << fifty << "Member 0, Member 1, Member 2";
        // The type decides, not the number of members: a group of two still lists the user,
        // whereas a direct conversation with the same two is titled by the other one.
        QTest::newRow("a group of two")
            << "group" << QVariant() << QStringList{"me:Cy", "u1:Ann"} << "Cy, Ann";
        QTest::newRow("a group without members")
            << "group" << QVariant() << QStringList{} << "Group conversation";
        // "u1::ann" splits into an id, an empty display name and the username "ann".
        QTest::newRow("a member without a display name is named by the username")
            << "group" << QVariant() << QStringList{"u1::ann", "u2:Bo"} << "ann, Bo";
        // The first member's display name is a single space, which counts as no name, just like
        // the empty one of the second. With nothing left to join, the fallback title is used.
        QTest::newRow("a group whose members have no names at all")
            << "group" << QVariant() << QStringList{"u1: :", "u2::"} << "Group conversation";
        QTest::newRow("direct: the other member")
            << "direct" << QVariant() << QStringList{"me:Cy", "u1:Ann"} << "Ann";
        // Together with the row before, this shows that the other member is found by user id and
        // not by position.
        QTest::newRow("direct: the other member listed first")
            << "direct" << QVariant() << QStringList{"u1:Ann", "me:Cy"} << "Ann";
        // The user is the only member listed, so the title falls back to the user's own name
        // before the generic text is considered.
        QTest::newRow("direct with the other member unknown: the first member")
            << "direct" << QVariant() << QStringList{"me:Cy"} << "Cy";
        QTest::newRow("direct without members")
            << "direct" << QVariant() << QStringList{} << "Direct conversation";
        QTest::newRow("direct: a name wins")
            << "direct" << QVariant("Notlar") << QStringList{"me:Cy", "u1:Ann"} << "Notlar";
    }
    void titles()
    {
        QFETCH(QString, type);
        QFETCH(QVariant, name);
        QFETCH(QStringList, members);
        QFETCH(QString, expected);
        ConversationSummary summary;
        summary.id = QStringLiteral("c1");
        summary.type = type;
        // A null variant leaves the optional name unset, while "   " is stored as it is, so that
        // title() has to deal with the blank itself.
        if (!name.isNull())
            summary.name = name.toString();
        for (const QString& entry : members) {
            const QStringList parts = entry.split(QLatin1Char(':'));
            ConversationMember m;
            m.userId = parts.at(0);
            // value() returns an empty string for a part that isn't there, so "u1:Ann" gives an
            // empty username. The id is read with at() because each entry has one.
            m.displayName = parts.value(1);
            m.username = parts.value(2);
            summary.members.append(m);
        }
        // The second argument is the id of the current user; the last holds the fallback titles,
        // the direct one first and the group one second.
        QCOMPARE(conversationlist::title(
                     summary, QStringLiteral("me"),
                     {QStringLiteral("Direct conversation"), QStringLiteral("Group conversation")}),
                 expected);
    }

    void defaultSelection_data()
    {
        QTest::addColumn<QStringList>("list"); // newest first
        QTest::addColumn<QString>("selected"); // "" none
        QTest::addColumn<QString>("friendId"); // "" none
        QTest::addColumn<QString>("draft");    // "" none, "?" a draft without a known conversation
        QTest::addColumn<QString>("expected"); // "keep", "clear" or the id to select

        // The first id is the newest, and that is the one chosen when a default is needed.
        const QStringList list{"new", "mid", "old"};
        QTest::newRow("nothing selected: the newest") << list << ""
                                                      << ""
                                                      << ""
                                                      << "new";
        QTest::newRow("a listed selection stays") << list << "mid"
                                                  << ""
                                                  << ""
                                                  << "keep";
        // "gone" is not in the list, so it is replaced as if nothing had been selected.
        QTest::newRow("a selection gone from the list: the newest") << list << "gone"
                                                                    << ""
                                                                    << ""
                                                                    << "new";
        // Here a change is expected, but one that carries no id. The next row has nothing to clear
        // and so expects no change at all.
        QTest::newRow("an empty list clears the selection") << QStringList{} << "mid"
                                                            << ""
                                                            << ""
                                                            << "clear";
        QTest::newRow("an empty list without a selection changes nothing") << QStringList{} << ""
                                                                           << ""
                                                                           << ""
                                                                           << "keep";
        QTest::newRow("a draft without a conversation stays, even with an empty list") << QStringList{} << ""
                                                                                       << ""
                                                                                       << "?"
                                                                                       << "keep";
        QTest::newRow("a draft without a conversation stays beside a list") << list << ""
                                                                            << ""
                                                                            << "?"
                                                                            << "keep";
        // The draft's contact already has the conversation "mid", so that one is selected rather
        // than "new", the newest.
        QTest::newRow("a draft whose conversation is known gives way to it") << list << ""
                                                                             << ""
                                                                             << "mid"
                                                                             << "mid";
        // "fresh" is missing from the list, yet it is selected: a draft's conversation id is not
        // checked against the list, unlike a selected id.
        QTest::newRow("even before that conversation is listed") << list << ""
                                                                 << ""
                                                                 << "fresh"
                                                                 << "fresh";
        QTest::newRow("a selected friend stays") << list << ""
                                                 << "f1"
                                                 << ""
                                                 << "keep";
    }
    void defaultSelection()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, selected);
        QFETCH(QString, friendId);
        QFETCH(QString, draft);
        QFETCH(QString, expected);
        conversationlist::Selection selection;
        if (!selected.isEmpty())
            selection.conversationId = selected;
        if (!friendId.isEmpty())
            selection.friendId = friendId;
        // "?" becomes a JSON null for directConversationId, which stands for a contact with whom
        // no conversation is known yet.
        if (!draft.isEmpty())
            selection.draftContact = QJsonObject{
                {"userId", "u9"}, {"directConversationId", draft == "?" ? QJsonValue() : QJsonValue(draft)}};
        // There are three outcomes: no value means leave the selection alone, a value with an id
        // selects it, and a value without an id clears the selection.
        const auto change = conversationlist::defaultSelection(list, selection);
        if (expected == QLatin1String("keep")) {
            QVERIFY(!change);
        } else {
            // QVERIFY leaves the function when it fails, so the dereference on the next line is
            // reached only with a value.
            QVERIFY(change);
            QCOMPARE(change->conversationId.value_or(QStringLiteral("clear")), expected);
        }
    }

    // The inbox preview keeps 56 characters whole and cuts a longer text to 55 and "…".
    void previewContent_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("expected");
        const QString fiftySix = QString(56, QLatin1Char('a'));
        QTest::newRow("56 whole") << fiftySix << fiftySix;
        // 55 letters plus the single character U+2026 make 56, so a cut text is as long as the
        // longest uncut one.
        QTest::newRow("57 cut") << fiftySix + "b" << QString(55, QLatin1Char('a')) + QChar(0x2026);
        QTest::newRow("white space runs") << "  bir\n\n iki\t üç  "
                                          << "bir iki üç";
        // The text has 59 characters. Its first 55 end in the space, which is removed before the
        // "…" is added, leaving 54 letters and the mark.
        QTest::newRow("space before the cut")
            << QString(54, QLatin1Char('a')) + " bbbb" << QString(54, QLatin1Char('a')) + QChar(0x2026);
        // The raw text has 28 + 6 + 27 = 61 characters but only 56 once the spaces collapse to
        // one. The length must therefore be measured after collapsing, or this would be cut.
        QTest::newRow("collapsed to fit")
            << QString(28, QLatin1Char('a')) + "      " + QString(27, QLatin1Char('b'))
            << QString(28, QLatin1Char('a')) + " " + QString(27, QLatin1Char('b'));
    }
    void previewContent()
    {
        QFETCH(QString, content);
        QFETCH(QString, expected);
        QCOMPARE(conversationlist::previewContent(content), expected);
    }

    // A list answer that lands after a summary was read again keeps the newer summary; one read
    // before the list was asked for, or a conversation the store no longer has, takes the list's.
    void listAnswerMerge_data()
    {
        QTest::addColumn<QString>("present");  // name in the store, "-" for none
        QTest::addColumn<bool>("refreshed");   // read again while the list was on its way
        QTest::addColumn<bool>("listed");      // in the list's answer (named "listed")
        QTest::addColumn<QString>("expected"); // name after the answer, "-" for absent
        QTest::newRow("read again keeps newer") << "newer" << true << true << "newer";
        QTest::newRow("not read again takes list") << "older" << false << true << "listed";
        // The answer lacks the conversation, but it was read after the request went out, so it
        // must not be dropped.
        QTest::newRow("new since the request stays") << "newer" << true << false << "newer";
        QTest::newRow("gone since, not read again") << "older" << false << false << "-";
        // Having been read again protects only a summary that the store still holds; without one
        // there is nothing to keep and the list's copy is taken.
        QTest::newRow("read again but not in store") << "-" << true << true << "listed";
    }
    void listAnswerMerge()
    {
        QFETCH(QString, present);
        QFETCH(bool, refreshed);
        QFETCH(bool, listed);
        QFETCH(QString, expected);
        // All copies share the id and the times, so the name alone tells whether the store's or
        // the list's copy won.
        const auto named = [](const QString& name) {
            ConversationSummary summary = timed(QStringLiteral("c1|-|2026-01-01T00:00:00Z"));
            summary.name = name;
            return summary;
        };
        QHash<QString, ConversationSummary> store;
        if (present != QLatin1String("-"))
            store.insert(QStringLiteral("c1"), named(present));
        const QList<ConversationSummary> answer =
            listed ? QList<ConversationSummary>{named(QStringLiteral("listed"))}
                   : QList<ConversationSummary>{};
        // The last argument holds the ids read again while the list was on its way.
        const QList<ConversationSummary> merged = conversationlist::mergeListAnswer(
            answer, store, refreshed ? QSet<QString>{QStringLiteral("c1")} : QSet<QString>{});
        if (expected == QLatin1String("-")) {
            QVERIFY(merged.isEmpty());
        } else {
            QCOMPARE(merged.size(), 1);
            QCOMPARE(merged.first().name, std::optional(expected));
        }
    }

    // A changed profile reaches members (only the given, non-null fields), previews and messages
    // (every given field) and quoted replies.
    void profileUpdateReachesConversations()
    {
        ConversationStore store;
        // u1 appears both as a member and as the author of the last message, two places that treat
        // a null avatar differently.
        ConversationSummary summary = ConversationSummary::fromJson(parse(
            R"({"id":"c1","type":"direct","members":[{"userId":"u1","username":"ann","displayName":"Ann","avatarUrl":"/media/avatars/old.png"},)"
            R"({"userId":"me","username":"me","displayName":"Me"}],)"
            R"("lastMessage":{"authorId":"u1","authorDisplayName":"Ann","authorAvatarUrl":"/media/avatars/old.png","authorUsername":"ann","content":"x"},)"
            R"("updatedAt":"2026-01-01T00:00:00Z"})"));
        store.setConversationSummaries({summary});
        // The first message is written by u1; the second is the user's own and only quotes u1, so
        // its author must stay while the quote changes.
        store.messages().setMessages(
            QStringLiteral("c1"),
            {ChannelMessage::fromJson(
                 parse(R"({"id":"m1","conversationId":"c1","authorId":"u1","authorDisplayName":"Ann",)"
                       R"("authorAvatarUrl":"/media/avatars/old.png","authorUsername":"ann"})")),
             ChannelMessage::fromJson(parse(
                 R"({"id":"m2","conversationId":"c1","authorId":"me","authorDisplayName":"Me",)"
                 R"("replyTo":{"authorId":"u1","authorDisplayName":"Ann","authorAvatarUrl":"/media/avatars/old.png"}})"))},
            false, std::nullopt);
        // The spy is attached after the store is filled, so signals from the setup are not
        // counted.
        QSignalSpy changed(&store, &ConversationStore::summariesChanged);

        // The avatar is given as null on purpose: the member keeps the old picture, while the
        // preview and the message lose theirs.
        store.updateUserProfile(QStringLiteral("u1"), QJsonObject{{"authorDisplayName", "Annie"},
                                                                  {"authorAvatarUrl", QJsonValue::Null}});
        // The member and the preview change in one update, which is announced by one signal and
        // not one per place.
        QCOMPARE(changed.count(), 1);
        const ConversationSummary after = *store.summary(QStringLiteral("c1"));
        QCOMPARE(after.members.at(0).displayName, QStringLiteral("Annie"));
        QCOMPARE(after.members.at(0).avatarUrl,
                 std::optional<QString>(QStringLiteral("/media/avatars/old.png")));
        QCOMPARE(after.members.at(0).username, QStringLiteral("ann"));
        QCOMPARE(after.members.at(1).displayName, QStringLiteral("Me"));
        QCOMPARE(after.lastMessage->authorDisplayName, QStringLiteral("Annie"));
        QCOMPARE(after.lastMessage->authorAvatarUrl, std::nullopt);
        const QList<ChannelMessage>& messages = store.messages().messages(QStringLiteral("c1"));
        QCOMPARE(messages.at(0).authorDisplayName, QStringLiteral("Annie"));
        QCOMPARE(messages.at(0).authorAvatarUrl, std::nullopt);
        QCOMPARE(messages.at(1).authorDisplayName, QStringLiteral("Me"));
        QCOMPARE(messages.at(1).replyTo->authorDisplayName, QStringLiteral("Annie"));

        // The same again changes nothing and says nothing.
        store.updateUserProfile(QStringLiteral("u1"), QJsonObject{{"authorDisplayName", "Annie"}});
        // The count is still the one from the first update.
        QCOMPARE(changed.count(), 1);

        // Resetting the conversation store also empties the message store it holds, so no message
        // list remains for c1.
        store.reset();
        QVERIFY(store.summaries().isEmpty());
        QVERIFY(!store.messages().hasList(QStringLiteral("c1")));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSocialRules)
#include "tst_social_rules.moc"
