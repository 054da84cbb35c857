/*
 * Drives the channel tree and the member list models against real stores and compares their rows,
 * written out as short strings, with the expected text. Data enters through ServerStore (and
 * SettingsStore for local mutes), the models follow the store's changes, and describeTree or
 * describeMembers reads the rows back through get(). ModelSpies sits beside that and counts change
 * signals, so a test can tell a small update from a rebuild. Every test builds its own store and
 * model, and steps inside a test build on each other, so their order matters. The last test
 * reaches the same models from QML, where they get the store from the engine.
 */
#include "client/community/ChannelLayout.h"
#include "client/community/ChannelTreeModel.h"
#include "client/community/MemberListModel.h"
#include "client/core/EngineServices.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/SettingsStore.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Refers to the plugin class of the statically linked QML module, so the linker keeps it;
// createdFromQml needs it for its import of Nivola.Community. The macro has to stand at global
// scope, outside the namespaces below.
Q_IMPORT_QML_PLUGIN(Nivola_CommunityPlugin)

using namespace nivola::client;

namespace {

const QString s1 = QStringLiteral("s1");
const QString s2 = QStringLiteral("s2");

// A channel without a categoryId sits at the top level. The name is derived from the id ("v" gives
// "v-name"), so an assertion can tell which of the two a row exposes.
ChannelInfo channel(const QString& id, const std::optional<QString>& categoryId, qint64 position,
                    const QString& type = QStringLiteral("text"), const QString& serverId = s1)
{
    ChannelInfo info;
    info.id = id;
    info.serverId = serverId;
    info.categoryId = categoryId;
    info.name = id + QStringLiteral("-name");
    info.type = type;
    info.position = position;
    return info;
}

CategoryInfo category(const QString& id, qint64 position, const QString& serverId = s1)
{
    // Aggregate initialization: the values must follow the field order of CategoryInfo, which is
    // id, server, name, position.
    return {id, serverId, id + QStringLiteral("-name"), position};
}

// s1: category A (0) with a and v (voice), channel x (1), category B (2) with b; s2: one channel.
void populateChannels(ServerStore& store)
{
    ServerSummary one;
    one.id = s1;
    one.name = QStringLiteral("One");
    ServerSummary two;
    two.id = s2;
    two.name = QStringLiteral("Two");
    store.setServers({one, two});
    // B is passed before A, so the expected tree only comes out if rows follow the positions and
    // not the order of arrival. Top-level channels and categories share one sequence: A at 0, x at
    // 1, B at 2.
    store.setCategories(s1, {category(QStringLiteral("B"), 2), category(QStringLiteral("A"), 0)});
    store.setChannels(s1, {channel(QStringLiteral("a"), QStringLiteral("A"), 0),
                           channel(QStringLiteral("v"), QStringLiteral("A"), 1, QStringLiteral("voice")),
                           channel(QStringLiteral("x"), std::nullopt, 1),
                           channel(QStringLiteral("b"), QStringLiteral("B"), 0)});
    // The server id has to be given here, because the helper's default is s1.
    store.setChannels(s2, {channel(QStringLiteral("z"), std::nullopt, 0, QStringLiteral("text"), s2)});
}

// The tree rows as "symbol id" with a star for the selected row and a "-" for a collapsed
// category; channels inside a category are indented.
QString describeTree(const ChannelTreeModel& model)
{
    // Channel v inside category A comes out as two spaces, its symbol and "v"; with a star at the
    // end once it is selected. Rows are joined with "|", so one comparison covers order, nesting,
    // collapse and selection.
    QStringList rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        // A key the map lacks gives an invalid QVariant, which reads as 0, false or an empty
        // string, so no kind of row needs its own branch here.
        const QVariantMap row = model.get(i);
        QString text = QString(row.value("depth").toInt() * 2, QLatin1Char(' ')) +
                       row.value("symbol").toString() + row.value("id").toString();
        if (row.value("collapsed").toBool())
            text += QLatin1Char('-');
        if (row.value("selected").toBool())
            text += QLatin1Char('*');
        rows << text;
    }
    return rows.join(QLatin1Char('|'));
}

// User name and display name both equal the id, which makes the alphabetical order within a group
// easy to read off the test data.
MemberInfo member(const QString& userId, const QString& status, const QStringList& roleIds = {})
{
    MemberInfo info;
    info.userId = userId;
    info.username = userId;
    info.displayName = userId;
    info.status = status;
    info.roleIds = roleIds;
    return info;
}

// displaySeparately is what gives the role its own header in the member list; without a color the
// role leaves colorHex empty.
RoleInfo hoistedRole(const QString& id, qint64 position, const std::optional<QString>& color = {})
{
    RoleInfo role;
    role.id = id;
    role.name = id + QStringLiteral("-name");
    role.position = position;
    role.displaySeparately = true;
    role.colorHex = color;
    return role;
}

// Members m000 … named so that their order is their number.
QList<MemberInfo> numberedMembers(int from, int count, const QString& status = QStringLiteral("online"))
{
    // The number is padded to four digits, 7 becoming "m0007", so that sorting the names as text
    // agrees with sorting by number. from 295 with count 100 gives m0295 to m0394.
    QList<MemberInfo> members;
    for (int i = from; i < from + count; ++i)
        members.append(member(QStringLiteral("m%1").arg(i, 4, 10, QLatin1Char('0')), status));
    return members;
}

// The member rows as "header label" or "name/status", joined.
QString describeMembers(const MemberListModel& model)
{
    // A header contributes its whole label, including the member count once the model shows one,
    // so a wrong count fails the same comparison as a wrong order.
    QStringList rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QVariantMap row = model.get(i);
        if (row.value("kind") == QLatin1String("header"))
            rows << QLatin1Char('[') + row.value("label").toString() + QLatin1Char(']');
        else
            rows << row.value("name").toString() + QLatin1Char('/') + row.value("status").toString();
    }
    return rows.join(QLatin1Char(' '));
}

// Every structural signal of a model, to tell fine-grained updates from resets.
struct ModelSpies
{
    // Counting starts at construction and never resets, so create the spies after the setup whose
    // signals should not count, and use a new scope for each step that needs fresh counts.
    explicit ModelSpies(QAbstractItemModel& model)
        : reset(&model, &QAbstractItemModel::modelReset), layout(&model, &QAbstractItemModel::layoutChanged),
          inserted(&model, &QAbstractItemModel::rowsInserted),
          removed(&model, &QAbstractItemModel::rowsRemoved), moved(&model, &QAbstractItemModel::rowsMoved),
          changed(&model, &QAbstractItemModel::dataChanged)
    {}

    // Leaves dataChanged out: zero here means that no row was added, removed or moved and that
    // nothing was reset, though the content of rows may have changed.
    [[nodiscard]] qsizetype structural() const
    {
        return reset.size() + layout.size() + inserted.size() + removed.size() + moved.size();
    }
    // The rows each dataChanged covered, as "first-last".
    [[nodiscard]] QStringList changedRanges() const
    {
        // The first two arguments of dataChanged are the top left and bottom right index, so a
        // change to row 5 alone reads "5-5". Ranges appear in the order they were emitted, and the
        // list comparison also catches extra signals.
        QStringList ranges;
        for (const QList<QVariant>& arguments : changed)
            ranges << QStringLiteral("%1-%2")
                          .arg(arguments.at(0).toModelIndex().row())
                          .arg(arguments.at(1).toModelIndex().row());
        return ranges;
    }

    QSignalSpy reset;
    QSignalSpy layout;
    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy moved;
    QSignalSpy changed;
};

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the test of the same name.
class TestCommunityModels : public QObject
{
    Q_OBJECT
private slots:
    void channelTreeFollowsTheStore()
    {
        ServerStore store;
        populateChannels(store);
        ChannelTreeModel model;
        // Checks the model's consistency whenever it signals a change and reports a violation as a
        // test failure. It is attached before the model gets its store, so the first filling is
        // checked too.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setServices(&store);
        QCOMPARE(model.rowCount(), 0); // no server chosen and none active
        model.setServerId(s1);
        QCOMPARE(describeTree(model), QStringLiteral("≡A|  #a|  ◉v|#x|≡B|  #b"));

        // A voice channel's key still starts with "channel:"; only its kind says voice. The index
        // is relative to the parent and not the row number: v is in row 2 with index 1, and B
        // below is in row 4 with index 2.
        const QVariantMap voice = model.get(2);
        QCOMPARE(voice.value("key").toString(), QStringLiteral("channel:v"));
        QCOMPARE(voice.value("kind").toString(), QStringLiteral("voice"));
        QCOMPARE(voice.value("name").toString(), QStringLiteral("v-name"));
        QCOMPARE(voice.value("categoryId").toString(), QStringLiteral("A"));
        QCOMPARE(voice.value("index").toInt(), 1);
        const QVariantMap categoryB = model.get(4);
        QCOMPARE(categoryB.value("kind").toString(), QStringLiteral("category"));
        QCOMPARE(categoryB.value("index").toInt(), 2);
        QCOMPARE(categoryB.value("channelCount").toInt(), 1);

        // One renamed channel: one dataChanged for its row and nothing else.
        {
            ModelSpies spies(model);
            QList<ChannelInfo> channels = store.channels(s1);
            // Entry 3 of the store's list is b, while the tree shows it in row 5: A, a, v, x, B,
            // b.
            channels[3].name = QStringLiteral("renamed");
            store.setChannels(s1, channels);
            QCOMPARE(spies.structural(), 0);
            QCOMPARE(spies.changedRanges(), QStringList{"5-5"});
            QCOMPARE(model.get(5).value("name").toString(), QStringLiteral("renamed"));
        }

        // Selecting a channel changes the two rows concerned.
        {
            // Done before the spies exist, so whatever activating the server does to the model is
            // not counted as part of selecting the channel.
            store.setActiveServer(s1);
            ModelSpies spies(model);
            store.setActiveChannel(QStringLiteral("x"));
            QCOMPARE(spies.structural(), 0);
            QCOMPARE(describeTree(model), QStringLiteral("≡A|  #a|  ◉v|#x*|≡B|  #b"));
        }

        // A layout move is a move of the rows, not a reset.
        {
            ModelSpies spies(model);
            // The target {std::nullopt, 0} means the first place at the top level. The result
            // carries both lists, because moving an item can renumber channels as well as
            // categories, and it is empty when there is no layout to apply.
            const std::optional<ChannelLayout> layout = moveLayoutItem(
                store.categories(s1), store.channels(s1), {LayoutItemKind::Category, QStringLiteral("B")},
                {std::nullopt, 0}, QStringLiteral("en"));
            QVERIFY(layout);
            // The store takes the two lists in separate calls, so the model passes through a state
            // with new categories and old channels. Only the rows after the second call are
            // compared.
            store.setCategories(s1, layout->categories);
            store.setChannels(s1, layout->channels);
            QCOMPARE(describeTree(model), QStringLiteral("≡B|  #b|≡A|  #a|  ◉v|#x*"));
            QCOMPARE(spies.reset.size(), 0);
            QCOMPARE(spies.layout.size(), 0);
            // An upper bound and not an exact count, since the layout arrives in two writes and B
            // takes its channel b along.
            QVERIFY(spies.moved.size() <= 2);
        }

        // Another server, then the active one again when the set server is cleared.
        model.setServerId(s2);
        QCOMPARE(describeTree(model), QStringLiteral("#z"));
        // An empty id makes the model follow the active server, here still s1 with x selected.
        // While s2 was only set on the model, its channel z had no star.
        model.setServerId(QString());
        QCOMPARE(describeTree(model), QStringLiteral("≡B|  #b|≡A|  #a|  ◉v|#x*"));
        store.setActiveServer(s2);
        // The model moves along with the active server without another call to it. The star on z
        // shows that activating s2 selected a channel there, as the test never chose one.
        QCOMPARE(describeTree(model), QStringLiteral("#z*"));
    }

    void collapsingCategories()
    {
        ServerStore store;
        populateChannels(store);
        ChannelTreeModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setServices(&store);
        model.setServerId(s1);

        {
            ModelSpies spies(model);
            // Collapsing keeps the category's own row and takes out its channels, which are rows 1
            // and 2 here, as one contiguous range.
            model.toggleCategory(QStringLiteral("A"));
            QCOMPARE(describeTree(model), QStringLiteral("≡A-|#x|≡B|  #b"));
            QCOMPARE(spies.removed.size(), 1); // both channels at once
            QCOMPARE(spies.inserted.size(), 0);
            QCOMPARE(spies.reset.size(), 0);
            QVERIFY(model.isCollapsed(QStringLiteral("A")));
        }

        // Kept while the model lives: across a reload of the server and a visit elsewhere.
        QList<ChannelInfo> channels = store.channels(s1);
        // The new channel goes into the collapsed category, so no row appears for it, yet
        // channelCount rises to 3: it counts the channels of the category and not the visible
        // rows.
        channels.append(channel(QStringLiteral("a2"), QStringLiteral("A"), 5));
        store.setChannels(s1, channels);
        model.setServerId(s2);
        model.setServerId(s1);
        QCOMPARE(describeTree(model), QStringLiteral("≡A-|#x|≡B|  #b"));
        QCOMPARE(model.get(0).value("channelCount").toInt(), 3);

        // Leaves B collapsed and A open, and the drop targets below depend on that: row 0 is A, 1
        // to 3 are a, v and a2, 4 is x and 5 is B.
        model.toggleCategory(QStringLiteral("B"));
        model.toggleCategory(QStringLiteral("A"));
        QCOMPARE(describeTree(model), QStringLiteral("≡A|  #a|  ◉v|  #a2|#x|≡B-"));

        // Drop targets read from the rows: a channel row is the place before it, a category
        // row the end of that category, and a category only goes to the top level.
        const auto target = [&](int row, const char* kind) {
            const QVariantMap map = model.dropTargetForRow(row, QString::fromLatin1(kind));
            if (map.isEmpty())
                return QStringLiteral("nothing");
            const QVariant category = map.value("categoryId");
            return (category.isNull() ? QStringLiteral("top") : category.toString()) + QLatin1Char(':') +
                   map.value("index").toString();
        };
        // Row 2 is v, the second channel of A, so the place before it is index 1. Row 0 is A
        // itself, so the drop goes behind its three channels, at index 3. Row 4 is x, the second
        // item at the top level.
        QCOMPARE(target(2, "text"), QStringLiteral("A:1"));
        QCOMPARE(target(0, "voice"), QStringLiteral("A:3"));
        QCOMPARE(target(4, "text"), QStringLiteral("top:1"));
        QCOMPARE(target(4, "category"), QStringLiteral("top:1"));
        // A category cannot go inside another one, which rules out both v's row and the row of
        // category B. Row 9 is past the last of the six rows.
        QCOMPARE(target(2, "category"), QStringLiteral("nothing"));
        QCOMPARE(target(5, "category"), QStringLiteral("nothing"));
        QCOMPARE(target(9, "text"), QStringLiteral("nothing"));
        // An empty category id stands for the top level and the index comes back as given; naming
        // a category as the parent of a category is refused.
        QCOMPARE(model.dropTargetForSlot(QString(), 2, QStringLiteral("category")).value("index").toInt(), 2);
        QVERIFY(model.dropTargetForSlot(QStringLiteral("B"), 0, QStringLiteral("category")).isEmpty());
    }

    void memberListGroupsAndUpdatesByMember()
    {
        ServerStore store;
        // The role with the lower position is listed first on purpose of the check: the r9 group
        // must still come before the r5 group in the rows.
        store.setRoles(s1, {hoistedRole(QStringLiteral("r5"), 5, QStringLiteral("#555555")),
                            hoistedRole(QStringLiteral("r9"), 9)});
        // The second part of a page is the cursor for the next one; a value there means the
        // directory is not complete. deniz has role r9 but is offline, and being offline decides
        // the group before the role does.
        store.setMemberDirectoryPage(
            s1, {{member(QStringLiteral("ann"), QStringLiteral("online"), {QStringLiteral("r5")}),
                  member(QStringLiteral("bob"), QStringLiteral("idle"), {QStringLiteral("r9")}),
                  member(QStringLiteral("cem"), QStringLiteral("online")),
                  member(QStringLiteral("deniz"), QStringLiteral("offline"), {QStringLiteral("r9")}),
                  member(QStringLiteral("eda"), QStringLiteral("online"))},
                 QStringLiteral("next")});
        // The cast selects the constructor that takes a QObject pointer. Both stores are declared
        // before the model and are therefore destroyed after it.
        SettingsStore settings(static_cast<QObject*>(nullptr));
        MemberListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setServices(&store, nullptr, &settings);
        model.setServerId(s1);

        // Counts wait for the whole directory.
        QCOMPARE(describeMembers(model), QStringLiteral("[r9-name] bob/idle [r5-name] ann/online [Online] "
                                                        "cem/online eda/online [Offline] deniz/offline"));
        // An empty page without a cursor adds nobody but completes the directory, and that alone
        // brings the counts into the headers. Role names in these labels are wrapped in Unicode
        // isolate marks, so a name's writing direction cannot disturb the text around it.
        store.appendMemberDirectoryPage(s1, {{}, std::nullopt});
        QCOMPARE(describeMembers(model),
                 QStringLiteral("[\u2068r9-name\u2069 — 1] bob/idle [\u2068r5-name\u2069 — 1] ann/online "
                                "[Online — 2] cem/online eda/online [Offline — 1] "
                                "deniz/offline"));

        // Row 3, because the two role headers and bob come first. The color comes from role r5,
        // and the initial is the upper-case first letter of the name.
        const QVariantMap ann = model.get(3);
        QCOMPARE(ann.value("key").toString(), QStringLiteral("member:ann"));
        QCOMPARE(ann.value("userId").toString(), QStringLiteral("ann"));
        QCOMPARE(ann.value("initial").toString(), QStringLiteral("A"));
        QCOMPARE(ann.value("roleColor").toString(), QStringLiteral("#555555"));
        QCOMPARE(ann.value("statusKey").toString(), QStringLiteral("presence.online"));
        QCOMPARE(ann.value("isBot").toBool(), false);
        QCOMPARE(model.get(0).value("count").toInt(), 1);
        // The title is the bare name, while the label also carries the count and the isolate
        // marks.
        QCOMPARE(model.get(0).value("title").toString(), QStringLiteral("r9-name"));

        // One member's change within its group is one dataChanged for that row.
        {
            ModelSpies spies(model);
            // A mute changes what the row says about the member but not the presence status, so
            // cem stays in the Online group and in row 5.
            store.updateMemberMute(s1, QStringLiteral("cem"), true);
            QCOMPARE(spies.structural(), 0);
            QCOMPARE(spies.changedRanges(), QStringList{"5-5"});
            QCOMPARE(model.get(5).value("statusKey").toString(),
                     QStringLiteral("members.status.serverMuted"));
        }
        {
            ModelSpies spies(model);
            // This mute comes from SettingsStore and not from the server's data, so it shows that
            // the model listens to both stores.
            settings.setMemberLocallyMuted(s1, QStringLiteral("eda"), true);
            QCOMPARE(spies.structural(), 0);
            QCOMPARE(spies.changedRanges(), QStringList{"6-6"});
            QCOMPARE(model.get(6).value("statusKey").toString(), QStringLiteral("members.status.localMuted"));
        }

        // Going offline moves the row once and recounts the two headers.
        {
            ModelSpies spies(model);
            // No server id is passed: the status belongs to the user. Header counts change through
            // dataChanged, which is why the move is the only structural signal expected.
            store.updateMemberStatus(QStringLiteral("eda"), QStringLiteral("offline"));
            QCOMPARE(describeMembers(model),
                     QStringLiteral("[\u2068r9-name\u2069 — 1] bob/idle [\u2068r5-name\u2069 — 1] ann/online "
                                    "[Online — 1] cem/online [Offline — 2] "
                                    "deniz/offline eda/offline"));
            QCOMPARE(spies.moved.size(), 1);
            QCOMPARE(spies.reset.size() + spies.layout.size() + spies.inserted.size() + spies.removed.size(),
                     0);
        }

        // The signed-in user's own status replaces the record's.
        model.setOwnStatus(OwnStatus{QStringLiteral("ann"), QStringLiteral("offline")});
        QCOMPARE(describeMembers(model),
                 QStringLiteral("[\u2068r9-name\u2069 — 1] bob/idle [Online — 1] cem/online "
                                "[Offline — 3] deniz/offline ann/offline eda/offline"));

        // A repeated member never gives a second row, from one page or from a later one.
        store.appendMemberDirectoryPage(s1, {{member(QStringLiteral("cem"), QStringLiteral("dnd")),
                                              member(QStringLiteral("cem"), QStringLiteral("dnd"))},
                                             std::nullopt});
        // setMemberDirectoryPage replaces the whole directory, so only bob remains. Of his two
        // records the later one counts, hence idle; it carries no role, so he falls into Online, a
        // group that also takes idle members.
        store.setMemberDirectoryPage(s1, {{member(QStringLiteral("bob"), QStringLiteral("online")),
                                           member(QStringLiteral("bob"), QStringLiteral("idle"))},
                                          std::nullopt});
        QCOMPARE(describeMembers(model), QStringLiteral("[Online — 1] bob/idle"));
        QCOMPARE(model.loadedCount(), 1);
    }

    void memberListPaging()
    {
        ServerStore store;
        // s1 has a cursor and therefore more pages to fetch, while the 130 members of s2 are its
        // complete directory.
        store.setMemberDirectoryPage(s1, {numberedMembers(0, 300), QStringLiteral("c2")});
        store.setMemberDirectoryPage(s2, {numberedMembers(0, 130), std::nullopt});
        MemberListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy fetches(&model, &MemberListModel::fetchMoreRequested);
        model.setServices(&store);
        model.setServerId(s1);

        QCOMPARE(model.loadedCount(), 300);
        // Loaded and rendered are separate numbers: all 300 members are known, but only the first
        // 120 get rows. With the header in row 0, member m0119 is in row 120.
        QCOMPARE(model.renderedCount(), 120);
        QCOMPARE(model.rowCount(), 121); // one header
        QCOMPARE(model.get(120).value("userId").toString(), QStringLiteral("m0119"));
        QVERIFY(model.canShowMore());
        // Fetching waits until every loaded member is rendered, even though a cursor is there, so
        // this fetchNextPage does nothing.
        QVERIFY(!model.canFetchMorePages());
        model.fetchNextPage();
        QCOMPARE(fetches.size(), 0);

        ModelSpies spies(model);
        model.showMore();
        QCOMPARE(model.renderedCount(), 200);
        QCOMPARE(spies.inserted.size(), 1); // the next 80 rows at once
        QCOMPARE(spies.reset.size(), 0);
        // From 200 the batches of 80 lead to 280 and then to 300, where the last step stops at the
        // loaded members.
        model.showMore();
        model.showMore();
        QCOMPARE(model.renderedCount(), 300);
        QVERIFY(!model.canShowMore());
        QVERIFY(model.canFetchMorePages());

        model.fetchNextPage();
        QCOMPARE(fetches.size(), 1);
        // The model only asks for a page through its signal. The test plays the part of the
        // fetcher: it marks the directory as loading and later appends the page.
        store.setMemberDirectoryLoading(s1, true);
        QVERIFY(model.loading());
        QVERIFY(!model.canFetchMorePages());
        model.fetchNextPage();
        // Content of 100 in a viewport of 500 counts as near the end, so it is the loading state
        // alone that holds back the request.
        model.viewportChanged(0, 100, 500);
        QCOMPARE(fetches.size(), 1); // nothing while a page is loading

        // The next page repeats members the list already has.
        QList<MemberInfo> page = numberedMembers(295, 100);
        store.appendMemberDirectoryPage(s1, {page, QStringLiteral("c3")});
        QCOMPARE(model.loadedCount(), 395);
        QVERIFY(model.canShowMore());
        model.showMore();
        model.showMore();
        QCOMPARE(model.renderedCount(), 395);
        QStringList keys;
        for (int i = 0; i < model.rowCount(); ++i)
            keys << model.get(i).value("key").toString();
        // The set drops duplicates, so equal sizes mean that each row, the header included, has
        // its own key.
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), keys.size());

        // Scrolling close to the end fetches by itself; far from it, not.
        model.viewportChanged(0, 10000, 500);
        QCOMPARE(fetches.size(), 1);
        // 10000 - 9260 - 500 leaves 240 below the viewport, just close enough. The request also
        // shows that appending the page ended the loading state.
        model.viewportChanged(9260, 10000, 500);
        QCOMPARE(fetches.size(), 2);

        // Another server starts again with the first batch.
        model.setServerId(s2);
        QCOMPARE(model.renderedCount(), 120);
        QVERIFY(model.canShowMore());
        QVERIFY(!model.canFetchMorePages());
        // The rendered count is not remembered for each server: s1 had 395 rows of members and
        // starts over with 120.
        model.setServerId(s1);
        QCOMPARE(model.renderedCount(), 120);
    }

    void nearEnd_data()
    {
        QTest::addColumn<qreal>("contentY");
        QTest::addColumn<qreal>("contentHeight");
        QTest::addColumn<qreal>("viewportHeight");
        QTest::addColumn<bool>("expected");

        // The distance is contentHeight - contentY - viewportHeight: 1000 - 260 - 500 = 240 still
        // counts as near, 241 in the next row does not.
        QTest::newRow("240 from the bottom") << 260.0 << 1000.0 << 500.0 << true;
        QTest::newRow("241 from the bottom") << 259.0 << 1000.0 << 500.0 << false;
        QTest::newRow("at the bottom") << 500.0 << 1000.0 << 500.0 << true;
        QTest::newRow("content shorter than the viewport") << 0.0 << 100.0 << 500.0 << true;
        // The distance here is 547 + 400 - 500 = 447, far over 240. It is near all the same,
        // because content less than 48 taller than the viewport (47 here) counts whatever the
        // scroll position.
        QTest::newRow("not 48 taller, scrolled up past the start") << -400.0 << 547.0 << 500.0 << true;
    }

    void nearEnd()
    {
        QFETCH(qreal, contentY);
        QFETCH(qreal, contentHeight);
        QFETCH(qreal, viewportHeight);
        QFETCH(bool, expected);
        QCOMPARE(MemberListModel::nearEnd(contentY, contentHeight, viewportHeight), expected);
    }

    // Two thousand members: a status change inside a group stays one dataChanged.
    void largeListStaysFineGrained()
    {
        ServerStore store;
        store.setMemberDirectoryPage(s1, {numberedMembers(0, 2000), std::nullopt});
        MemberListModel model;
        model.setServices(&store);
        model.setServerId(s1);
        // 24 calls are enough for 120 + 24 * 80 to pass 2000; the remaining calls find nothing
        // more to show and leave the count alone.
        for (int i = 0; i < 30; ++i)
            model.showMore();
        QCOMPARE(model.renderedCount(), 2000);

        // Attached after the list has grown, so its checks run only for the two status changes
        // below.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ModelSpies spies(model);
        store.updateMemberStatus(QStringLiteral("m1500"), QStringLiteral("dnd"));
        QCOMPARE(spies.structural(), 0);
        // m1500 is in row 1501 because of the single header. A dnd member stays in the Online
        // group, so nothing moves.
        QCOMPARE(spies.changedRanges(), QStringList{"1501-1501"});

        // Going offline: one move of that row, the headers recounted.
        store.updateMemberStatus(QStringLiteral("m0003"), QStringLiteral("offline"));
        QCOMPARE(spies.moved.size(), 1);
        QCOMPARE(spies.inserted.size(), 1); // the "Offline" header
        QCOMPARE(spies.reset.size(), 0);
        QCOMPARE(model.get(model.rowCount() - 1).value("userId").toString(), QStringLiteral("m0003"));
    }

    // Views create both models from QML; they find the stores on their engine.
    void createdFromQml()
    {
        ServerStore store;
        populateChannels(store);
        // The QML below sets no server id on either model, so both fall back to the active server.
        store.setActiveServer(s1);
        store.setMemberDirectoryPage(s1, {numberedMembers(0, 130), QStringLiteral("c2")});
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Has to happen before the component is created, since the models look for their store on
        // the engine. The store is declared before the engine and so outlives it.
        registerEngineService(&engine, &store);
        QQmlComponent component(&engine);
        // The properties of the root object are bindings on the models. They change only when a
        // model announces its new value, so reading them from C++ also tests the notify signals.
        component.setData(R"(
            import QtQml
            import Nivola.Community
            QtObject {
                property ChannelTreeModel tree: ChannelTreeModel {}
                property MemberListModel members: MemberListModel {}
                property int treeRows: tree.count
                property int rendered: members.renderedCount
                property bool moreToShow: members.canShowMore
                property bool moreToFetch: members.canFetchMore
                function expand() { members.showMore() }
            }
        )",
                          QUrl());
        // The caller owns what create() returns. The pointer is declared after the engine, so the
        // objects are gone before the engine is destroyed.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QCOMPARE(root->property("treeRows").toInt(), 6);
        QCOMPARE(root->property("rendered").toInt(), 120);
        QCOMPARE(root->property("moreToShow").toBool(), true);
        QCOMPARE(root->property("moreToFetch").toBool(), false);
        // Calls the function declared in the QML text by name. One batch of 80 would reach 200,
        // but only 130 members are loaded; with all of them shown, the cursor "c2" now allows
        // fetching.
        QMetaObject::invokeMethod(root.get(), "expand");
        QCOMPARE(root->property("rendered").toInt(), 130);
        QCOMPARE(root->property("moreToShow").toBool(), false);
        QCOMPARE(root->property("moreToFetch").toBool(), true);
    }
};

// Supplies main() with an application object and runs the slots. The generated .moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCommunityModels)
#include "tst_community_models.moc"
