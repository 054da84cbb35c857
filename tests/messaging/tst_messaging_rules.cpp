/*
 * Drives the client's messaging rules through their public calls and compares the outcome with
 * tables of expected values. The message store is exercised by small scripts that apply() turns
 * into calls, while a list model watches the same store so both must agree after every script. The
 * text rules run on message content with mention tokens, which is decoded to shown text, edited,
 * cut into pieces and encoded back against one fixed set of members and roles. Nothing here needs
 * a network or real time: timestamps are offsets from one base instant, and typing timers run on a
 * scheduler moved by hand.
 */
#include "client/core/MemoryStorage.h"
#include "client/core/Scheduler.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/SettingsStore.h"
#include "client/messaging/ChannelTimeline.h"
#include "client/messaging/MessageListModel.h"
#include "client/messaging/MessagePresenter.h"
#include "client/messaging/MessageText.h"
#include "client/messaging/Timeline.h"
#include "client/messaging/TypingLine.h"

#include <QSignalSpy>
#include <QTest>

using namespace nivola::client;
using namespace nivola::client::messagetext;

namespace {

// Ids in the service's shape: 36 hexadecimal digits and hyphens.
QString uid(char c)
{
    // Eight digits, a 16-character middle and twelve digits make the 36 characters. Pass a
    // hexadecimal digit, since the token rows count on these ids being recognised; a row that
    // wants a malformed id cuts one short instead.
    return QString(8, QLatin1Char(c)) + QStringLiteral("-0000-4000-8000-") + QString(12, QLatin1Char(c));
}

// The trailing Z makes this a UTC instant, so adding seconds gives the same text and the same
// milliseconds in every local time zone.
const QDateTime kBase = QDateTime::fromString(QStringLiteral("2026-12-01T10:00:00.000Z"), Qt::ISODateWithMs);

// The display name is the author id in capitals, so "u1" reads "U1". The profile and reply checks
// rely on that to tell an untouched name from a patched one.
ChannelMessage message(const QString& id, const QString& channelId = QStringLiteral("c"),
                       const QString& author = QStringLiteral("u1"), int second = 0)
{
    ChannelMessage m;
    m.id = id;
    m.channelId = channelId;
    m.authorId = author;
    m.authorDisplayName = author.toUpper();
    m.authorUsername = author;
    m.content = QStringLiteral("text of ") + id;
    m.createdAt = kBase.addSecs(second).toString(Qt::ISODateWithMs);
    return m;
}

// All messages built here carry the same creation time, second 0, so their order in the list comes
// from the script alone. An empty string gives an empty list, because empty parts are skipped.
QList<ChannelMessage> messages(const QString& ids, const QString& channelId = QStringLiteral("c"))
{
    QList<ChannelMessage> list;
    for (const QString& id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list.append(message(id, channelId));
    return list;
}

// The joined form lets a whole list, order included, be compared with one table cell; an empty
// list becomes an empty string.
QString idsOf(const QList<ChannelMessage>& list)
{
    QStringList ids;
    for (const ChannelMessage& m : list)
        ids.append(m.id);
    return ids.join(QLatin1Char(','));
}

// Leave the nickname out for a member whose display name is shown; give one to test that it takes
// precedence.
MemberInfo member(const QString& userId, const QString& displayName, const QString& username,
                  std::optional<QString> nickname = std::nullopt)
{
    MemberInfo m;
    m.userId = userId;
    m.displayName = displayName;
    m.username = username;
    m.nickname = std::move(nickname);
    return m;
}

RoleInfo role(const QString& id, const QString& name, qint64 position, bool mentionable = true)
{
    RoleInfo r;
    r.id = id;
    r.name = name;
    r.position = position;
    r.mentionable = mentionable;
    return r;
}

// The store actions of one table row, in the order written: "set a,b more", "prepend x,a",
// "append d", "append@o d", "update b", "delete b", "reply r>b" (append r replying to b),
// "target b" (reply target of channel c), "merge b,c*,d more" (a newest page read again, written
// in the order of the letters, * marking an edited text), "late z" (append z written after all).
// Messages set, prepended or appended are written before any merged one.
void apply(ChannelMessageStore& store, const QString& script)
{
    // Steps run from left to right on the same store, and a test may call this again to continue
    // from where an earlier script stopped.
    for (const QString& step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = step.trimmed().split(QLatin1Char(' '));
        const QString verb = words.value(0);
        // value() gives an empty string for a missing word, which is how a bare "merge" comes to
        // mean an empty page.
        const QString arg = words.value(1);
        const bool more = words.contains(QStringLiteral("more"));
        if (verb == QLatin1String("set")) {
            const auto list = messages(arg);
            // The paging cursor handed over is the id of the page's first message, or none for an
            // empty page, as a server page would report its oldest entry.
            store.setMessages(QStringLiteral("c"), list, more,
                              list.isEmpty() ? std::nullopt : std::optional(list.first().id));
        } else if (verb == QLatin1String("prepend")) {
            const auto list = messages(arg);
            store.prependMessages(QStringLiteral("c"), list, more,
                                  list.isEmpty() ? std::nullopt : std::optional(list.first().id));
        } else if (verb.startsWith(QLatin1String("append"))) {
            // The channel is whatever follows the "@": "append@o" writes to channel o, plain
            // "append" to channel c.
            const QString channel = verb.contains(QLatin1Char('@')) ? verb.section(QLatin1Char('@'), 1) : "c";
            store.appendMessage(message(arg, channel));
        } else if (verb == QLatin1String("merge")) {
            QList<ChannelMessage> page;
            // Taken by value because the loop strips the asterisk from its own copy.
            for (QString id : arg.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const bool edited = id.endsWith(QLatin1Char('*'));
                // The mark has to go before the message is built. Otherwise "c*" would be a new id
                // instead of an edited version of c.
                id.remove(QLatin1Char('*'));
                // The letter's character code serves as the second: b is written 98 s after the
                // base, c 99 s and e 101 s. That places merged messages after everything set or
                // appended at second 0 and before a "late" one at second 1000, which is what the
                // merge rows depend on.
                ChannelMessage m = message(id, QStringLiteral("c"), QStringLiteral("u1"), id.at(0).unicode());
                if (edited)
                    m.content = QStringLiteral("edited");
                page.append(m);
            }
            store.mergeNewest(QStringLiteral("c"), page, more,
                              page.isEmpty() ? std::nullopt : std::optional(page.first().id));
        } else if (verb == QLatin1String("late")) {
            store.appendMessage(message(arg, QStringLiteral("c"), QStringLiteral("u1"), 1000));
        } else if (verb == QLatin1String("update")) {
            ChannelMessage m = message(arg);
            // The same word as in a merged edit, so one "edited" column in the table covers both
            // ways a text can change.
            m.content = QStringLiteral("edited");
            m.editedAt = kBase.addSecs(60).toString(Qt::ISODateWithMs);
            store.updateMessage(m);
        } else if (verb == QLatin1String("delete")) {
            store.deleteMessage(QStringLiteral("c"), arg);
        } else if (verb == QLatin1String("reply")) {
            // "r>b" splits into the new message's id, r, and the id it quotes, b. The quoted text
            // is rebuilt as message() would have written it, so the reference starts out matching
            // the original.
            ChannelMessage m = message(arg.section(QLatin1Char('>'), 0, 0));
            const QString target = arg.section(QLatin1Char('>'), 1);
            m.replyTo = MessageReplyRef{target,
                                        QStringLiteral("u1"),
                                        QStringLiteral("U1"),
                                        std::nullopt,
                                        QStringLiteral("text of ") + target,
                                        false};
            store.appendMessage(m);
        } else if (verb == QLatin1String("target")) {
            // The result is dereferenced unchecked, so a script must have put the message into
            // channel c before it is named as a target.
            store.setReplyTarget(QStringLiteral("c"), *store.message(QStringLiteral("c"), arg));
        } else {
            // QFAIL returns from this helper only. The failure is recorded, but the calling test
            // goes on to its own checks.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
}

} // namespace

// Qt Test calls each private slot as a test; a slot with the same name plus "_data" is run first
// to fill the table, and the test then runs once per row. The two names must therefore be changed
// together. Helpers belong under the plain private section, or they would be run as tests too.
class TestMessagingRules : public QObject
{
    Q_OBJECT
private slots:
    // The store: dedup by id, arrival order, paging, windows and deletions.
    void storeActions_data()
    {
        // The values streamed into a row must follow these columns in number, order and type, and
        // QFETCH and QTEST look a column up by its exact name.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<QString>("oldestId");
        QTest::addColumn<QString>("edited"); // ids whose content reads "edited"

        QTest::newRow("echo of a paged message changes nothing") << "set a,b,c more; append c"
                                                                 << "a,b,c" << true << "a"
                                                                 << "";
        QTest::newRow("an echo arriving twice is kept once") << "set a; append d; append d"
                                                             << "a,d" << false << "a"
                                                             << "";
        // c is in both pages and stays once, at its old place. The older page also brings the new
        // paging state: its cursor a, and no more pages, although the first step had said there
        // were more.
        QTest::newRow("older page overlapping the list drops repeats") << "set c,d more; prepend a,b,c"
                                                                       << "a,b,c,d" << false << "a"
                                                                       << "";
        // The second older page brings a and y. y is already listed and is dropped, so only a goes
        // to the front, and m,n stay behind y,z.
        QTest::newRow("pages arriving out of order are kept as delivered, never sorted")
            << "set m,n more; prepend y,z more; prepend a,y"
            << "a,y,z,m,n" << false << "a"
            << "";
        // z was there only because it arrived before the first page was set; setting a page takes
        // over the list whole, not just its older part.
        QTest::newRow("a newest page replaces what the hub appended before it") << "append z; set a,b more"
                                                                                << "a,b" << true << "a"
                                                                                << "";
        // The second set drops a to d and installs the window's own paging state, so the cursor is
        // w1 and older pages are still expected.
        QTest::newRow("the jump window stays, new messages join its end")
            << "set a,b,c,d more; set w1,w2,w3 more; append n"
            << "w1,w2,w3,n" << true << "w1"
            << "";
        // Only channel c is read back, so x turning up here would mean that the channels share a
        // list.
        QTest::newRow("a message of another channel stays there") << "set a; append@o x"
                                                                  << "a" << false << "a"
                                                                  << "";
        QTest::newRow("update replaces in place") << "set a,b,c; update b"
                                                  << "a,b,c" << false << "a"
                                                  << "b";
        // Had the update added q, a message outside the loaded range would appear at the end of
        // the list.
        QTest::newRow("update of an unknown id changes nothing") << "set a,b; update q"
                                                                 << "a,b" << false << "a"
                                                                 << "";
        QTest::newRow("delete removes the record") << "set a,b,c; delete b"
                                                   << "a,c" << false << "a"
                                                   << "";
        QTest::newRow("deleting twice is harmless")
            << "set a,b; delete b; delete b"
            << "a" << false << "a"
            << ""; // Reading the newest page again after the hub group was joined (again).
        // The page starts at b, which the list already holds, so a is merely older than the page
        // and stays. Since the list reaches further back than the page, its own cursor a and its
        // "more" flag stay as well, although the page says there is no more.
        QTest::newRow("caught up: missed messages join the end") << "set a,b,c more; merge b,c,d,e"
                                                                 << "a,b,c,d,e" << true << "a"
                                                                 << "";
        // e arrived live while d was missed. Appending whatever is new would give a,b,c,e,d; the
        // page's own order puts d between c and e.
        QTest::newRow("caught up: a missed message goes in before a live one")
            << "set a,b,c; append e; merge b,c,d,e"
            << "a,b,c,d,e" << false << "a"
            << "";
        // z is not in the page, yet at second 1000 it is newer than d, the page's last entry at
        // second 100. Its absence therefore says nothing about a deletion.
        QTest::newRow("caught up: a live message newer than the page stays after it")
            << "set a,b,c; late z; merge b,c,d"
            << "a,b,c,d,z" << false << "a"
            << "";
        // d lies in the range the page covers and is not newer than its end, yet the page lacks
        // it, so it counts as deleted. c keeps its place and takes the page's text, and e joins
        // the end.
        QTest::newRow("caught up: deleted and edited meanwhile") << "set a,b,c,d; merge b,c*,e"
                                                                 << "a,b,c,e" << false << "a"
                                                                 << "c";
        // z stands between b and c in the list but is newer than both. Position alone would make
        // it look deleted; its time of 1000 s against c's 99 s keeps it, and the order in which
        // things arrived is left alone.
        QTest::newRow("caught up: a message written after the page is not taken for deleted")
            << "set a,b; late z; append c; merge b,c"
            << "a,b,z,c" << false << "a"
            << "";
        // With no id in common there may be a gap of unknown size between b and x. The old rows
        // go, and the cursor and "more" flag are taken from the page.
        QTest::newRow("caught up: a page beyond the list replaces it") << "set a,b more; merge x,y,z more"
                                                                       << "x,y,z" << true << "x"
                                                                       << "";
        // An empty page means the channel has no messages left, so the list, the cursor and the
        // "more" flag are all cleared.
        QTest::newRow("caught up: an emptied place") << "set a,b; merge"
                                                     << "" << false << ""
                                                     << "";
    }
    // Each script's result is read twice, from the store and from a model that was attached before
    // the first step. A change the model missed or put in the wrong row shows up as a different id
    // list.
    void storeActions()
    {
        QFETCH(QString, script);
        ChannelMessageStore store;
        // The list view's model follows every change, row by row.
        MessageListModel model(store);
        model.setChannelId(QStringLiteral("c"));
        apply(store, script);
        QTEST(idsOf(store.messages(QStringLiteral("c"))), "ids");
        // The rows are compared with the same "ids" column as the store, so the model is held to
        // the store's order as well as its contents.
        QStringList rows;
        for (int row = 0; row < model.count(); ++row)
            rows.append(model.data(model.index(row), MessageListModel::IdRole).toString());
        QTEST(rows.join(QLatin1Char(',')), "ids");
        QTEST(store.hasMore(QStringLiteral("c")), "hasMore");
        // No cursor is turned into an empty string, which equals the empty cell in the table.
        QTEST(store.oldestId(QStringLiteral("c")).value_or(QString()), "oldestId");
        QStringList edited;
        for (const ChannelMessage& m : store.messages(QStringLiteral("c"))) {
            if (m.content == QLatin1String("edited"))
                edited.append(m.id);
        }
        QTEST(edited.join(QLatin1Char(',')), "edited");
    }

    // Deleting the message being replied to: quoting replies read "deleted", and so does the
    // composer's reply target, which stays so that the send can say why it is refused.
    void deletingTheReplyTarget()
    {
        ChannelMessageStore store;
        QSignalSpy targetSpy(&store, &ChannelMessageStore::replyTargetChanged);
        // The order matters: b must be in the store before r quotes it and before it can be made
        // the reply target.
        apply(store, QStringLiteral("set a,b; reply r>b; target b"));
        QVERIFY(store.replyTarget(QStringLiteral("c")));
        apply(store, QStringLiteral("delete b"));
        // b itself is gone from the list, while the reply r stays and carries the deletion in its
        // own copy of the quoted message.
        QCOMPARE(idsOf(store.messages(QStringLiteral("c"))), QStringLiteral("a,r"));
        const ChannelMessage reply = *store.message(QStringLiteral("c"), QStringLiteral("r"));
        QVERIFY(reply.replyTo->isDeleted);
        QVERIFY(reply.replyTo->content.isEmpty());
        QVERIFY(store.replyTarget(QStringLiteral("c")));
        QVERIFY(store.replyTarget(QStringLiteral("c"))->isDeleted);
        QVERIFY(store.replyTarget(QStringLiteral("c"))->content.isEmpty());
        QCOMPARE(targetSpy.size(), 2); // set, then marked by the deletion
        // The hub's own MessageDeleted arriving afterwards finds nothing.
        QSignalSpy changes(&store, &ChannelMessageStore::messagesChanged);
        // The second deletion must be silent: no change to the list, and no third signal for a
        // target that is already marked.
        store.deleteMessage(QStringLiteral("c"), QStringLiteral("b"));
        QCOMPARE(changes.size(), 0);
        QCOMPARE(targetSpy.size(), 2);
    }

    // A profile update reaches every message by the user in every channel, every reply quoting
    // the user, and a reply target written by the user; nobody else's records change.
    void authorProfileFansOut()
    {
        ChannelMessageStore store;
        store.setMessages(QStringLiteral("c"), {message("a", "c", "u1"), message("b", "c", "u2")}, false, {});
        store.setMessages(QStringLiteral("d"), {message("x", "d", "u1")}, false, {});
        // q is written by u2 but quotes u1. Its own author name must stay "U2" while the name
        // inside the quote changes, so the two places are checked separately.
        ChannelMessage quoting = message("q", "d", "u2");
        quoting.replyTo = MessageReplyRef{"a", "u1", "U1", std::nullopt, "text of a", false};
        store.appendMessage(quoting);
        store.setReplyTarget(QStringLiteral("c"), *store.message("c", "a"));

        QSignalSpy changes(&store, &ChannelMessageStore::messagesChanged);
        store.updateAuthorProfile(QStringLiteral("u1"), {{"authorDisplayName", "Yeni Ad"},
                                                         {"authorAvatarUrl", "https://x.test/a.png"},
                                                         {"authorUsername", "yeni"}});
        QCOMPARE(store.message("c", "a")->authorDisplayName, QStringLiteral("Yeni Ad"));
        QCOMPARE(store.message("c", "a")->authorUsername, QStringLiteral("yeni"));
        QCOMPARE(store.message("d", "x")->authorAvatarUrl, std::optional<QString>("https://x.test/a.png"));
        QCOMPARE(store.message("d", "q")->authorDisplayName, QStringLiteral("U2"));
        QCOMPARE(store.message("d", "q")->replyTo->authorDisplayName, QStringLiteral("Yeni Ad"));
        QCOMPARE(store.message("c", "b")->authorDisplayName, QStringLiteral("U2"));
        QCOMPARE(store.replyTarget("c")->authorDisplayName, QStringLiteral("Yeni Ad"));
        // The signal is counted per changed message, not per channel: a in channel c, then x and q
        // in channel d. Two would mean that the changes in d were announced together.
        QCOMPARE(changes.size(), 3); // a, x and q; b untouched

        // A patch without a username keeps the username; a null avatar removes the avatar.
        store.updateAuthorProfile(QStringLiteral("u1"),
                                  {{"authorDisplayName", "Üçüncü"}, {"authorAvatarUrl", QJsonValue::Null}});
        QCOMPARE(store.message("c", "a")->authorUsername, QStringLiteral("yeni"));
        // A null value and a missing key mean different things in a patch: null clears the field,
        // a missing key leaves it as it was.
        QCOMPARE(store.message("c", "a")->authorAvatarUrl, std::nullopt);
    }

    // Reaction updates go to everybody, so they cannot say which reactions are the reader's own.
    // The count is taken from the update and the flag from the stored message.
    void reactionsKeepMyFlag()
    {
        ChannelMessageStore store;
        ChannelMessage m = message("a");
        m.reactions = QJsonArray{QJsonObject{{"key", "👍"}, {"count", 1}, {"reactedByCurrentUser", true}}};
        store.setMessages(QStringLiteral("c"), {m}, false, {});
        // 👍 arrives with count 2 and no flag and must stay marked as mine. 🔥 arrives claiming the
        // flag, but nothing stored backs it, so it must come out unmarked.
        store.mergeMessageReactions(
            "c", "a",
            QJsonArray{QJsonObject{{"key", "👍"}, {"count", 2}},
                       QJsonObject{{"key", "🔥"}, {"count", 1}, {"reactedByCurrentUser", true}}});
        const QJsonArray merged = store.message("c", "a")->reactions;
        QCOMPARE(merged.size(), 2);
        QCOMPARE(merged.at(0)["count"].toInt(), 2);
        QCOMPARE(merged.at(0)["reactedByCurrentUser"].toBool(), true);
        QCOMPARE(merged.at(1)["reactedByCurrentUser"].toBool(), false); // broadcasts carry no flag
    }

    void queueingTheSameJumpTwiceChangesNothing()
    {
        ChannelMessageStore store;
        QSignalSpy jumps(&store, &ChannelMessageStore::jumpChanged);
        const JumpTarget target{QStringLiteral("s"), QStringLiteral("c"), QStringLiteral("m"),
                                QStringLiteral("reply")};
        // Queueing starts the loading state itself. While that lasts, an equal target is ignored,
        // so the second call must not emit the signal again.
        store.queueJumpTarget(target);
        store.queueJumpTarget(target);
        QCOMPARE(jumps.size(), 1);
        QVERIFY(store.jumpLoading());
        // Ending the load is what makes the same target acceptable again; without it a reader
        // could jump to a given message only once.
        store.setJumpLoading(false);
        store.queueJumpTarget(target); // no longer loading: queued again
        QVERIFY(store.jumpLoading());
    }

    // Headers: first, other author, or more than 300 s after the previous message.
    void grouping_data()
    {
        QTest::addColumn<QString>("previousAuthor");
        QTest::addColumn<int>("previousSecond");
        QTest::addColumn<QString>("author");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("header");
        QTest::newRow("same author, 10 s") << "u1" << 0 << "u1" << 10 << false;
        // The limit is inclusive: a gap of exactly 300 s still continues the group, and one second
        // more starts a new one.
        QTest::newRow("same author, exactly 300 s") << "u1" << 0 << "u1" << 300 << false;
        QTest::newRow("same author, 301 s") << "u1" << 0 << "u1" << 301 << true;
        QTest::newRow("other author, same second") << "u1" << 0 << "u2" << 0 << true;
        // The later row is 100 s older than the one before it. A negative gap does not exceed 300
        // s, so the group goes on.
        QTest::newRow("same author, clock skew backwards") << "u1" << 100 << "u1" << 0 << false;
    }
    void grouping()
    {
        QFETCH(QString, previousAuthor);
        QFETCH(int, previousSecond);
        QFETCH(QString, author);
        QFETCH(int, second);
        // The rule is checked twice, directly on milliseconds and then through rowMarks(), which
        // has to get the times out of the messages. The second check catches a list that applies
        // the rule to the wrong neighbour.
        QTEST(timeline::startsGroup(previousAuthor, kBase.addSecs(previousSecond).toMSecsSinceEpoch(), author,
                                    kBase.addSecs(second).toMSecsSinceEpoch()),
              "header");
        const QList<timeline::RowMarks> marks = timeline::rowMarks(
            {message("a", "c", previousAuthor, previousSecond), message("b", "c", author, second)}, {});
        QVERIFY(marks.at(0).header); // the first row always has one
        QTEST(marks.at(1).header, "header");
    }

    // Unread-recent rows and the divider above each run of them. Marks per row: "u" unread,
    // "|" divider, "." neither.
    void unreadMarks_data()
    {
        QTest::addColumn<QString>("firstUnreadId");
        QTest::addColumn<int>("firstUnreadSecond"); // -1: unknown
        QTest::addColumn<int>("joinedSecond");      // -1: unknown
        QTest::addColumn<QString>("marks");
        // Rows: a(u2, 0 s) b(u2, 10 s) c(me, 20 s) d(u2, 30 s) e(u2, 40 s)
        QTest::newRow("nothing unread") << "" << -1 << -1 << ".....";
        // Without an unread time only the named message is marked; d and e after it do not become
        // unread by position.
        QTest::newRow("from the first unread id") << "b" << -1 << -1 << ".|...";
        // b is written at exactly 10 s and stays read. c is newer but is the reader's own, so the
        // run begins at d with the divider and e continues it.
        QTest::newRow("strictly newer than the unread time") << "" << 10 << -1 << "...|u";
        // b is unread both by id and by time. c, the reader's own message, ends that run, so d
        // opens a second one and gets a divider of its own.
        QTest::newRow("id and time together, own message breaks the run") << "b" << 5 << -1 << ".|.|u";
        // Every row is newer than the unread time, but a and b were written before the join at 25
        // s and do not count. Only d and e are left.
        QTest::newRow("before joining is never unread") << "" << -10 << 25 << "...|u";
        // a is named as first unread but was written in the very second of joining. A message must
        // be strictly newer than the join to count, even when its id is given.
        QTest::newRow("joined exactly then is not unread either") << "a" << -1 << 0 << ".....";
    }
    void unreadMarks()
    {
        QFETCH(QString, firstUnreadId);
        QFETCH(int, firstUnreadSecond);
        QFETCH(int, joinedSecond);
        timeline::UnreadContext context;
        context.currentUserId = QStringLiteral("me");
        // An empty id stands for no first unread message, just as -1 leaves a time unset. Any
        // other negative number is a real offset before the base, as in the row that uses -10.
        context.firstUnreadMessageId = firstUnreadId;
        if (firstUnreadSecond != -1)
            context.firstUnreadAtMs = kBase.addSecs(firstUnreadSecond).toMSecsSinceEpoch();
        if (joinedSecond != -1)
            context.joinedAtMs = kBase.addSecs(joinedSecond).toMSecsSinceEpoch();
        const QList<ChannelMessage> list{message("a", "c", "u2", 0), message("b", "c", "u2", 10),
                                         message("c", "c", "me", 20), message("d", "c", "u2", 30),
                                         message("e", "c", "u2", 40)};
        QString shown;
        for (const timeline::RowMarks& row : timeline::rowMarks(list, context)) {
            // A divider may stand only above an unread row, so the single character "|" is enough
            // to mean both in the string built here.
            QVERIFY(!row.unreadDivider || row.unreadRecent);
            shown += row.unreadDivider  ? QLatin1Char('|')
                     : row.unreadRecent ? QLatin1Char('u')
                                        : QLatin1Char('.');
        }
        QTEST(shown, "marks");
    }

    // Tokens become "@label" spans and back, unchanged.
    void mentionRoundTrip_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("spans");
        const QString ali = uid('a');
        const QString mod = uid('b');
        QTest::newRow("user") << "selam <@" + ali + ">!"
                              << "selam @Ali Baba!" << 1;
        // This member also has the display name "Ceyda"; the nickname "Ceylo" is what must be
        // shown.
        QTest::newRow("nickname wins") << "<@" + uid('c') + "> bak"
                                       << "@Ceylo bak" << 1;
        QTest::newRow("role") << "<@&" + mod + "> yardım"
                              << "@Moderatör yardım" << 1;
        // With no text in between, each span ends exactly where the next one starts, so an offset
        // wrong by one would swallow an "@".
        QTest::newRow("spans next to each other") << "<@" + ali + "><@&" + mod + "><@" + ali + ">"
                                                  << "@Ali Baba@Moderatör@Ali Baba" << 3;
        QTest::newRow("only mention tokens") << "<@" + ali + "> <@&" + mod + ">"
                                             << "@Ali Baba @Moderatör" << 2;
        // Nobody in the label table has these ids. The labels fall back to the words for a user
        // and a role, but both still become spans.
        QTest::newRow("unknown ids use the fallbacks") << "<@" + uid('f') + "> <@&" + uid('e') + ">"
                                                       << "@mention @role" << 2;
        QTest::newRow("everyone and here stay text") << "@everyone @here"
                                                     << "@everyone @here" << 0;
        // One id is far too short and the other has 35 characters instead of 36. Neither is taken
        // for a token, so the text passes through both ways as it stands.
        QTest::newRow("malformed tokens stay text") << "<@123> <@&" + ali.left(35) + ">"
                                                    << "<@123> <@&" + ali.left(35) + ">" << 0;
        // Direction marks and zero-width spaces count as characters of the text although they show
        // nothing. The span has to start after them and end before them for the round trip to give
        // the same content.
        QTest::newRow("right-to-left and zero-width text around")
            << QString::fromUtf8("\u200f\u05e9\u05dc\u05d5\u05dd <@") + ali + QString::fromUtf8(">\u200b")
            << QString::fromUtf8("\u200f\u05e9\u05dc\u05d5\u05dd @Ali Baba\u200b") << 1;
    }
    void mentionRoundTrip()
    {
        QFETCH(QString, content);
        // The text and the spans are checked first, then everything is encoded again. Comparing
        // with the original content shows that no id was lost, even where the label alone could
        // not bring it back.
        const EditorText decoded = decode(content, labels());
        QTEST(decoded.value, "shown");
        // QTEST wants the value in the column's exact type, so the size is cast to the declared
        // int.
        QTEST(int(decoded.mentions.size()), "spans");
        // A span runs from start up to but not including end, and the "@" belongs to it although
        // the label does not contain it.
        for (const MentionSpan& span : decoded.mentions)
            QCOMPARE(decoded.value.mid(span.start, span.end - span.start), QLatin1Char('@') + span.label);
        // Unknown ids decode to a fallback label but keep their id, so nothing is lost.
        QCOMPARE(encode(decoded.value, decoded.mentions), content);
    }

    // One line of preview: tokens as labels, white space collapsed, cut at the length but never
    // inside a character.
    void previewLine_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("preview");
        // This emoji takes two UTF-16 units in a QString, so a cut counted in units can fall in
        // its middle.
        const QString thumbs = QString::fromUtf8("\U0001F44D");
        QTest::newRow("labels and collapsed space")
            << "selam\n\n  <@" + uid('a') + ">\tnasılsın" << 40 << "selam @Ali Baba nasılsın";
        QTest::newRow("cut at the length") << "abcdefghij" << 4 << "abcd";
        // "ab" takes two units and the first emoji two more, which fills the limit of 4 exactly.
        QTest::newRow("cut after a whole emoji") << "ab" + thumbs + thumbs << 4 << "ab" + thumbs;
        // The limit of 4 falls between the two halves of the emoji. The cut moves back to 3 units,
        // since half a pair is not a valid character.
        QTest::newRow("cut inside an emoji goes before it") << "abc" + thumbs + "d" << 4 << "abc";
        // Five units hold two emoji and half of the third, so the result is 4 units long.
        QTest::newRow("only emoji") << thumbs.repeated(3) << 5 << thumbs.repeated(2);
    }
    void previewLine()
    {
        QFETCH(QString, content);
        QFETCH(int, maxLength);
        QTEST(previewText(content, labels(), maxLength), "preview");
    }

    // Edits against spans: what stays a token and what turns into plain text.
    void editsAgainstSpans_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("at");      // position in the shown text
        QTest::addColumn<int>("removed"); // characters removed there
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("encoded");
        const QString ali = "<@" + uid('a') + ">";
        const QString mod = "<@&" + uid('b') + ">";
        // Shown: "@Ali Baba @Moderatör sonra" (span 0..9 and 10..20)
        const QString both = ali + " " + mod + " sonra";
        // Position 3 is the "i" of "Ali". The first mention turns into plain text without its id,
        // while the second moves one place to the left and stays a token.
        QTest::newRow("delete one character inside the first span") << both << 3 << 1 << ""
                                                                    << "@Al Baba " + mod + " sonra";
        // Position 12 is the "o" of "@Moderatör", whose span starts at 10. The first span ends at
        // 9, before the edit, and is not affected.
        QTest::newRow("delete inside the second span keeps the first")
            << both << 12 << 1 << "" << ali + " @Mderatör sonra";
        // Position 9 is the first span's end, which is not part of it, so the "!" lands outside
        // and both tokens survive.
        QTest::newRow("typing right after a span keeps it")
            << both << 9 << 0 << "!" << ali + "! " + mod + " sonra";
        QTest::newRow("typing before everything shifts both") << both << 0 << 0 << "hey "
                                                              << "hey " + both;
        QTest::newRow("typing at the end") << both << 26 << 0 << "." << both + ".";
        // Characters 5 to 14 go, which takes the end of the first label and the start of the
        // second. What is left is "@Ali ", the typed "x" and "ratör sonra", with no token in it.
        QTest::newRow("replacing across both spans drops both") << both << 5 << 10 << "x"
                                                                << "@Ali xratör sonra";
        // Adjacent spans: "@Ali Baba@Moderatör"
        QTest::newRow("adjacent: delete the last character of the first") << ali + mod << 8 << 1 << ""
                                                                          << "@Ali Bab" + mod;
        // Position 9 is the end of one span and the start of the next. The inserted space belongs
        // to neither: the first stays put and the second moves by one.
        QTest::newRow("adjacent: insert between them keeps both")
            << ali + mod << 9 << 0 << " " << ali + " " + mod;
        // The removed character is the second mention's "@". Without it the rest is only a word,
        // and the first mention, ending just before it, is kept.
        QTest::newRow("adjacent: delete the first character of the second")
            << ali + mod << 9 << 1 << "" << ali + "Moderatör";
    }
    void editsAgainstSpans()
    {
        QFETCH(QString, content);
        QFETCH(int, at);
        QFETCH(int, removed);
        QFETCH(QString, inserted);
        const EditorText before = decode(content, labels());
        // The edit is replayed as a text field would do it. carrySpans() is given only the two
        // texts and the old spans, not the position, so it has to work out what changed by
        // comparing them.
        const QString after = before.value.left(at) + inserted + before.value.mid(at + removed);
        QTEST(encode(after, carrySpans(before.value, after, before.mentions)), "encoded");
    }

    // Shown text in pieces: mentions, links with their trailing punctuation cut, and the
    // "@everyone"/"@here" pills, everything else plain text.
    void contentSegments_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("pieces"); // kind:text, joined by " | "
        // The full stop ends the sentence, not the address, so it is cut off the link and shown as
        // text; otherwise the link would lead somewhere else.
        QTest::newRow("link then a full stop") << "bak https://example.com/a."
                                               << "text:bak  | link:https://example.com/a | text:.";
        // After the address stand ")" and "!". The "!" is cut, and so is the last ")", because it
        // has no opening partner inside the link. The one that closes "(içecek" has a partner and
        // stays.
        QTest::newRow("parentheses kept when balanced")
            << "(https://tr.wikipedia.org/wiki/Çay_(içecek))!"
            << "text:( | link:https://tr.wikipedia.org/wiki/Çay_(içecek) | text:)!";
        QTest::newRow("link stops at white space and <") << "https://a.test/x<b>"
                                                         << "link:https://a.test/x | text:<b>";
        // None of these characters ends a link. They reach the link's address unchanged, so
        // whatever opens it must treat the address as one value.
        QTest::newRow("shell characters stay in the link")
            << "koş https://a.test/r?a=1;b|c$d`e\\f\"g{h}^"
            << "text:koş  | link:https://a.test/r?a=1;b|c$d`e\\f\"g{h}^";
        // Only web addresses become links; anything with another scheme is shown but cannot be
        // clicked.
        QTest::newRow("other schemes stay text") << "javascript:alert(1) ftp://a.test"
                                                 << "text:javascript:alert(1) ftp://a.test";
        QTest::newRow("inside a word stays text") << "xhttps://a.test"
                                                  << "text:xhttps://a.test";
        QTest::newRow("a scheme without a host stays text") << "https:// boş"
                                                            << "text:https:// boş";
        // Matching ignores case, but the piece keeps the spelling that was typed, and the "!"
        // after the word is left out of it.
        QTest::newRow("everyone and here, any case")
            << "@Everyone ve @here!"
            << "everyone:@Everyone | text: ve  | everyone:@here | text:!";
        // None of the three stands alone: one has a letter before its "@", one a second "@", and
        // one runs on into a longer word. All of it stays a single text piece.
        QTest::newRow("not inside words or after @") << "me@here.com @@everyone @everyones"
                                                     << "text:me@here.com @@everyone @everyones";
        // Mention pieces hold the bare label here, without the "@", whereas an "everyone" piece
        // keeps its own. The "<" of the next token is not drawn into the link.
        QTest::newRow("mentions next to a link")
            << "<@" + uid('a') + ">https://a.test <@&" + uid('b') + ">"
            << "user:Ali Baba | link:https://a.test | text:  | role:Moderatör";
        QTest::newRow("markup is only text") << "<b>kalın</b> <img src=x onerror=y>"
                                             << "text:<b>kalın</b> <img src=x onerror=y>";
    }
    void contentSegments()
    {
        QFETCH(QString, content);
        QStringList pieces;
        QString joined;
        for (const Segment& segment : segments(content, labels())) {
            pieces.append(segment.kind + QLatin1Char(':') + segment.text);
            // A mention piece has to carry the id as well as the label, since labels are not
            // unique and cannot lead back to the user or role.
            if (segment.kind == QLatin1String("user") || segment.kind == QLatin1String("role"))
                QVERIFY(segment.id == uid('a') || segment.id == uid('b'));
        }
        QTEST(pieces.join(QStringLiteral(" | ")), "pieces");
    }

    // Pieces of a flowing row: words keep the white space after them, line breaks are pieces
    // of their own, and mentions and links stay whole.
    void flowingPieces_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("pieces"); // kind:text, joined by " | "
        // Both spaces after "iki" stay with that word, so joining the pieces of a line gives its
        // text back unchanged. The line break has no text of its own.
        QTest::newRow("words and a line break")
            << "iki  kelime\nalt satır <@" + uid('a') + ">"
            << "text:iki   | text:kelime | break: | text:alt  | text:satır  | user:Ali Baba";
        // Space with no word before it becomes a piece by itself, and two line breaks in a row
        // give two pieces, which keeps the empty line between them.
        QTest::newRow("leading space and blank lines")
            << " https://a.test\n\n@here"
            << "text:  | link:https://a.test | break: | break: | everyone:@here";
        // A piece is never split for length; fitting 300 characters into a row is left to whatever
        // lays the pieces out.
        QTest::newRow("a long word stays one piece")
            << QString(300, QLatin1Char('x')) + " <@&" + uid('b') + ">"
            << "text:" + QString(300, QLatin1Char('x')) + "  | role:Moderatör";
    }
    void flowingPieces()
    {
        QFETCH(QString, content);
        QStringList pieces;
        // flowPieces() works on the result of segments(), so mentions and links are already whole
        // pieces when the text around them is split into words.
        for (const Segment& piece : flowPieces(segments(content, labels())))
            pieces.append(piece.kind + QLatin1Char(':') + piece.text);
        QTEST(pieces.join(QStringLiteral(" | ")), "pieces");
    }

    // A refused text put back before what was typed meanwhile: its own line, both sets of
    // mentions kept where they belong, the caret where the typing was.
    void joiningARefusedText_data()
    {
        QTest::addColumn<QString>("refused"); // encoded
        QTest::addColumn<QString>("typed");   // encoded
        QTest::addColumn<int>("typedCaret");
        QTest::addColumn<QString>("expected"); // encoded
        QTest::addColumn<int>("caret");
        // With nothing typed no line break is added, and the caret goes to the end of the refused
        // text: 4 characters for "bak " and 9 for "@Ali Baba" make 13.
        QTest::newRow("nothing typed") << "bak <@" + uid('a') + ">"
                                       << "" << 0 << "bak <@" + uid('a') + ">" << 13;
        // The refused text shows as 13 characters and the line break is one more, so the typed
        // text starts at 14. Its caret at 5 becomes 19, and the role's span must move by the same
        // 14 to encode correctly.
        QTest::newRow("typed on") << "ilk <@" + uid('a') + ">"
                                  << "<@&" + uid('b') + "> ikinci" << 5
                                  << "ilk <@" + uid('a') + ">\n<@&" + uid('b') + "> ikinci" << 19;
        // An empty refused text must not put an empty line in front, so text and caret stay as
        // they are.
        QTest::newRow("only typed") << ""
                                    << "yeni" << 2 << "yeni" << 2;
    }
    void joiningARefusedText()
    {
        QFETCH(QString, refused);
        QFETCH(QString, typed);
        QFETCH(int, typedCaret);
        EditorText current = decode(typed, labels());
        // The caret counts characters of the shown text, not of the encoded text with its longer
        // tokens.
        current.caret = typedCaret;
        const EditorText joined = joinLines(decode(refused, labels()), current);
        QTEST(encode(joined.value, joined.mentions), "expected");
        QTEST(joined.caret, "caret");
    }

    // A message that is only its link preview's address shows the preview alone.
    void textNextToALinkPreview_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("previewUrl"); // empty: no preview
        QTest::addColumn<bool>("shown");
        QTest::newRow("plain text") << "merhaba"
                                    << "" << true;
        QTest::newRow("blank") << "  \n "
                               << "" << false;
        // White space around the address is ignored in the comparison, so a stray space does not
        // bring the text back.
        QTest::newRow("only the preview's address") << " https://a.test/x "
                                                    << "https://a.test/x" << false;
        QTest::newRow("address and more") << "bak https://a.test/x"
                                          << "https://a.test/x" << true;
        // Without a preview the address itself must stay visible, or the message would show
        // nothing at all.
        QTest::newRow("an address without a preview") << "https://a.test/x"
                                                      << "" << true;
    }
    void textNextToALinkPreview()
    {
        QFETCH(QString, content);
        QFETCH(QString, previewUrl);
        // An invalid QVariant stands for no preview; otherwise it is a map holding the address
        // under "url".
        const QVariant preview =
            previewUrl.isEmpty() ? QVariant() : QVariant(QVariantMap{{QStringLiteral("url"), previewUrl}});
        QTEST(ChannelTimeline::showsText(content, preview), "shown");
    }

    // A row's text: one plain run when nothing in it is a mention or a link; otherwise pieces,
    // mentions read "@" + label, a role takes its colour, and a break that ends an empty line
    // stands for a blank line of its own.
    void rowLayout_data()
    {
        QTest::addColumn<QString>("content");
        // "plain:" + text, or the pieces as kind:text[~color][~blank] joined by " | "
        QTest::addColumn<QString>("expected");
        // Line breaks and double spaces alone do not call for pieces. The text is passed on in one
        // run with its white space untouched.
        QTest::newRow("plain text") << "merhaba  dünya\nikinci satır"
                                    << "plain:merhaba  dünya\nikinci satır";
        QTest::newRow("nothing") << ""
                                 << "plain:";
        QTest::newRow("markup is plain text") << "<b>kalın</b>"
                                              << "plain:<b>kalın</b>";
        // The presenter puts the "@" in front of the label itself, unlike the bare labels that
        // segments() gives.
        QTest::newRow("a user") << "selam <@" + uid('a') + ">"
                                << "text:selam  | user:@Ali Baba";
        // The space after the mention is a piece of its own, because flowing text attaches white
        // space only to a word before it.
        QTest::newRow("a role and its colour") << "<@&" + uid('b') + "> bak"
                                               << "role:@Moderatör~#e67e22 | text:  | text:bak";
        QTest::newRow("somebody unknown") << "<@" + uid('d') + ">"
                                          << "user:@mention";
        // The first break ends the mention's line and the second ends an empty one, so only the
        // second is blank. The last break ends the line with "bak" and is an ordinary one.
        QTest::newRow("a blank line between") << "<@" + uid('a') + ">\n\nbak\n"
                                              << "user:@Ali Baba | break: | break:~blank | text:bak | break:";
        // Nothing stands before the first break, so the line it ends is empty and needs a height
        // of its own.
        QTest::newRow("a leading line break")
            << "\nhttps://a.test @here"
            << "break:~blank | link:https://a.test | text:  | everyone:@here";
    }
    void rowLayout()
    {
        QFETCH(QString, content);
        const Directory directory;
        const MessagePresenter presenter(directory);
        const QVariantMap layout = presenter.layout(content);
        QString shown;
        // The layout has two shapes: a plain one holding "text", or one holding a list of
        // "pieces". Both are written as one string so that a single column can describe either.
        if (layout.value("plain").toBool()) {
            shown = "plain:" + layout.value("text").toString();
        } else {
            QStringList pieces;
            for (const QVariant& value : layout.value("pieces").toList()) {
                const QVariantMap piece = value.toMap();
                QString text = piece.value("kind").toString() + ':' + piece.value("text").toString();
                // Colour and blank marks are written only when they are set, so an unexpected one
                // makes the comparison fail.
                if (const QString color = piece.value("color").toString(); !color.isEmpty())
                    text += '~' + color;
                if (piece.value("blank").toBool())
                    text += QStringLiteral("~blank");
                pieces.append(text);
            }
            shown = pieces.join(QStringLiteral(" | "));
        }
        QTEST(shown, "expected");
        // The unflowed segments name the same colours.
        for (const QVariant& value : presenter.segments(content)) {
            const QVariantMap segment = value.toMap();
            // A missing "color" reads as an empty string, so this also shows that users, links and
            // plain text carry no colour.
            QCOMPARE(segment.value("color").toString(),
                     segment.value("kind") == QStringLiteral("role") ? QStringLiteral("#e67e22") : QString());
        }
    }

    // A reply's quoted line: mentions as labels, white space collapsed, at most 72 characters.
    void replyPreviewLine_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mentions as labels") << "  <@" + uid('a') + ">  ve\n<@&" + uid('b') + "> "
                                            << "@Ali Baba ve @Moderatör";
        QTest::newRow("72 characters stay whole")
            << QString(72, QLatin1Char('y')) << QString(72, QLatin1Char('y'));
        // With the label in place the line is 80 characters long: 70, a space and 9 for "@Ali
        // Baba". The cut at 72 leaves only the "@", so labels are filled in before the length is
        // measured.
        QTest::newRow("longer is cut")
            << QString(70, QLatin1Char('x')) + " <@" + uid('a') + ">" << QString(70, QLatin1Char('x')) + " @";
    }
    void replyPreviewLine()
    {
        QFETCH(QString, content);
        const Directory directory;
        QTEST(MessagePresenter(directory).replyPreview(content), "expected");
    }

    // What a row offers: a reply always; editing and removing only on one's own live message.
    void rowActions_data()
    {
        QTest::addColumn<bool>("isOwn");
        QTest::addColumn<bool>("isDeleted");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("remove");
        QTest::newRow("own") << true << false << true << true;
        // Being the author is not enough: a deleted message offers neither action even to its own
        // writer.
        QTest::newRow("own, deleted") << true << true << false << false;
        QTest::newRow("someone else's") << false << false << false << false;
        QTest::newRow("someone else's, deleted") << false << true << false << false;
    }
    void rowActions()
    {
        QFETCH(bool, isOwn);
        QFETCH(bool, isDeleted);
        const QVariantMap actions = MessagePresenter::rowActions(isOwn, isDeleted);
        // Compared as a QVariant, because a missing key would give an invalid value and fail here.
        // For the other two actions a missing key reads the same as false.
        QCOMPARE(actions.value("reply"), QVariant(true));
        QTEST(actions.value("edit").toBool(), "edit");
        QTEST(actions.value("remove").toBool(), "remove");
    }

    void mentionQueryAndApply()
    {
        QVERIFY(!mentionQuery(QStringLiteral("mail@host"), 9)); // "@" inside a word
        QVERIFY(!mentionQuery(QStringLiteral("@ali veli"), 9)); // white space after the "@"
        QCOMPARE(mentionQuery(QStringLiteral("(@al"), 4)->query, QStringLiteral("al"));
        // An "@" with nothing after it is a query with empty text, which is not the same as no
        // query: it opens the list with the roles.
        QCOMPARE(mentionQuery(QStringLiteral("hey @"), 5)->query, QString());
        // A mention typed out by hand is sent as plain text.
        EditorText typed{QStringLiteral("@Ali Baba"), {}, 9};
        QCOMPARE(encode(typed.value, typed.mentions), QStringLiteral("@Ali Baba"));

        // The shown text is "@Moderatör ve @al" and the query covers the last three characters.
        // The role's span comes before it and must come through the replacement unharmed.
        EditorText text = decode("<@&" + uid('b') + "> ve @al", labels());
        const MentionQuery query = *mentionQuery(text.value, int(text.value.size()));
        text = applyMention(text, query, uid('a'), QStringLiteral("user"), QStringLiteral("Ali Baba"));
        // The chosen label replaces the typed "@al" and is followed by a space, so writing can go
        // on at once with the caret behind it.
        QCOMPARE(text.value, QStringLiteral("@Moderatör ve @Ali Baba "));
        QCOMPARE(text.caret, int(text.value.size()));
        QCOMPARE(encode(text.value, text.mentions), "<@&" + uid('b') + "> ve <@" + uid('a') + "> ");
    }

    // "@" alone offers roles only (up to 8); "@" and a letter offers users (up to 8) and roles
    // (up to 5). Never the writer, members who turned mentions off, the default role or roles
    // that cannot be mentioned.
    void mentionSuggestionLimits()
    {
        // The writer's name starts with "A" like the query used below, so the writer is left out
        // because of the id and not for lack of a match.
        QList<MemberInfo> members{member("me", "Ayşe Ben", "ayse")};
        // Twelve matching members are more than the limit of 8. The two-digit numbers make sorting
        // by text agree with the order of the numbers.
        for (int i = 0; i < 12; ++i)
            members.append(member(QStringLiteral("m%1").arg(i),
                                  QStringLiteral("Arda %1").arg(i, 2, 10, QLatin1Char('0')),
                                  QStringLiteral("arda%1").arg(i)));
        MemberInfo silent = member("s", "Aslı", "asli");
        silent.mentionsEnabled = false;
        members.append(silent);
        // The nickname is what brings this member into the results for "A" and sorts it first, as
        // neither "Zeynep" nor "zey" starts with that letter.
        members.append(member("n", "Zeynep", "zey", QStringLiteral("Akasya")));
        QList<RoleInfo> roles;
        // Ten roles exceed both limits, 8 for an empty query and 5 for one with text, and their
        // rising positions make r9 the highest.
        for (int i = 0; i < 10; ++i)
            roles.append(role(QStringLiteral("r%1").arg(i), QStringLiteral("Ajan %1").arg(i), i));
        // At position 50 this role would head the list if it were let through, so the check on the
        // first role below also shows that it was left out.
        roles.append(role("hidden", "Ayrıcalıklı", 50, false));
        RoleInfo everyone = role("everyone", "@everyone", 0);
        everyone.isSystemDefault = true;
        roles.append(everyone);

        const MentionSuggestions all = mentionSuggestions({}, members, roles, "me", "tr");
        QVERIFY(all.users.isEmpty());
        QCOMPARE(all.roles.size(), 8);
        QCOMPARE(all.roles.first().id, QStringLiteral("r9")); // highest position first

        const MentionSuggestions a = mentionSuggestions(QStringLiteral("A"), members, roles, "me", "tr");
        QCOMPARE(a.users.size(), 8);
        QCOMPARE(a.roles.size(), 5);
        QCOMPARE(a.users.first().userId, QStringLiteral("n")); // "Akasya" sorts before "Arda 00"
        for (const MemberInfo& m : a.users)
            QVERIFY(m.userId != "me" && m.userId != "s");

        // Matching ignores case, and the username counts too.
        const MentionSuggestions zey = mentionSuggestions(QStringLiteral("ZEY"), members, roles, "me", "tr");
        QCOMPARE(zey.users.size(), 1);
    }

    void slashCommands()
    {
        ServerCommand zar;
        zar.id = "1";
        zar.name = "zar";
        zar.botDisplayName = "Zar Botu";
        // Each option is a name and whether it is required: true is written in angle brackets in
        // the syntax line, false in square ones.
        zar.options = {{"yüz", true}, {"adet", false}};
        ServerCommand echo1;
        echo1.id = "2";
        echo1.name = "yankı";
        echo1.botDisplayName = "Bot A";
        // Two bots offer a command of the same name, so the name alone does not identify it; only
        // the id and the bot differ.
        ServerCommand echo2 = echo1;
        echo2.id = "3";
        echo2.botDisplayName = "Bot B";
        const QList<ServerCommand> commands{zar, echo1, echo2};

        QCOMPARE(commandSyntax(zar), QStringLiteral("/zar <yüz> [adet]"));
        // Space before the slash is allowed and the name is compared in lower case. The arguments
        // lose the space around them but keep what is between them.
        QCOMPARE(parseCommand(QStringLiteral("  /ZAR 6 2 "))->name, QStringLiteral("zar"));
        QCOMPARE(parseCommand(QStringLiteral("  /ZAR 6 2 "))->arguments, QStringLiteral("6 2"));
        // The slash has to be the first visible character, so a path or a fraction inside a
        // sentence does not start a command.
        QVERIFY(!parseCommand(QStringLiteral("a /zar")));
        QCOMPARE(resolveCommand(commands, "zar", {})->id, QStringLiteral("1"));
        QVERIFY(!resolveCommand(commands, "yankı", {}));                           // two bots, nothing chosen
        QCOMPARE(resolveCommand(commands, "yankı", "3")->id, QStringLiteral("3")); // the choice decides
        QVERIFY(!resolveCommand(commands, "yok", {})); // sent as an ordinary message
        QCOMPARE(commandsNamed(commands, "yankı"), 2);

        QCOMPARE(commandContext(QStringLiteral(" /ya"), 4)->query, QStringLiteral("ya"));
        QVERIFY(!commandContext(QStringLiteral("/zar 6"), 6)); // caret in the arguments
        // The letter stands inside "yankı" and "zar" rather than at the start, so a command is
        // found by any part of its name.
        const QList<ServerCommand> found = commandSuggestions(QStringLiteral("a"), commands, "tr");
        QStringList order;
        for (const ServerCommand& command : found)
            order.append(command.id);
        QCOMPARE(order.join(','), QStringLiteral("2,3,1")); // by name, then by bot
        QCOMPARE(commandSuggestions(QStringLiteral("z"), commands, "tr").first().id, QStringLiteral("1"));
        EditorText text{QStringLiteral("/ya ilk"), {}, 3};
        text = applyCommand(text, *commandContext(text.value, 3), echo2);
        // Only "/ya" is replaced. The space already in front of "ilk" is used instead of adding a
        // second one, and the caret goes behind it: 6 characters for "/yankı" and one more make 7.
        QCOMPARE(text.value, QStringLiteral("/yankı ilk"));
        QCOMPARE(text.caret, 7);
    }

    // The list view's model follows the store row by row: never a reset.
    void listModelUpdatesInPlace()
    {
        ChannelMessageStore store;
        store.setMessages("c", {message("a", "c", "u1", 0), message("b", "c", "u1", 10)}, true, "a");
        MessageListModel model(store);
        model.setChannelId("c");
        QCOMPARE(model.count(), 2);
        // The spies are attached after the first load, so whatever setChannelId() does to fill the
        // model is not counted against the rule.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        store.appendMessage(message("c", "c", "u1", 20));
        QCOMPARE(inserted.size(), 1);
        // The signal's arguments are the parent, the first row and the last row, so index 1 is the
        // row where the insertion began.
        QCOMPARE(inserted.at(0).at(1).toInt(), 2);
        QCOMPARE(model.get(2).value("showsHeader"), QVariant(false)); // continues the group

        // An older page by the same author: one block at the top, and the old first row now
        // continues the group the page started.
        changed.clear();
        store.prependMessages("c", {message("x", "c", "u1", -20), message("y", "c", "u1", -10)}, false, "x");
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(inserted.at(1).at(1).toInt(), 0);
        QCOMPARE(inserted.at(1).at(2).toInt(), 1);
        QCOMPARE(model.get(2).value("messageId"), QVariant("a"));
        QCOMPARE(model.get(2).value("showsHeader"), QVariant(false));
        // The one change is the old first row a, whose header went away. The rows of the new page
        // are announced by the insertion alone.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model.get(0).value("showsHeader"), QVariant(true));
        QCOMPARE(model.get(1).value("showsHeader"), QVariant(false));

        // Deleting the first row makes the next one the head of the group.
        changed.clear();
        // Row x held the group's header. Once it is gone, y has to take it over, which the view
        // learns from a single change signal.
        store.deleteMessage("c", "x");
        QCOMPARE(removed.size(), 1);
        QCOMPARE(model.get(0).value("messageId"), QVariant("y"));
        QCOMPARE(model.get(0).value("showsHeader"), QVariant(true));
        QCOMPARE(changed.size(), 1);

        // A newest page that shares rows with the list keeps them.
        store.setMessages(
            "c", {message("b", "c", "u1", 10), message("c", "c", "u1", 20), message("d", "c", "u1", 30)},
            true, "b");
        // Before this call the list was y,a,b,c. The view must see y and a removed and d inserted,
        // while b and c stay the same rows, so the scroll position has something to hold on to.
        QCOMPARE(model.count(), 3);
        QCOMPARE(resets.size(), 0);
        QStringList ids;
        for (int row = 0; row < model.count(); ++row)
            ids.append(model.get(row).value("messageId").toString());
        QCOMPARE(ids.join(','), QStringLiteral("b,c,d"));

        // Another channel's events do not touch this list.
        inserted.clear();
        store.appendMessage(message("o", "other"));
        QCOMPARE(inserted.size(), 0);
    }

    // Typing entries: one per user, moved to the end by a new signal, gone 3 s after the
    // latest signal; the line names one, two, or counts three and more.
    void typingExpiresAndReads()
    {
        // Time moves only when advance() is called, so the limits can be checked to the
        // millisecond without waiting. Each object below is declared after the ones it is given,
        // so it is destroyed before them.
        ManualScheduler scheduler;
        HubStatusStore hub(nullptr);
        hub.setScheduler(&scheduler);
        MemoryStorage storage;
        SettingsStore settings(&storage);
        // The language is fixed first, so the expected sentences do not depend on the machine's
        // own setting.
        settings.setLocalePreference(QStringLiteral("en"));
        Localizer localizer(&settings, nullptr);
        TypingLine line(hub, localizer);
        line.setKey(QStringLiteral("c"));
        // The names go through fromUtf8() because "Ayşe" does not fit Latin-1; keys and user ids
        // are plain ASCII.
        const auto signal = [&](const char* user, const char* name, const char* key = "c") {
            hub.noteTyping(QString::fromLatin1(key), {QString::fromLatin1(key), QString::fromLatin1(user),
                                                      QString::fromLatin1(user), QString::fromUtf8(name)});
        };

        signal("u1", "Ali");
        // The name stands between U+2068 and U+2069, which isolate its writing direction, so a
        // right-to-left name cannot reorder the sentence around it.
        QCOMPARE(line.text(), QStringLiteral("\u2068Ali\u2069 is typing..."));
        scheduler.advance(1000);
        signal("u2", "Ayşe");
        QCOMPARE(line.text(), QStringLiteral("\u2068Ali\u2069 and \u2068Ayşe\u2069 are typing..."));
        scheduler.advance(1000);
        signal("u1", "Ali"); // 2 s after the first: still one entry, now last
        QCOMPARE(line.text(), QStringLiteral("\u2068Ayşe\u2069 and \u2068Ali\u2069 are typing..."));
        signal("u3", "Can");
        QCOMPARE(line.text(), QStringLiteral("3 people are typing..."));
        signal("u9", "Başka", "conversation"); // another place never shows here
        QCOMPARE(line.count(), 3);

        scheduler.advance(2000); // Ayşe's signal is 3 s old now; Ali's first timer was replaced
        QCOMPARE(line.text(), QStringLiteral("\u2068Ali\u2069 and \u2068Can\u2069 are typing..."));
        // The clock stands at 4999 ms. Ali and Can both signalled at 2000 ms and last until 5000
        // ms, so one more millisecond must remove both together.
        scheduler.advance(999); // 2999 ms after Ali's second signal
        QCOMPARE(line.count(), 2);
        scheduler.advance(1);
        QCOMPARE(line.count(), 0);
        QCOMPARE(line.text(), QString());
        // Entries elsewhere expire by the same clock even though no line is watching that place.
        QCOMPARE(hub.typing(QStringLiteral("conversation")).size(), 0);

        // The line already exists, so the new language has to reach its next text without the line
        // being built again.
        settings.setLocalePreference(QStringLiteral("tr"));
        signal("u1", "Ali");
        QCOMPARE(line.text(), QStringLiteral("\u2068Ali\u2069 yazıyor..."));
        hub.reset(); // sign-out drops every entry
        QCOMPARE(line.count(), 0);
    }

private:
    // The one set of names behind the text tables: ids a and c are users and b is a role, and any
    // other id ends up with the fallback words. Changing a label's length moves the offsets in the
    // edit and caret rows. It is static so that Directory can use it without a test object.
    static MentionLabels labels()
    {
        return MentionLabels::from(
            {member(uid('a'), "Ali Baba", "ali"), member(uid('c'), "Ceyda", "ceyda", "Ceylo")},
            {role(uid('b'), "Moderatör", 3)}, "mention", "role");
    }

    // The tables' members and roles, the role with a colour.
    struct Directory final : MentionDirectory
    {
        // The class name is needed here: inside this struct a plain labels() would be this same
        // method and would call itself without end.
        [[nodiscard]] MentionLabels labels() const override { return TestMessagingRules::labels(); }
        [[nodiscard]] QHash<QString, QString> roleColors() const override
        {
            // Only the role has an entry, so a colour on any other kind of piece cannot come from
            // this table.
            return {{uid('b'), QStringLiteral("#e67e22")}};
        }
    };
};

// Supplies the program's main(), which runs the class above. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file, and the generated code needs
// that definition first.
QTEST_MAIN(TestMessagingRules)
#include "tst_messaging_rules.moc"
