/*
 * Drives the channel layout functions through a small text notation, so that a test row can hold a
 * whole layout on one line. The text is parsed into categories and channels, the function under
 * test orders or moves them, and describe() writes the result back as text for comparison. Since
 * describe() takes its order from layoutOrder(), the move rows rest on the ordering that the
 * ordering rows check. The remaining tests cover whether a move is worth sending, the JSON
 * payload, and the translation of a drop zone into a target.
 */
#include "client/community/ChannelLayout.h"

#include <QJsonDocument>
#include <QTest>

using namespace nivola::client;

namespace {

// Fixed, so that the expected order of equal positions does not depend on the locale of the
// machine.
const QString kLocale = QStringLiteral("en");

// A layout written as text: "#A=0" is category A at position 0, "x=1" a top-level channel,
// "A/y=0" channel y in category A.
ChannelLayout parseLayout(const QString& text)
{
    ChannelLayout layout;
    for (const QString& token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString name = token.section(QLatin1Char('='), 0, 0);
        // toLongLong() gives 0 for a missing or unreadable number, so a typo in a row shows up as
        // position 0 and not as an error. The type has to be 64 bits wide for rows such as
        // "a=9007199254740991".
        const qint64 position = token.section(QLatin1Char('='), 1).toLongLong();
        if (name.startsWith(QLatin1Char('#'))) {
            // "#A=2" becomes id "A", server "s1", name "Category A" and position 2; the braces
            // fill the fields in the order they are declared.
            layout.categories.append(
                {name.mid(1), QStringLiteral("s1"), QStringLiteral("Category ") + name.mid(1), position});
            continue;
        }
        ChannelInfo channel;
        channel.serverId = QStringLiteral("s1");
        channel.type = QStringLiteral("text");
        channel.position = position;
        // "A/y=0" splits into category id "A" and channel id "y". The category need not appear in
        // the text: "Z/o=1" on its own makes a channel of an unknown category, which some rows
        // rely on.
        if (name.contains(QLatin1Char('/'))) {
            channel.categoryId = name.section(QLatin1Char('/'), 0, 0);
            channel.id = name.section(QLatin1Char('/'), 1);
        } else {
            // The category id stays unset here, and that is what marks a top-level channel.
            channel.id = name;
        }
        channel.name = channel.id;
        // Entries keep the order of the text, so a row can hand over an unsorted layout and check
        // that sorting goes by position.
        layout.channels.append(channel);
    }
    return layout;
}

// The layout in display order with every stored position and category, in the same notation.
QString describe(const ChannelLayout& layout)
{
    // The order holds only ids. Positions and categories are looked up in the layout below, so the
    // text shows the stored values and not the index in the list.
    const LayoutOrder order = layoutOrder(layout.categories, layout.channels, kLocale);
    // Both returns must yield the same type for the lambda to compile; entry is returned as a
    // ChannelInfo copy. An id that is not in the layout gives an empty ChannelInfo, which then
    // shows as a mismatch in the text. The first match wins, so channel ids must be unique within
    // a row.
    const auto channel = [&](const QString& id) {
        for (const ChannelInfo& entry : layout.channels) {
            if (entry.id == id)
                return entry;
        }
        return ChannelInfo();
    };
    QStringList parts;
    for (const LayoutItem& item : order.topLevel) {
        if (item.kind == LayoutItemKind::Channel) {
            const ChannelInfo entry = channel(item.id);
            // A top-level item can still carry a category id if that category does not exist.
            // Writing the prefix tells "Z/o=1", where the id was kept, from "o=1", where it was
            // cleared.
            const QString prefix = entry.categoryId ? *entry.categoryId + QLatin1Char('/') : QString();
            parts << prefix + entry.id + QLatin1Char('=') + QString::number(entry.position);
            continue;
        }
        for (const CategoryInfo& category : layout.categories) {
            if (category.id == item.id)
                parts << QLatin1Char('#') + category.id + QLatin1Char('=') +
                             QString::number(category.position);
        }
        // value() gives an empty list for a category without an entry, so an empty category prints
        // as just "#B=1".
        for (const QString& id : order.channelsByCategory.value(item.id)) {
            const ChannelInfo entry = channel(id);
            // The channel's own category id is printed, not item.id, so a channel listed under the
            // wrong category is visible. One listed here without a category id prints as "?/id".
            parts << entry.categoryId.value_or(QStringLiteral("?")) + QLatin1Char('/') + entry.id +
                         QLatin1Char('=') + QString::number(entry.position);
        }
    }
    return parts.join(QLatin1Char(' '));
}

// Channels are named by id alone, "a" and not "A/a".
LayoutItem parseItem(const QString& text)
{
    return text.startsWith(QLatin1Char('#')) ? LayoutItem{LayoutItemKind::Category, text.mid(1)}
                                             : LayoutItem{LayoutItemKind::Channel, text};
}

// "top:2" or "A:2".
LayoutTarget parseTarget(const QString& text)
{
    const QString list = text.section(QLatin1Char(':'), 0, 0);
    // Negative and oversized indexes pass through as written, "A:-4" as -4, because limiting them
    // is the job of the function under test.
    const qsizetype index = text.section(QLatin1Char(':'), 1).toLongLong();
    // An unset list means the top level, so a category with the id "top" cannot be a target in
    // this notation.
    return {list == QLatin1String("top") ? std::nullopt : std::optional<QString>(list), index};
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name plus
// "_data" if there is one. The two names must stay in step, and so must the column names and the
// QFETCH variables.
class TestChannelLayout : public QObject
{
    Q_OBJECT
private slots:
    void ordering_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("expected");

        // A is at 0, x at 1 and B at 2, so A comes first with its channels a (0) and b (1), then
        // x, then B with c. Categories and top-level channels share one numbering.
        QTest::newRow("positions ascending, categories and top-level channels merged")
            << "#B=2 x=1 #A=0 A/b=1 A/a=0 B/c=0"
            << "#A=0 A/a=0 A/b=1 x=1 #B=2 B/c=0";
        // All three channels are at 0, so the id decides. Compared as plain text, c10 would come
        // before c9.
        QTest::newRow("equal positions by id, digits as numbers") << "#A=0 A/c10=0 A/c9=0 A/C1=0"
                                                                  << "#A=0 A/C1=0 A/c9=0 A/c10=0";
        // The channel is written first and still comes second: neither the kind nor the input
        // order breaks the tie, only the id.
        QTest::newRow("a category and a channel on the same position by id") << "y=0 #x=0"
                                                                             << "#x=0 y=0";
        // 9007199254740991 is 2^53 - 1, the end of the range in which a double, and so a JSON
        // number in many readers, holds every whole number exactly.
        QTest::newRow("negative and huge positions") << "a=9007199254740991 b=-3 c=0"
                                                     << "b=-3 c=0 a=9007199254740991";
        // The channel takes its place by its own position, 1, between A at 0 and x at 2, and
        // ordering leaves its category id as it was.
        QTest::newRow("a channel of an unknown category shows at the top level") << "#A=0 Z/o=1 x=2"
                                                                                 << "#A=0 Z/o=1 x=2";
    }

    void ordering()
    {
        QFETCH(QString, layout);
        QFETCH(QString, expected);
        QCOMPARE(describe(parseLayout(layout)), expected);
    }

    void sortedListsUseTheSameRule()
    {
        // c10 and c9 tie at 1, k2 and k1 at 4, and each pair is written in the wrong order, so
        // both the position and the tie rule are needed to pass.
        const ChannelLayout layout = parseLayout(QStringLiteral("#c10=1 #c9=1 #a=0 x/k2=4 x/k1=4 x/j=-1"));
        QStringList categories;
        for (const CategoryInfo& category : sortedCategories(layout.categories, kLocale))
            categories << category.id;
        QCOMPARE(categories, QStringList({"a", "c9", "c10"}));
        QStringList channels;
        for (const ChannelInfo& channel : sortedChannels(layout.channels, kLocale))
            channels << channel.id;
        QCOMPARE(channels, QStringList({"j", "k1", "k2"}));
    }

    // A target index counts the slots of the list as it stands before the move, with the moved
    // item still in it. Moving an item further down its own list therefore lands it one lower than
    // the index, while in another list the index is used as it is.
    void move_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected"); // empty: nothing

        QTest::newRow("category B to the top-level slot 0") << "#A=0 x=1 #B=2"
                                                            << "#B"
                                                            << "top:0"
                                                            << "#B=0 #A=1 x=2";
        // Slot 2 lies between b and c. Once a is taken out, that slot is index 1, which gives b,
        // a, c.
        QTest::newRow("first channel of a category to index 2 of it goes second") << "#A=0 A/a=0 A/b=1 A/c=2"
                                                                                  << "a"
                                                                                  << "A:2"
                                                                                  << "#A=0 A/b=0 A/a=1 A/c=2";
        QTest::newRow("first channel of a category to its end goes last") << "#A=0 A/a=0 A/b=1 A/c=2"
                                                                          << "a"
                                                                          << "A:3"
                                                                          << "#A=0 A/b=0 A/c=1 A/a=2";
        QTest::newRow("first of three top-level items to index 3 goes last") << "#A=0 x=1 #B=2"
                                                                             << "#A"
                                                                             << "top:3"
                                                                             << "x=0 #B=1 #A=2";
        // Categories do not nest. The answer is no layout at all, which differs from an unchanged
        // one.
        QTest::newRow("a category into a category gives nothing") << "#A=0 #B=1 A/a=0"
                                                                  << "#B"
                                                                  << "A:0"
                                                                  << "";
        QTest::newRow("a category into an empty category gives nothing") << "#A=0 #B=1"
                                                                         << "#A"
                                                                         << "B:0"
                                                                         << "";
        // Both lists are renumbered: b and c close the gap at 0 and 1, and a gets 2 behind A (0)
        // and x (1).
        QTest::newRow("channel out of a category to the top-level end") << "#A=0 A/a=0 A/b=1 A/c=2 x=1"
                                                                        << "a"
                                                                        << "top:2"
                                                                        << "#A=0 A/b=0 A/c=1 x=1 a=2";
        QTest::newRow("top-level channel into a category") << "x=0 #A=1 A/a=0"
                                                           << "x"
                                                           << "A:0"
                                                           << "#A=0 A/x=0 A/a=1";
        QTest::newRow("channel to another category") << "#A=0 A/a=0 A/b=1 #B=1 B/c=0"
                                                     << "b"
                                                     << "B:1"
                                                     << "#A=0 A/a=0 #B=1 B/c=0 B/b=1";
        // Lists that the move does not touch are renumbered too: a and b in A go from 7 and 70 to
        // 0 and 1.
        QTest::newRow("sparse positions are renumbered from 0") << "#A=10 A/a=7 A/b=70 x=20 #B=30"
                                                                << "x"
                                                                << "top:0"
                                                                << "x=0 #A=1 A/a=0 A/b=1 #B=2";
        QTest::newRow("an index past the end is the end") << "#A=0 x=1 y=2"
                                                          << "x"
                                                          << "top:99"
                                                          << "#A=0 y=1 x=2";
        QTest::newRow("a negative index is the start") << "#A=0 A/a=0 A/b=1"
                                                       << "b"
                                                       << "A:-4"
                                                       << "#A=0 A/b=0 A/a=1";
        // The large position sorts n last, at index 2. Slot 3 is the end of the list, so n stays
        // there and its position becomes 2.
        QTest::newRow("a new channel with the largest safe position placed last in its category")
            << "#A=0 A/a=0 A/b=1 #B=1 A/n=9007199254740991"
            << "n"
            << "A:3"
            << "#A=0 A/a=0 A/b=1 A/n=2 #B=1";
        // Here the category id of o is cleared although x is the item moved: "Z/o=1" comes back as
        // "o=2". Ordering alone keeps the id.
        QTest::newRow("a channel of an unknown category moves as a top-level one") << "#A=0 Z/o=1 x=2"
                                                                                   << "x"
                                                                                   << "top:0"
                                                                                   << "x=0 #A=1 o=2";
        QTest::newRow("an unknown item gives nothing") << "#A=0 x=1"
                                                       << "nope"
                                                       << "top:0"
                                                       << "";
        // x exists, but as a channel, so kind and id must both match.
        QTest::newRow("an unknown category as item gives nothing") << "#A=0 x=1"
                                                                   << "#x"
                                                                   << "top:0"
                                                                   << "";
        QTest::newRow("an unknown target category gives nothing") << "#A=0 x=1"
                                                                  << "x"
                                                                  << "Q:0"
                                                                  << "";
    }

    void move()
    {
        QFETCH(QString, layout);
        QFETCH(QString, item);
        QFETCH(QString, target);
        QFETCH(QString, expected);

        const ChannelLayout before = parseLayout(layout);
        const std::optional<ChannelLayout> after =
            moveLayoutItem(before.categories, before.channels, parseItem(item), parseTarget(target), kLocale);
        // An empty expected text means that no layout may come back. The early return also keeps
        // the code below from reading an empty optional.
        if (expected.isEmpty()) {
            QVERIFY(!after);
            return;
        }
        QVERIFY(after);
        QCOMPARE(describe(*after), expected);
        // Everything is returned, in the order it came, and only positions and categories change.
        QCOMPARE(after->categories.size(), before.categories.size());
        // A failed QCOMPARE leaves the function, so the size checks also keep at(i) in range in
        // the loops below.
        QCOMPARE(after->channels.size(), before.channels.size());
        for (qsizetype i = 0; i < before.channels.size(); ++i) {
            QCOMPARE(after->channels.at(i).id, before.channels.at(i).id);
            QCOMPARE(after->channels.at(i).name, before.channels.at(i).name);
        }
        for (qsizetype i = 0; i < before.categories.size(); ++i)
            QCOMPARE(after->categories.at(i).id, before.categories.at(i).id);
    }

    // A drag that puts an item back where it was changes nothing the user sees and sends nothing.
    void layoutDiffers_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("differs");

        QTest::newRow("onto the slot before itself") << "#A=0 A/a=0 A/b=1"
                                                     << "a"
                                                     << "A:0" << false;
        // Slot 1 is the one right after a. With a taken out it becomes index 0, where a already
        // was.
        QTest::newRow("onto the slot after itself") << "#A=0 A/a=0 A/b=1"
                                                    << "a"
                                                    << "A:1" << false;
        QTest::newRow("top level onto its own slot") << "#A=0 x=1 #B=2"
                                                     << "x"
                                                     << "top:2" << false;
        // The move rewrites 5 and 10 to 0 and 1, yet this must count as no difference: the
        // comparison goes by the order shown, not by the stored numbers.
        QTest::newRow("back in place with sparse positions") << "#A=0 A/a=5 A/b=10"
                                                             << "b"
                                                             << "A:2" << false;
        QTest::newRow("a real move") << "#A=0 A/a=0 A/b=1"
                                     << "a"
                                     << "A:2" << true;
        // a is at index 0 before and after, so the category has to be compared as well as the
        // index.
        QTest::newRow("same index in another list") << "#A=0 A/a=0 #B=1"
                                                    << "a"
                                                    << "B:0" << true;
    }

    void layoutDiffers()
    {
        QFETCH(QString, layout);
        QFETCH(QString, item);
        QFETCH(QString, target);
        QFETCH(bool, differs);

        const ChannelLayout before = parseLayout(layout);
        const std::optional<ChannelLayout> after =
            moveLayoutItem(before.categories, before.channels, parseItem(item), parseTarget(target), kLocale);
        // A drop in place still gives a layout; only layoutDiffers() tells that there is nothing
        // to send.
        QVERIFY(after);
        // The full name is needed because inside this class the short one finds the test slot.
        QCOMPARE(nivola::client::layoutDiffers(before, *after, kLocale), differs);
        QVERIFY(!nivola::client::layoutDiffers(before, before, kLocale));
    }

    void payloadCarriesEveryCategoryAndChannel()
    {
        const ChannelLayout before = parseLayout(QStringLiteral("#A=0 A/a=0 A/b=1 x=1 #B=2"));
        // Dropping b at top-level slot 0 gives b 0, A 1, x 2 and B 3, with a left alone in A at 0.
        const std::optional<ChannelLayout> after =
            moveLayoutItem(before.categories, before.channels, {LayoutItemKind::Channel, QStringLiteral("b")},
                           {std::nullopt, 0}, kLocale);
        QVERIFY(after);
        // The shared top-level numbering is split over two arrays, so each has gaps: categories
        // hold 1 and 3, top-level channels 0 and 2. Array entries keep the input order, and a
        // top-level channel has an explicit null category. The keys are alphabetical because
        // QJsonObject sorts them, which makes an exact text comparison possible.
        const QByteArray expected = R"({"categories":[{"id":"A","position":1},{"id":"B","position":3}],)"
                                    R"("channels":[{"categoryId":"A","id":"a","position":0},)"
                                    R"({"categoryId":null,"id":"b","position":0},)"
                                    R"({"categoryId":null,"id":"x","position":2}]})";
        QCOMPARE(QJsonDocument(reorderChannelLayoutPayload(*after)).toJson(QJsonDocument::Compact), expected);
        QCOMPARE(kLargestSafePosition, 9007199254740991LL);
    }

    void dropTarget_data()
    {
        QTest::addColumn<bool>("draggingCategory");
        QTest::addColumn<int>("zone");
        QTest::addColumn<QString>("zoneList"); // "top" or a category id
        QTest::addColumn<int>("zoneIndex");
        QTest::addColumn<QString>("expected"); // "list:index", or empty for nothing

        // The zone kinds travel as int, so the column needs no metatype for the enum; dropTarget()
        // casts them back.
        const int slot = int(DropZoneKind::Slot);
        const int channelRow = int(DropZoneKind::ChannelRow);
        const int categoryRow = int(DropZoneKind::CategoryRow);
        QTest::newRow("channel over a top-level slot") << false << slot << "top" << 3 << "top:3";
        QTest::newRow("channel over a slot in a category") << false << slot << "A" << 0 << "A:0";
        QTest::newRow("channel over a channel row: before it") << false << channelRow << "A" << 2 << "A:2";
        // The zone already carries the end index, 4, and it is passed on unchanged.
        QTest::newRow("channel over a category row: its end") << false << categoryRow << "A" << 4 << "A:4";
        QTest::newRow("category over a top-level slot") << true << slot << "top" << 0 << "top:0";
        QTest::newRow("category over a top-level channel row") << true << channelRow << "top" << 1 << "top:1";
        // A dragged category is accepted only where the zone's list is the top level, in line with
        // moveLayoutItem(), which gives nothing for a category moved into a category.
        QTest::newRow("category over a slot in a category") << true << slot << "A" << 1 << "";
        QTest::newRow("category over a channel in a category") << true << channelRow << "A" << 0 << "";
        QTest::newRow("category over a category row") << true << categoryRow << "A" << 2 << "";
    }

    void dropTarget()
    {
        QFETCH(bool, draggingCategory);
        QFETCH(int, zone);
        QFETCH(QString, zoneList);
        QFETCH(int, zoneIndex);
        QFETCH(QString, expected);

        const std::optional<QString> list =
            zoneList == QLatin1String("top") ? std::nullopt : std::optional<QString>(zoneList);
        const std::optional<LayoutTarget> target =
            nivola::client::dropTarget(draggingCategory ? LayoutItemKind::Category : LayoutItemKind::Channel,
                                       {DropZoneKind(zone), list, zoneIndex});
        if (expected.isEmpty()) {
            QVERIFY(!target);
            return;
        }
        QVERIFY(target);
        QCOMPARE(*target, parseTarget(expected));
    }
};

QTEST_GUILESS_MAIN(TestChannelLayout)
#include "tst_community_layout.moc"
