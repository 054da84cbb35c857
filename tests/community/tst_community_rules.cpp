/*
 * Checks the stateless rules behind the community screens: who holds a permission, how slow mode
 * intervals are labelled, when a mute ends, and whether the texts for the choices exist. Most
 * tests are tables, with a _data slot listing inputs and expected results and the slot of the same
 * name running once for each row. Inputs such as the current time or the user id are passed in, so
 * results do not depend on the clock or on a signed-in session.
 */
#include "client/community/ChannelOptions.h"
#include "client/community/Permissions.h"
#include "client/core/i18n/Catalogue.h"

#include <QSet>

#include <QTest>
#include <QTimeZone>

using namespace nivola::client;

class TestCommunityRules : public QObject
{
    Q_OBJECT
private slots:
    void permissions_data()
    {
        QTest::addColumn<bool>("withServer");
        QTest::addColumn<bool>("withChannel");
        QTest::addColumn<QString>("ownerId");
        QTest::addColumn<QStringList>("serverPermissions");
        QTest::addColumn<QStringList>("channelPermissions");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("permission");
        // The last two columns are the expected answers of hasServerPermission and
        // hasChannelPermission for the same input.
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("channel");

        const QStringList none;
        QTest::newRow("the owner with no permissions passes") << true << true << "me" << none << none << "me"
                                                              << "ManageRoles" << true << true;
        // The two lists are read separately: Administrator on the server does not answer a
        // question about the channel, and the next row shows the same the other way round.
        QTest::newRow("Administrator on the server")
            << true << true << "boss" << QStringList{"Administrator"} << none << "me"
            << "BanMembers" << true << false;
        QTest::newRow("Administrator in the channel")
            << true << true << "boss" << none << QStringList{"Administrator"} << "me"
            << "SendMessages" << false << true;
        QTest::newRow("plainly allowed")
            << true << true << "boss" << QStringList{"CreateChannels"} << QStringList{"ViewChannel"} << "me"
            << "CreateChannels" << true << false;
        QTest::newRow("plainly allowed in the channel")
            << true << true << "boss" << QStringList{"CreateChannels"} << QStringList{"ViewChannel"} << "me"
            << "ViewChannel" << false << true;
        QTest::newRow("missing") << true << true << "boss" << QStringList{"KickMembers"}
                                 << QStringList{"Speak"} << "me"
                                 << "BanMembers" << false << false;
        // Names are compared exactly, so neither a difference in case nor a missing letter at the
        // end is accepted.
        QTest::newRow("names are exact")
            << true << true << "boss" << QStringList{"administrator", "managerole"}
            << QStringList{"viewchannel"} << "me"
            << "ManageRoles" << false << false;
        // Without a server both answers are no, even though the channel's own list has
        // Administrator.
        QTest::newRow("no server") << false << true << "me" << none << QStringList{"Administrator"} << "me"
                                   << "ViewChannel" << false << false;
        // A missing channel only affects the channel answer, which is no even for the server's
        // owner.
        QTest::newRow("no channel") << true << false << "me" << QStringList{"Administrator"} << none << "me"
                                    << "ViewChannel" << true << false;
        // Owner id and user id are both empty and so equal; that match must not make anyone the
        // owner.
        QTest::newRow("no signed-in user is not the owner of a server without owner")
            << true << true << "" << none << none << ""
            << "ManageRoles" << false << false;
    }

    void permissions()
    {
        QFETCH(bool, withServer);
        QFETCH(bool, withChannel);
        QFETCH(QString, ownerId);
        QFETCH(QStringList, serverPermissions);
        QFETCH(QStringList, channelPermissions);
        QFETCH(QString, userId);
        QFETCH(QString, permission);
        QFETCH(bool, server);
        QFETCH(bool, channel);

        ServerSummary serverRecord;
        serverRecord.id = QStringLiteral("s1");
        serverRecord.ownerId = ownerId;
        serverRecord.currentUserPermissions = serverPermissions;
        ChannelInfo channelRecord;
        channelRecord.id = QStringLiteral("c1");
        channelRecord.effectivePermissions = channelPermissions;
        // The channel's other list is for the timeline only and never grants here.
        channelRecord.currentUserPermissions = QStringList{QStringLiteral("Administrator")};
        // A null pointer stands for a server or channel that is not there, and both functions have
        // to accept it.
        const ServerSummary* serverPointer = withServer ? &serverRecord : nullptr;
        const ChannelInfo* channelPointer = withChannel ? &channelRecord : nullptr;

        QCOMPARE(hasServerPermission(serverPointer, permission, userId), server);
        QCOMPARE(hasChannelPermission(serverPointer, channelPointer, permission, userId), channel);
    }

    // The catalogue lists every name once, in display order, each with its lowerCamelCase key.
    void permissionCatalogue()
    {
        // The cast is needed because QCOMPARE wants both sides to have the same type, and size()
        // returns size_t.
        QCOMPARE(permission::kCatalogue.size(), size_t(25));
        QSet<QString> names;
        for (const permission::Entry& entry : permission::kCatalogue) {
            const QString name(entry.name);
            names.insert(name);
            // The key is the name with its first letter lowered, as in "ManageRoles" and
            // "manageRoles".
            QCOMPARE(QString(entry.key), name.left(1).toLower() + name.mid(1));
        }
        // A repeated name would leave the set smaller than the 25 entries. The three checks after
        // it pin the order at the first, the eighth and the last place.
        QCOMPARE(names.size(), 25);
        QCOMPARE(permission::kCatalogue.front().name, permission::Administrator);
        QCOMPARE(permission::kCatalogue.at(7).name, permission::ManageChannelOrder);
        QCOMPARE(permission::kCatalogue.back().name, permission::Stream);
    }

    void slowmodeLabels_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");

        // The values are wrapped in qint64 because a table cell must have exactly the type its
        // column was declared with.
        QTest::newRow("off") << qint64(0) << "Kapalı";
        QTest::newRow("5 s") << qint64(5) << "5 sn";
        QTest::newRow("59 s") << qint64(59) << "59 sn";
        QTest::newRow("1 min") << qint64(60) << "1 dk";
        // 90 / 60 is 1.5 and rounds up to 2, while 89 / 60 is about 1.48 and rounds down to 1.
        QTest::newRow("90 s rounds up") << qint64(90) << "2 dk";
        QTest::newRow("89 s rounds down") << qint64(89) << "1 dk";
        QTest::newRow("30 min") << qint64(1800) << "30 dk";
        // The unit is chosen from the seconds before rounding: 3599 is below an hour, so it stays
        // in minutes and rounds to 60 instead of becoming "1 saat".
        QTest::newRow("3599 s") << qint64(3599) << "60 dk";
        QTest::newRow("1 h") << qint64(3600) << "1 saat";
        QTest::newRow("6 h") << qint64(21600) << "6 saat";
        QTest::newRow("5400 s rounds up") << qint64(5400) << "2 saat";
    }

    void slowmodeLabels()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        // Turkish in every language: the keys exist only there.
        QCOMPARE(slowmodeLabel(seconds, QStringLiteral("en")), expected);
        QCOMPARE(slowmodeLabel(seconds, QStringLiteral("tr")), expected);
    }

    void slowmodeChoicesAreTheOffered()
    {
        // Order counts as well as content. All offered values are whole numbers of their unit, so
        // the labels below involve no rounding.
        QCOMPARE(slowmodeChoices(),
                 QList<qint64>({0, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 21600}));
        QStringList labels;
        for (qint64 seconds : slowmodeChoices())
            labels << slowmodeLabel(seconds, QStringLiteral("en"));
        QCOMPARE(labels.join(QLatin1Char(',')),
                 QStringLiteral("Kapalı,5 sn,10 sn,15 sn,30 sn,1 dk,2 dk,5 dk,10 dk,"
                                "15 dk,30 dk,1 saat,2 saat,6 saat"));
    }

    void muteUntil_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected"); // "null", "none" (unknown choice) or the text

        // The 250 milliseconds are there to show that the result keeps them.
        const QDateTime now =
            QDateTime::fromString(QStringLiteral("2026-03-29T00:30:15.250Z"), Qt::ISODateWithMs);
        QTest::newRow("15 minutes") << "m15" << now << "2026-03-29T00:45:15.250Z";
        QTest::newRow("1 hour") << "h1" << now << "2026-03-29T01:30:15.250Z";
        QTest::newRow("8 hours") << "h8" << now << "2026-03-29T08:30:15.250Z";
        QTest::newRow("24 hours") << "d1" << now << "2026-03-30T00:30:15.250Z";
        // 36500 days fall short of 100 calendar years by the 24 leap days in between (2100 has
        // none), so the date is 5 March and not 29 March.
        QTest::newRow("forever: 100 years of 365 days") << "forever" << now << "2126-03-05T00:30:15.250Z";
        QTest::newRow("clear") << "clear" << now << "null";
        QTest::newRow("unknown") << "m5" << now << "none";
        // A local clock is written in UTC; here UTC+3 across a day boundary.
        QTest::newRow("local time in UTC")
            << "h1" << QDateTime(QDate(2026, 1, 1), QTime(1, 0), QTimeZone(3 * 3600))
            << "2025-12-31T23:00:00.000Z";
    }

    void muteUntil()
    {
        QFETCH(QString, choice);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);

        // There are three outcomes: no value for an unknown choice, a JSON null that clears the
        // mute, and a string with the end time. The early return keeps the code below from reading
        // an empty optional.
        const std::optional<QJsonValue> value = mutedUntil(choice, now);
        if (expected == QLatin1String("none")) {
            QVERIFY(!value);
            return;
        }
        QVERIFY(value);
        if (expected == QLatin1String("null"))
            QVERIFY(value->isNull());
        else
            QCOMPARE(value->toString(), expected);
    }

    void choiceTextsExist()
    {
        QStringList levels;
        // Collects the label and success keys of both tables, so that one loop at the end can look
        // up all of them in the English catalogue.
        QStringList keys;
        for (const NotificationLevelChoice& level : notificationLevels()) {
            levels << level.level;
            keys << level.labelKey << level.successKey;
        }
        QCOMPARE(levels, QStringList({"Default", "AllMessages", "MentionsOnly", "Nothing"}));
        QStringList mutes;
        for (const MuteChoice& choice : muteChoices()) {
            mutes << choice.key;
            keys << choice.labelKey << choice.successKey;
        }
        QCOMPARE(mutes, QStringList({"m15", "h1", "h8", "d1", "forever", "clear"}));
        for (const QString& key : std::as_const(keys))
            QVERIFY2(Catalogue::instance().contains(QStringLiteral("en"), key), qPrintable(key));
        // Entry 4 is "forever", as the order checked above guarantees; this compares an actual
        // text and not just the presence of its key.
        QCOMPARE(Catalogue::instance().lookup(QStringLiteral("en"), muteChoices().at(4).labelKey),
                 QStringLiteral("Until I turn it on"));
    }
};

// Runs the tests with a core application only, as nothing here needs a window system.
QTEST_GUILESS_MAIN(TestCommunityRules)
#include "tst_community_rules.moc"
