/*
 * Checks the client's stores, list model and theme without a server or a window. Stores that
 * persist are built over a MemoryStorage, changed through their setters, and then read again by a
 * second store on the same storage, which shows what was really saved. Time-based behaviour runs
 * on a ManualScheduler, so it moves just when a test advances it. Signal spies count
 * notifications, because views depend on being told once per real change and not at all when
 * nothing changed. Many tests are tables: a _data method lists the rows and the method of the same
 * name runs once for each.
 */
#include "client/core/MemoryStorage.h"
#include "client/core/Scheduler.h"
#include "client/core/StorageKeys.h"
#include "client/core/Theme.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/KeyedListModel.h"
#include "client/core/stores/PresencePreferenceStore.h"
#include "client/core/stores/SettingsStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/core/stores/WorkspaceStore.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace nivola::client;

namespace {
// Missing or unreadable settings both end as an empty object, so callers can look up keys without
// checking first.
QJsonObject storedSettings(MemoryStorage& storage)
{
    return QJsonDocument::fromJson(
               storage.value(QString(storage_keys::kSettings)).value_or(QString()).toUtf8())
        .object();
}
} // namespace

class TestStores : public QObject
{
    Q_OBJECT
private slots:
    // autoGain is the value expected after loading; rewritten says whether loading must also have
    // changed the stored text.
    void settingsMigration_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("autoGain");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("version 0 without the field")
            << R"({"state":{"inputGain":150},"version":0})" << true << true;
        // Below version 1 a stored "off" is not kept: the migration turns automatic gain on and
        // saves that.
        QTest::newRow("version 0 with it off")
            << R"({"state":{"autoGainControlEnabled":false},"version":0})" << true << true;
        // A missing version is handled like version 0.
        QTest::newRow("no version at all") << R"({"state":{"autoGainControlEnabled":false}})" << true << true;
        // From version 1 on, "off" is the user's own choice, so it is kept and nothing is written
        // back.
        QTest::newRow("version 1 keeps it off")
            << R"({"state":{"autoGainControlEnabled":false},"version":1})" << false << false;
        // Text that cannot be parsed gives the defaults in memory, and the stored text is left
        // alone.
        QTest::newRow("unreadable") << "{{{" << true << false;
    }
    void settingsMigration()
    {
        QFETCH(QString, stored);
        QFETCH(bool, autoGain);
        QFETCH(bool, rewritten);
        MemoryStorage storage;
        storage.setValue(QString(storage_keys::kSettings), stored);
        // Loading and migration both happen in the constructor, so the storage has to be filled
        // before this line, and the result can be inspected right after it without calling a
        // setter.
        SettingsStore settings(&storage);
        QCOMPARE(settings.autoGainControlEnabled(), autoGain);
        const QJsonObject after = storedSettings(storage);
        if (rewritten) {
            QCOMPARE(after.value("version").toInt(), 1);
            QCOMPARE(after.value("state").toObject().value("autoGainControlEnabled").toBool(), true);
        } else {
            // Compares the raw text, not the parsed values, so even a save that merely reformatted
            // the JSON would fail here.
            QCOMPARE(*storage.value(QString(storage_keys::kSettings)), stored);
        }
        // Holds for the first row, whose gain of 150 must come through the migration unchanged.
        if (stored.contains("inputGain"))
            QCOMPARE(settings.inputGain(), 150);
    }

    void settingsPersistExceptThemeAndMode()
    {
        MemoryStorage storage;
        {
            // The inner block destroys this store before another opens the same storage, so what
            // the second one reports can come from nowhere but the saved text.
            SettingsStore settings(&storage);
            QSignalSpy changed(&settings, &SettingsStore::changed);
            settings.setLocalePreference("en");
            settings.setTheme("gunisigi");
            settings.setPerformanceMode("performans");
            settings.setVoiceActivationMode("push-to-talk");
            settings.setPushToTalkShortcut("CommandOrControl+Shift+K");
            settings.setMicDeviceId(QStringLiteral("mic-1"));
            settings.setLocalePreference("en"); // no change, no signal
            settings.setLocalePreference("de"); // not a preference, ignored
            // The first six setters each signal once, theme and performance mode included,
            // although those two are not saved. The repeated "en" and the unknown "de" add
            // nothing.
            QCOMPARE(changed.count(), 6);
        }
        SettingsStore reopened(&storage);
        QCOMPARE(reopened.localePreference(), QStringLiteral("en"));
        QCOMPARE(reopened.voiceActivationMode(), QStringLiteral("push-to-talk"));
        QCOMPARE(reopened.pushToTalkShortcut(), QStringLiteral("CommandOrControl+Shift+K"));
        QCOMPARE(reopened.micDeviceId(), std::optional<QString>("mic-1"));
        // Theme and mode were set to "gunisigi" and "performans" above, so seeing the defaults
        // here shows that neither was restored from the settings.
        QCOMPARE(reopened.theme(), QStringLiteral("amber"));
        QCOMPARE(reopened.performanceMode(), QStringLiteral("tam"));
        QVERIFY(!storedSettings(storage).value("state").toObject().contains("theme"));
    }

    void roomSoundEffectsVolume_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("stored");
        // Numbers are rounded and held between 0 and 100: 140.6 becomes 100, 33.4 becomes 33 and
        // -3 becomes 0.
        QTest::newRow("above range") << QVariant(140.6) << 100;
        QTest::newRow("rounded") << QVariant(33.4) << 33;
        QTest::newRow("below range") << QVariant(-3) << 0;
        // A value that is not a number gives the default of 50; it neither keeps the previous
        // volume nor becomes 0.
        QTest::newRow("not a number") << QVariant(QStringLiteral("loud")) << 50;
        QTest::newRow("NaN") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 50;
        // Infinity is not clamped to 100 as a large number would be; it counts as not a number and
        // gives 50.
        QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << 50;
    }
    void roomSoundEffectsVolume()
    {
        QFETCH(QVariant, value);
        QFETCH(int, stored);
        // A null storage is allowed: the settings then live in memory alone.
        SettingsStore settings{nullptr, nullptr};
        // Starts from 10, a value that no row expects, so a call that was silently ignored could
        // not pass.
        settings.setRoomSoundEffectsVolume(10);
        settings.setRoomSoundEffectsVolume(value);
        QCOMPARE(settings.roomSoundEffectsVolume(), stored);
    }

    // The volumes are applied one after another to the same member. 100 is the normal volume and
    // is stored as no entry, so an invalid expected value means that the server itself must have
    // vanished from the map.
    void memberVolume_data()
    {
        QTest::addColumn<QVariantList>("volumes");
        QTest::addColumn<QVariant>("expected"); // invalid: no entry for the server at all
        QTest::newRow("set") << QVariantList{150} << QVariant(150);
        QTest::newRow("100 removes the entry and the empty server") << QVariantList{150, 100} << QVariant();
        // Member volumes run from 0 to 200, unlike the room effects, which stop at 100.
        QTest::newRow("clamped high") << QVariantList{250} << QVariant(200);
        QTest::newRow("clamped low") << QVariantList{-5} << QVariant(0);
        // Rounding comes before the comparison with 100: 99.6 turns into 100 and so removes the
        // entry that 150 had made.
        QTest::newRow("rounds to 100") << QVariantList{150, 99.6} << QVariant();
        QTest::newRow("not a number means 100") << QVariantList{150, QStringLiteral("x")} << QVariant();
    }
    void memberVolume()
    {
        QFETCH(QVariantList, volumes);
        QFETCH(QVariant, expected);
        MemoryStorage storage;
        SettingsStore settings(&storage);
        // An entry on a second server, to show that removing the last member of "s1" leaves other
        // servers untouched.
        settings.setMemberVolume("other", "u9", 80);
        for (const QVariant& volume : volumes)
            settings.setMemberVolume("s1", "u1", volume);
        if (expected.isValid())
            QCOMPARE(settings.memberVolumesByServer().value("s1").value("u1"), expected.toInt());
        else
            QVERIFY(!settings.memberVolumesByServer().contains("s1"));
        QCOMPARE(settings.memberVolumesByServer().value("other").value("u9"), 80);
        // A second store loads the same map from storage, so removals are saved as well as
        // additions.
        QCOMPARE(SettingsStore(&storage, nullptr).memberVolumesByServer(), settings.memberVolumesByServer());
    }

    void localMutes()
    {
        SettingsStore settings{nullptr, nullptr};
        settings.setMemberLocallyMuted("s1", "u1", true);
        // Muting someone twice must not list them twice; the list below still holds "u1" once, in
        // the order of muting.
        settings.setMemberLocallyMuted("s1", "u1", true);
        settings.setMemberLocallyMuted("s1", "u2", true);
        QCOMPARE(settings.localMutedUsersByServer().value("s1"), (QStringList{"u1", "u2"}));
        settings.setMemberLocallyMuted("s1", "u1", false);
        settings.setMemberLocallyMuted("s1", "u2", false);
        // Unmuting the last member drops the server's key too, instead of leaving an empty list
        // behind.
        QVERIFY(!settings.localMutedUsersByServer().contains("s1"));
    }

    void presencePreference()
    {
        MemoryStorage storage;
        // "invisible" is not an accepted preference, so the store falls back to "online" when it
        // loads.
        storage.setValue(QString(storage_keys::kPresencePreference), "invisible");
        PresencePreferenceStore fromJunk(&storage);
        QCOMPARE(fromJunk.preference(), QStringLiteral("online"));

        fromJunk.setPreference("dnd");
        QCOMPARE(storage.value(QString(storage_keys::kPresencePreference)), QStringLiteral("dnd"));
        QCOMPARE(PresencePreferenceStore(&storage, nullptr).preference(), QStringLiteral("dnd"));

        fromJunk.reset();
        QCOMPARE(fromJunk.preference(), QStringLiteral("online"));
        // Resetting deletes the stored key; it does not save "online" in its place.
        QVERIFY(!storage.value(QString(storage_keys::kPresencePreference)));
    }

    // Rows for the connection's state come first, then rows on both sides of the latency limits.
    void connectionIndicatorBands_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("latency"); // -1: unknown
        QTest::addColumn<int>("bars");
        QTest::addColumn<QString>("look");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("disconnected") << "disconnected" << -1 << 4 << "offline"
                                      << "Ping • bağlantı yok";
        // The latency of 30 is passed in but must not show: outside "connected", neither the bars
        // nor the tooltip use it.
        QTest::newRow("error keeps no latency") << "error" << 30 << 4 << "offline"
                                                << "Ping • bağlantı yok";
        QTest::newRow("connecting") << "connecting" << -1 << 0 << "neutral"
                                    << "Ping • bağlanıyor";
        // Connected without a measured latency shows three bars and a tooltip with no number.
        QTest::newRow("connected, unknown") << "connected" << -1 << 3 << "online"
                                            << "Ping";
        // The limits include their own value: 80 ms still has four bars and 81 has three; 220
        // still has two and 221 has one.
        QTest::newRow("80 ms") << "connected" << 80 << 4 << "online"
                               << "Ping • 80 ms";
        QTest::newRow("81 ms") << "connected" << 81 << 3 << "online"
                               << "Ping • 81 ms";
        QTest::newRow("140 ms") << "connected" << 140 << 3 << "online"
                                << "Ping • 140 ms";
        QTest::newRow("220 ms") << "connected" << 220 << 2 << "online"
                                << "Ping • 220 ms";
        QTest::newRow("221 ms") << "connected" << 221 << 1 << "online"
                                << "Ping • 221 ms";
    }
    void connectionIndicatorBands()
    {
        QFETCH(QString, status);
        QFETCH(int, latency);
        QFETCH(int, bars);
        QFETCH(QString, look);
        QFETCH(QString, tooltip);
        const ConnectionIndicator indicator =
            connectionIndicator(status, latency < 0 ? std::nullopt : std::optional<int>(latency));
        QCOMPARE(indicator.bars, bars);
        QCOMPARE(indicator.look, look);
        QCOMPARE(indicator.tooltip, tooltip);
    }

    // Each toast disappears 4000 ms after it was added, whatever else is on screen. The first is
    // added at 0 and is gone by 4000; the second is added at 3000, is still there at 6999 and goes
    // at 7000.
    void toastsExpireOnTheirOwnClock()
    {
        // Declared before the store that holds a pointer to it, so it is destroyed after the
        // store.
        ManualScheduler clock;
        ToastStore toasts(&clock, nullptr);
        const QString first = toasts.success("Saved");
        clock.advance(3000);
        const QString second = toasts.error("Failed");
        QCOMPARE(toasts.toasts().size(), 2);
        // The list and the model that views bind to must agree, both when toasts are added and
        // when they expire.
        QCOMPARE(toasts.model()->rowCount(), 2);

        clock.advance(1000);
        QCOMPARE(toasts.toasts().size(), 1);
        QCOMPARE(toasts.toasts().first().id, second);
        QCOMPARE(toasts.toasts().first().type, QStringLiteral("error"));

        clock.advance(2999);
        QCOMPARE(toasts.toasts().size(), 1);
        clock.advance(1);
        QVERIFY(toasts.toasts().isEmpty());
        QCOMPARE(toasts.model()->rowCount(), 0);

        // An unknown type is shown as "info" instead of being rejected.
        const QString third = toasts.add("Hi", "bogus");
        QCOMPARE(toasts.toasts().first().type, QStringLiteral("info"));
        // Removing by id works at once, with no need to advance the clock.
        toasts.remove(third);
        QVERIFY(toasts.toasts().isEmpty());
        Q_UNUSED(first);
    }

    void listModelUpdatesById()
    {
        KeyedListModel model({"id", "name"});
        // A row is its key followed by its values, in the same order as the field names given to
        // the model.
        const auto row = [](const char* id, const char* name) { return KeyedListModel::Row{id, {id, name}}; };
        model.setRows({row("a", "A"), row("b", "B"), row("c", "C")});

        // The spies are attached after the first fill, so they count just what the second setRows
        // does.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        // From a, b, c to c, a, d: b is removed, d is inserted, a changes its name in place, and c
        // and a trade places. Views keep their delegates and scroll position because this arrives
        // as separate changes and not as a reset.
        model.setRows({row("c", "C"), row("a", "A2"), row("d", "D")});
        QCOMPARE(reset.count(), 0);
        QCOMPARE(removed.count(), 1);  // b
        QCOMPARE(inserted.count(), 1); // d
        QCOMPARE(changed.count(), 1);  // a renamed
        // Left loose on purpose of the order check below; the exact number of moves is tested in
        // listModelUpdatesByKey.
        QVERIFY(moved.count() >= 1);
        QStringList order;
        for (int i = 0; i < model.rowCount(); ++i)
            order << model.get(i).value("name").toString();
        QCOMPARE(order, (QStringList{"C", "A2", "D"}));

        inserted.clear();
        changed.clear();
        // Setting identical rows again must be silent, since callers may pass the full list each
        // time.
        model.setRows({row("c", "C"), row("a", "A2"), row("d", "D")});
        QCOMPARE(inserted.count() + changed.count(), 0);
    }

    // The expected moves are the rows found in both lists minus the longest sequence of them that
    // already stands in the right relative order. The rows of that sequence need not be
    // neighbours.
    void listModelUpdatesByKey_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("moves");

        // Eight rows stay and seven of them, a to g, keep their order, so moving X alone is
        // enough. Shifting the rows it passes would take five moves.
        QTest::newRow("one row down past many") << "a X b c d e f g"
                                                << "a b c d e f X g" << 1;
        QTest::newRow("one row up past many") << "a b c d e f X g"
                                              << "X a b c d e f g" << 1;
        QTest::newRow("two swapped") << "a b c d"
                                     << "a c b d" << 1;
        // a, b, c and d stay in order, so 6 - 4 = 2 moves.
        QTest::newRow("two to the front, in a new order") << "a b c d e f"
                                                          << "f e a b c d" << 2;
        // One row of each pair can stay, which gives a sequence of three and 6 - 3 = 3 moves.
        QTest::newRow("pairs swapped") << "a b c d e f"
                                       << "b a d c f e" << 3;
        // In a reversed list no two rows keep their order, so a single one stays put: 5 - 1 = 4.
        QTest::newRow("reversed") << "a b c d e"
                                  << "e d c b a" << 4;
        // b is removed and n1, n2 and n3 are inserted, none of which counts as a move. Of the four
        // rows kept, a, c and d are in order, so e alone moves.
        QTest::newRow("removals, insertions and a move") << "a b c d e"
                                                         << "n1 e a c n2 n3 d" << 1;
        QTest::newRow("everything new") << "a b"
                                        << "c d" << 0;
        QTest::newRow("to empty") << "a b c"
                                  << "" << 0;
        QTest::newRow("from empty") << ""
                                    << "a b c" << 0;
        // The second b is dropped, leaving b, a: two rows kept, one in place, one move.
        QTest::newRow("a key listed twice keeps its first row") << "a b"
                                                                << "b a b" << 1;
    }

    // The keyed model behind every list: any change of order ends in the wanted rows, with as
    // few moves as the longest run of rows already in order allows, never a reset.
    void listModelUpdatesByKey()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, moves);

        // Each value is the key plus a number, 1 before and 2 after, so rows that survive also
        // have to get new data. Skipping empty parts turns an empty string into an empty list, as
        // the two empty rows need.
        const auto rows = [](const QString& keys, int value) {
            QList<KeyedListModel::Row> list;
            for (const QString& key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                list.append({key, {key + QString::number(value)}});
            return list;
        };
        KeyedListModel model({"value"});
        // Watches the model during each change and reports broken rules, such as row counts that
        // do not fit the signals sent, as failures of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rows(before, 1));
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // A layout change would be another way to reorder without counting as moves, so it is
        // ruled out together with the reset.
        QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
        model.setRows(rows(after, 2));

        QStringList keys;
        for (int i = 0; i < model.rowCount(); ++i) {
            // The key is served under Qt::UserRole, and the fields follow from Qt::UserRole + 1 in
            // the order given to the constructor.
            const QString key = model.data(model.index(i), Qt::UserRole).toString();
            keys << key;
            QCOMPARE(model.data(model.index(i), Qt::UserRole + 1).toString(), key + QStringLiteral("2"));
        }
        // Builds the wanted order by keeping the first appearance of each key, which is the rule
        // for duplicates.
        QStringList expected;
        for (const QString& key : after.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (!expected.contains(key))
                expected << key;
        }
        QCOMPARE(keys, expected);
        QCOMPARE(moved.size(), moves);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(layout.size(), 0);
    }

    void workspaceSelections()
    {
        WorkspaceStore workspace(nullptr);
        workspace.setSelectedFriendId(QStringLiteral("f1"));
        // Selecting a conversation clears the selected friend.
        workspace.setSelectedConversationId(QStringLiteral("c1"));
        QVERIFY(!workspace.selectedFriendId());
        // This contact has no conversation yet, so selecting it also clears "c1" instead of
        // leaving another person's conversation open.
        workspace.setSelectedDirectContact(
            QJsonObject{{"userId", "u1"}, {"directConversationId", QJsonValue::Null}});
        QVERIFY(!workspace.selectedConversationId());

        // A conversation id that arrives for someone other than the selected contact is ignored;
        // otherwise a late answer could switch the open conversation.
        workspace.updateSelectedDirectConversationId("someone-else", "c9");
        QVERIFY(!workspace.selectedConversationId());
        workspace.updateSelectedDirectConversationId("u1", "c2");
        QCOMPARE(workspace.selectedConversationId(), std::optional<QString>("c2"));
        // The id is written into the contact as well, so the contact and the selection cannot
        // disagree.
        QCOMPARE(workspace.selectedDirectContact()->value("directConversationId").toString(),
                 QStringLiteral("c2"));

        QSignalSpy changed(&workspace, &WorkspaceStore::changed);
        workspace.setActiveWorkspace("friends");
        workspace.setActiveWorkspace("nowhere");
        workspace.reset();
        workspace.reset();
        // One signal for "friends" and one for the first reset. The unknown name "nowhere" is
        // ignored, and the second reset finds nothing left to change.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(workspace.activeWorkspace(), QStringLiteral("server"));
    }

    void themeModesAndEffects_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("reducedMotion");
        QTest::addColumn<QString>("effective");
        QTest::addColumn<bool>("blur");
        QTest::addColumn<bool>("animations");
        QTest::newRow("full") << "tam" << false << "tam" << true << true;
        // A system request for less motion lowers the full mode by one level: blur goes, but
        // animations stay on.
        QTest::newRow("full asked to reduce motion") << "tam" << true << "dengeli" << false << true;
        QTest::newRow("balanced") << "dengeli" << false << "dengeli" << false << true;
        // The same request must not raise the lowest mode to the balanced one.
        QTest::newRow("performance") << "performans" << true << "performans" << false << false;
    }
    void themeModesAndEffects()
    {
        QFETCH(QString, mode);
        QFETCH(bool, reducedMotion);
        Theme theme(nullptr);
        theme.setPerformanceMode(mode);
        theme.setSystemReducedMotion(reducedMotion);
        QTEST(theme.effectivePerformanceMode(), "effective");
        QTEST(theme.blurEnabled(), "blur");
        QTEST(theme.animationsEnabled(), "animations");
        // With animations off the scale is 0, so durations multiplied by it end at once.
        QCOMPARE(theme.durationScale(), theme.animationsEnabled() ? 1 : 0);
    }

    void themePalettes()
    {
        Theme theme(nullptr);
        QSignalSpy changed(&theme, &Theme::changed);
        QCOMPARE(theme.accent(), QColor("#f0b429"));
        theme.setName("mercan");
        QCOMPARE(theme.radiusScale(), 1.15);
        QCOMPARE(theme.accent(), QColor("#ff6b4a"));
        theme.setName("gunisigi");
        QVERIFY(theme.isLight());
        theme.setName("no-such-theme");
        // An unknown name falls back to the "amber" palette instead of keeping the previous one.
        QCOMPARE(theme.name(), QStringLiteral("amber"));
        theme.setName("amber");
        // Three signals: "mercan", "gunisigi", and the fallback to "amber". Asking for "amber"
        // after that changes nothing.
        QCOMPARE(changed.count(), 3);
    }

    // On the light palette every colour that carries meaning reads on every background text sits
    // on: presence as text (the user panel writes it), role colours (chosen for dark palettes and
    // darkened here), status shades as marks. The dark palettes keep a role's colour as chosen.
    void lightThemeContrast_data()
    {
        // what chooses the theme function to test, and colour is its input: a presence status, a
        // role's hex colour or the name of a palette entry.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<double>("minimum");
        for (const char* status : {"online", "idle", "dnd", "offline"})
            QTest::addRow("presence %s", status) << "presence" << status << Theme::kTextContrast;
        // Greens and cyans of the demo servers, a yellow and a grey.
        for (const char* role : {"#2EE6A0", "#2ECC71", "#1ABC9C", "#F1C40F", "#95A5A6", "#3498DB", "#15803d"})
            QTest::addRow("role %s", role) << "role" << role << Theme::kTextContrast;
        QTest::newRow("status mark online") << "palette"
                                            << "online" << Theme::kGraphicContrast;
        QTest::newRow("status mark danger") << "palette"
                                            << "danger" << Theme::kGraphicContrast;
        QTest::newRow("primary text") << "palette"
                                      << "text" << Theme::kTextContrast;
    }
    void lightThemeContrast()
    {
        QFETCH(QString, what);
        QFETCH(QString, colour);
        QFETCH(double, minimum);
        // The ratio itself: black on white is the largest, #777 on white just misses 4.5.
        QCOMPARE(Theme::contrastRatio(Qt::black, Qt::white), 21.0);
        // The ratio is about 4.48, so it is scaled by 100 and rounded to compare as the whole
        // number 448.
        QCOMPARE(qRound(Theme::contrastRatio(QColor("#777777"), Qt::white) * 100), 448);
        Theme theme(nullptr);
        theme.setName("gunisigi");
        QColor shown;
        if (what == QLatin1String("presence"))
            shown = theme.presenceColor(colour);
        else if (what == QLatin1String("role"))
            shown = theme.readableText(QColor(colour));
        else
            shown = colour == QLatin1String("online")   ? theme.online()
                    : colour == QLatin1String("danger") ? theme.danger()
                                                        : theme.textPrimary();
        const QList<QColor> backgrounds = theme.textBackgrounds();
        // Guards the loop below, which would pass without checking anything if the list were
        // empty. Adding a text background means updating this number.
        QCOMPARE(backgrounds.size(), 5);
        for (const QColor& background : backgrounds)
            QVERIFY2(Theme::contrastRatio(shown, background) >= minimum,
                     qPrintable(shown.name() + QStringLiteral(" on ") + background.name() +
                                QStringLiteral(": ") +
                                QString::number(Theme::contrastRatio(shown, background), 'f', 2)));
        if (what == QLatin1String("role")) {
            // Darker, not another colour: the hue stays where it was.
            const QColor chosen(colour);
            // Greyish colours are skipped because their hue shifts widely with tiny changes:
            // #95A5A6 has a saturation of about 26 out of 255. For the others, three degrees leave
            // room for rounding to whole colour values.
            if (chosen.hsvSaturation() > 60)
                QVERIFY(std::abs(shown.hsvHue() - chosen.hsvHue()) <= 3);
            // Switches the same theme object to a dark palette, where the role colour must come
            // back exactly as chosen, even the dark green #15803d.
            theme.setName("zumrut");
            QCOMPARE(theme.readableText(chosen), chosen);
        }
    }
};

// A core application without a GUI is enough here, since the tests create no windows and use
// colours and models as plain data.
QTEST_GUILESS_MAIN(TestStores)
#include "tst_stores.moc"
