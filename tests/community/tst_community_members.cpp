/*
 * Checks how members are sorted into role, Online and Offline groups, how those groups are
 * labelled, and which colour, rank, name, status line and initials a member gets. The grouping
 * rows write members as text, parse them, pass them to groupMembers() with one fixed set of roles,
 * and compare the text that describe() makes of the result. The colour, rank and label tests use
 * the same roles, so changing one role can shift expected values in several tests. The status and
 * initials tests need no roles and call their functions with plain values.
 */
#include "client/community/MemberGrouping.h"

#include <QTest>

using namespace nivola::client;

namespace {

// The label test takes the locale from its rows instead, because titles and number format depend
// on it.
const QString kLocale = QStringLiteral("en");

// The id doubles as the name, so a group title in an expected text can be read as a role id.
// Without a colour argument colorHex stays unset, which the colour rows need for r9.
RoleInfo role(const QString& id, qint64 position, bool hoisted, const std::optional<QString>& color = {},
              bool isDefault = false)
{
    RoleInfo info;
    info.id = id;
    info.name = id;
    info.position = position;
    info.displaySeparately = hoisted;
    info.colorHex = color;
    info.isSystemDefault = isDefault;
    return info;
}

// r9 and r5 are hoisted, r3 is not, "Beta" and "alpha" are hoisted at the same position, and the
// default role is hoisted and coloured but never counts.
QList<RoleInfo> roles()
{
    // The list is not in rank order, so the code under test has to go by position. The default
    // role has the highest position, 20, and would win every comparison if it were not left out.
    // Beta stands before alpha, so list order cannot explain why alpha ranks higher.
    return {role(QStringLiteral("r3"), 3, false, QStringLiteral("#111111")),
            role(QStringLiteral("r5"), 5, true, QStringLiteral("#555555")),
            role(QStringLiteral("r9"), 9, true),
            role(QStringLiteral("Beta"), 7, true),
            role(QStringLiteral("alpha"), 7, true, QStringLiteral("#AAAAAA")),
            role(QStringLiteral("everyone"), 20, true, QStringLiteral("#EEEEEE"), true)};
}

// Members written as "name:status:role+role" separated by spaces; a name "nick|display" has a
// nickname. The user id is the display name.
QList<MemberInfo> parseMembers(const QString& text)
{
    QList<MemberInfo> members;
    for (const QString& token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        MemberInfo member;
        const QString name = token.section(QLatin1Char(':'), 0, 0);
        // "zoe|Ann" gives the nickname "zoe" and the display name "Ann"; the user id is then "Ann"
        // too.
        if (name.contains(QLatin1Char('|'))) {
            member.nickname = name.section(QLatin1Char('|'), 0, 0);
            member.displayName = name.section(QLatin1Char('|'), 1);
        } else {
            member.displayName = name;
        }
        // Two tokens with the same display name are the same user, which is how a row lists a
        // member twice.
        member.userId = member.displayName;
        member.username = member.displayName.toLower();
        member.status = token.section(QLatin1Char(':'), 1, 1);
        // Skipping empty parts turns a missing role field into an empty list and not into a list
        // with one empty id. "Cem::" therefore has neither a status nor roles.
        member.roleIds = token.section(QLatin1Char(':'), 2).split(QLatin1Char('+'), Qt::SkipEmptyParts);
        members.append(member);
    }
    return members;
}

// "Title[name/status name/status] …", role groups titled by role name.
QString describe(const QList<MemberGroup>& groups)
{
    QStringList parts;
    for (const MemberGroup& group : groups) {
        QStringList names;
        // The status is read from the grouped member, not from the row, so a status that
        // groupMembers() replaced shows here: "Ann:away" comes out as "Ann/offline".
        for (const MemberInfo& member : group.members)
            names << shownName(member) + QLatin1Char('/') + member.status;
        parts << groupTitle(group, kLocale) + QLatin1Char('[') + names.join(QLatin1Char(' ')) +
                     QLatin1Char(']');
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

// The class has no fields, and each test builds its own members and roles, so the tests can run
// alone or in another order.
class TestMemberGrouping : public QObject
{
    Q_OBJECT
private slots:
    void grouping_data()
    {
        QTest::addColumn<QString>("members");
        QTest::addColumn<QString>("own"); // "userId:status", or empty
        QTest::addColumn<QString>("expected");

        // Online takes everyone who is not offline and has no hoisted role, so Cem is there with
        // dnd. Being offline outweighs a role: Dia has r9 but goes to Offline.
        QTest::newRow("hoisted roles by position, then Online, then Offline")
            << "Ann:online:r5 Bob:idle:r9 Cem:dnd: Dia:offline:r9"
            << ""
            << "r9[Bob/idle] r5[Ann/online] Online[Cem/dnd] Offline[Dia/offline]";
        // Ann has r5 and r9, and 9 beats 5. Bob's only role, r3, is not hoisted, so he falls
        // through to Online, while Cem is grouped by r5.
        QTest::newRow("the highest hoisted role wins; a role that is not hoisted does not group")
            << "Ann:online:r5+r9 Bob:online:r3 Cem:online:r3+r5"
            << ""
            << "r9[Ann/online] r5[Cem/online] Online[Bob/online]";
        // Both roles are at 7. Collation puts alpha before Beta, while a comparison by character
        // code would put the capital B first. The same tie rule orders the two groups.
        QTest::newRow("equal positions: the role name in collation order ranks higher")
            << "Ann:online:Beta+alpha Bob:online:Beta"
            << ""
            << "alpha[Ann/online] Beta[Bob/online]";
        QTest::newRow("the default role never groups") << "Ann:online:everyone"
                                                       << ""
                                                       << "Online[Ann/online]";
        QTest::newRow("unknown roles are ignored") << "Ann:online:gone"
                                                   << ""
                                                   << "Online[Ann/online]";
        QTest::newRow("unknown statuses count as offline") << "Ann:away:r9 Bob:invisible: Cem::"
                                                           << ""
                                                           << "Offline[Ann/offline Bob/offline Cem/offline]";
        // The ranks are Bob 9, Cem 5 and Zed 3, the last from a role that is not hoisted. Ada has
        // only the default role and ranks 0 like Ann, so the name decides between those two.
        QTest::newRow("offline by rank (any role, hoisted or not), then by name")
            << "Zed:offline:r3 Ann:offline: Bob:offline:r9 Cem:offline:r3+r5 Ada:offline:everyone"
            << ""
            << "Offline[Bob/offline Cem/offline Zed/offline Ada/offline Ann/offline]";
        // Ann is sorted as "zoe" and comes last; by display name she would be first. u2 comes
        // before u10 because the digits compare as numbers.
        QTest::newRow("sorted by shown name: nickname, case ignored, digits as numbers")
            << "zoe|Ann:online: bob:online: Carl:online: u10:online: u2:online:"
            << ""
            << "Online[bob/online Carl/online u2/online u10/online zoe/online]";
        // The own status counts before the group is chosen: Ann moves from r9 to Offline and does
        // not stay in r9 with another status.
        QTest::newRow("the user's own status replaces the record's: offline while disconnected")
            << "Ann:online:r9 Bob:online:"
            << "Ann:offline"
            << "Online[Bob/online] Offline[Ann/offline]";
        QTest::newRow("the user's own status replaces the record's: the chosen presence")
            << "Ann:offline:r9 Bob:online:"
            << "Ann:dnd"
            << "r9[Ann/dnd] Online[Bob/online]";
        // The user id identifies the duplicate. The later entry is offline, so Ann appears only
        // under Offline.
        QTest::newRow("a member listed twice appears once, with the later values")
            << "Ann:online: Bob:online: Ann:offline:r5"
            << ""
            << "Online[Bob/online] Offline[Ann/offline]";
        // A group without members is left out, so no empty Online or Offline title remains.
        QTest::newRow("no members, no groups") << ""
                                               << ""
                                               << "";
    }

    void grouping()
    {
        QFETCH(QString, members);
        QFETCH(QString, own);
        QFETCH(QString, expected);

        // Stays unset for an empty column, and the records then keep their own statuses. "Ann:dnd"
        // becomes user id "Ann" and status "dnd".
        std::optional<OwnStatus> ownStatus;
        if (!own.isEmpty())
            ownStatus = OwnStatus{own.section(QLatin1Char(':'), 0, 0), own.section(QLatin1Char(':'), 1)};
        QCOMPARE(describe(groupMembers(parseMembers(members), roles(), kLocale, ownStatus)), expected);
    }

    void groupLabelsCountOnlyOnceEverythingIsLoaded_data()
    {
        QTest::addColumn<bool>("moreToLoad");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("expected");

        // A role's name is isolated from the count that follows it; alone it stays as it is.
        const QStringList bare{"r9", "Online", "Offline"};
        // While pages are missing or on their way, a count would be too low, so the title stands
        // alone. Each of the two flags is enough by itself.
        QTest::newRow("a further page") << true << false << "en" << bare;
        QTest::newRow("a page loading") << false << true << "en" << bare;
        // Ann is alone in r9, the 1234 generated members are online, and Bob and Cem are offline.
        // U+2068 and U+2069 open and close a directional isolate, which keeps a right-to-left role
        // name from reordering the dash and the count.
        QTest::newRow("everything loaded")
            << false << false << "en" << QStringList{"\u2068r9\u2069 — 1", "Online — 1,234", "Offline — 2"};
        // Turkish groups thousands with a dot. The two fixed titles are translated, the role name
        // is not.
        QTest::newRow("everything loaded, Turkish")
            << false << false << "tr"
            << QStringList{"\u2068r9\u2069 — 1", "Çevrim içi — 1.234", "Çevrim dışı — 2"};
    }

    void groupLabelsCountOnlyOnceEverythingIsLoaded()
    {
        QFETCH(bool, moreToLoad);
        QFETCH(bool, loading);
        QFETCH(QString, locale);
        QFETCH(QStringList, expected);

        QList<MemberInfo> members = parseMembers(QStringLiteral("Ann:online:r9 Bob:offline: Cem:offline:"));
        // More than 999 members are needed for the thousands separator to show. The ids m0 to
        // m1233 must differ, or the members would be merged as duplicates.
        for (int i = 0; i < 1234; ++i)
            members += parseMembers(QStringLiteral("m%1:online:").arg(i));
        const MemberDirectoryState state{
            moreToLoad ? std::optional<QString>(QStringLiteral("next")) : std::nullopt, loading};
        QStringList labels;
        for (const MemberGroup& group : groupMembers(members, roles(), locale))
            labels << groupLabel(group, locale, directoryComplete(state));
        QCOMPARE(labels, expected);
    }

    void roleColour_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("expected"); // empty: the default colour

        QTest::newRow("the highest role with a colour") << "Ann:online:r3+r5"
                                                        << "#555555";
        // r9 ranks highest but has no colour, so the search goes on to r3 and does not stop at the
        // default colour.
        QTest::newRow("a higher role without colour is skipped") << "Ann:online:r9+r3"
                                                                 << "#111111";
        QTest::newRow("offline members keep their colour") << "Ann:offline:r5"
                                                           << "#555555";
        // The role has a colour and the highest position, so only its default flag can rule it
        // out.
        QTest::newRow("the default role does not colour") << "Ann:online:everyone"
                                                          << "";
        QTest::newRow("no role") << "Ann:online:"
                                 << "";
    }

    void roleColour()
    {
        QFETCH(QString, member);
        QFETCH(QString, expected);
        // constFirst() requires a non-empty list, so every row must name at least one member.
        const MemberInfo info = parseMembers(member).constFirst();
        QCOMPARE(highestRoleColor(info, roles(), kLocale).value_or(QString()), expected);
    }

    void rank()
    {
        // The rank is the position of the highest role that counts: 9 for r3 and r9 together. With
        // only the default role it is 0 and not 20.
        QCOMPARE(memberRank(parseMembers(QStringLiteral("A:online:r3+r9")).constFirst(), roles(), kLocale),
                 9);
        QCOMPARE(memberRank(parseMembers(QStringLiteral("A:online:everyone")).constFirst(), roles(), kLocale),
                 0);
        // The two roles tie at 7 and alpha wins by name, the same result as in the grouping rows.
        const std::optional<RoleInfo> top = highestRole(
            parseMembers(QStringLiteral("A:online:Beta+alpha")).constFirst(), roles(), kLocale, nullptr);
        QVERIFY(top);
        QCOMPARE(top->id, QStringLiteral("alpha"));
    }

    void shownNameAndStatusLine_data()
    {
        QTest::addColumn<QString>("nickname"); // "-" for none
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("serverMuted");
        QTest::addColumn<bool>("locallyMuted");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("statusKey");

        QTest::newRow("display name, online") << "-"
                                              << "online" << false << false << "Display"
                                              << "presence.online";
        QTest::newRow("nickname, idle") << "Nick"
                                        << "idle" << false << false << "Nick"
                                        << "presence.idle";
        // A nickname that is set but holds only spaces counts as none, and the display name is
        // shown.
        QTest::newRow("blank nickname") << "  "
                                        << "dnd" << false << false << "Display"
                                        << "presence.dnd";
        QTest::newRow("unknown status") << "-"
                                        << "busy" << false << false << "Display"
                                        << "presence.offline";
        QTest::newRow("muted locally") << "-"
                                       << "online" << false << true << "Display"
                                       << "members.status.localMuted";
        // Both mutes are set here. Either one replaces the presence in the status line, and the
        // server's comes first.
        QTest::newRow("muted on the server wins") << "-"
                                                  << "online" << true << true << "Display"
                                                  << "members.status.serverMuted";
    }

    void shownNameAndStatusLine()
    {
        QFETCH(QString, nickname);
        QFETCH(QString, status);
        QFETCH(bool, serverMuted);
        QFETCH(bool, locallyMuted);
        QFETCH(QString, name);
        QFETCH(QString, statusKey);

        MemberInfo member;
        member.displayName = QStringLiteral("Display");
        if (nickname != QLatin1String("-"))
            member.nickname = nickname;
        member.status = status;
        member.isMuted = serverMuted;
        QCOMPARE(shownName(member), name);
        QCOMPARE(memberStatusKey(member, locallyMuted), statusKey);
    }

    void ownStatus()
    {
        // With true as the first argument, the chosen "online" is shown as offline. With false the
        // choice is kept, unless it is an unknown status, which falls back to offline.
        QCOMPARE(ownShownStatus(true, QStringLiteral("online")), QStringLiteral("offline"));
        QCOMPARE(ownShownStatus(false, QStringLiteral("dnd")), QStringLiteral("dnd"));
        QCOMPARE(ownShownStatus(false, QStringLiteral("weird")), QStringLiteral("offline"));
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        // The first two words give one upper-case initial each; the third is ignored.
        QTest::newRow("two of three words") << "deep circuit lab"
                                            << "DC";
        QTest::newRow("one word") << "kahve"
                                  << "K";
        QTest::newRow("extra spaces") << "  spaced    out  "
                                      << "SO";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only spaces") << "   "
                                     << "";
        // This emoji takes two UTF-16 units, so taking the first QChar would cut it in half.
        // Initials have to be whole user-perceived characters.
        QTest::newRow("emoji stays whole") << "🎮 gamers"
                                           << "🎮G";
        // A flag is two code points that show as one symbol, so cutting by code point would not be
        // enough either.
        QTest::newRow("flag emoji stays whole") << "🇹🇷 sohbet"
                                                << "🇹🇷S";
        // The accent is a separate code point after the e, and it must survive both the cut and
        // the change to upper case.
        QTest::newRow("combining mark stays with its letter") << "e\u0301cole normale"
                                                              << "E\u0301N";
        // The first letters are taken in logical order, the order in which the text is stored, and
        // not from the left edge of the screen.
        QTest::newRow("right to left") << "مرحبا بالعالم"
                                       << "مب";
        // A single word gives a single initial, however long it is.
        QTest::newRow("200 characters") << QString(200, QLatin1Char('x')) << "X";
        QTest::newRow("digits") << "42 club"
                                << "4C";
    }

    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(serverInitials(name), expected);
    }

    void avatarInitial()
    {
        QCOMPARE(initialOf(QStringLiteral("ayşe")), QStringLiteral("A"));
        // Three code points, a woman, a zero-width joiner and a laptop, form one symbol and must
        // stay together.
        QCOMPARE(initialOf(QStringLiteral("👩‍💻 dev")), QStringLiteral("👩‍💻"));
        QCOMPARE(initialOf(QString()), QString());
    }
};

// Only strings and plain values are compared, so no GUI application object is needed.
QTEST_GUILESS_MAIN(TestMemberGrouping)
#include "tst_community_members.moc"
