#include "client/community/ChannelDragController.h"
#include "client/community/ChannelTreeModel.h"
#include "client/core/stores/ServerStore.h"

#include <QSignalSpy>
#include <QTest>

using namespace nivola::client;

namespace {

const QString s1 = QStringLiteral("s1");

ChannelInfo channel(const QString& id, const std::optional<QString>& categoryId, qint64 position,
                    const QString& type = QStringLiteral("text"))
{
    ChannelInfo info;
    info.id = id;
    info.serverId = s1;
    info.categoryId = categoryId;
    info.name = id;
    info.type = type;
    info.position = position;
    return info;
}

// Rows: 0 category A, 1 a, 2 v (voice) in A, 3 x at the top level, 4 category B, 5 b in B.
void populate(ServerStore& store)
{
    ServerSummary server;
    server.id = s1;
    server.name = QStringLiteral("One");
    store.setServers({server});
    store.setCategories(s1, {{QStringLiteral("A"), s1, QStringLiteral("A"), 0},
                             {QStringLiteral("B"), s1, QStringLiteral("B"), 2}});
    store.setChannels(s1, {channel(QStringLiteral("a"), QStringLiteral("A"), 0),
                           channel(QStringLiteral("v"), QStringLiteral("A"), 1, QStringLiteral("voice")),
                           channel(QStringLiteral("x"), std::nullopt, 1),
                           channel(QStringLiteral("b"), QStringLiteral("B"), 0)});
}

QString describe(const QVariantMap& target)
{
    if (target.isEmpty())
        return QStringLiteral("nothing");
    const QVariant category = target.value("categoryId");
    return (category.isNull() ? QStringLiteral("top") : category.toString()) + QLatin1Char(':') +
           target.value("index").toString();
}

} // namespace

// What a drag in the channel sidebar decides from what the pointer is over: the tree scrolling
// near its edges, and the drop target with the gap or row that shows it.
class TestChannelDrag : public QObject
{
    Q_OBJECT
private slots:
    // The tree is 200 × 400; its edge bands are 24 px deep and scroll it 8 px a tick, not past
    // its ends, and not while the pointer is beside it.
    void theTreeScrollsNearItsEdges_data()
    {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<bool>("atTop");
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<int>("step");

        QTest::newRow("in the middle") << QPointF(100, 200) << false << false << 0;
        QTest::newRow("near the top edge") << QPointF(100, 10) << false << false << -8;
        QTest::newRow("just below the top band") << QPointF(100, 24) << false << false << 0;
        QTest::newRow("above the tree") << QPointF(100, -30) << false << false << -8;
        QTest::newRow("near the top edge, at the top") << QPointF(100, 10) << true << false << 0;
        QTest::newRow("near the bottom edge") << QPointF(100, 390) << false << false << 8;
        QTest::newRow("just above the bottom band") << QPointF(100, 376) << false << false << 0;
        QTest::newRow("below the tree") << QPointF(100, 450) << false << false << 8;
        QTest::newRow("near the bottom edge, at the end") << QPointF(100, 390) << false << true << 0;
        QTest::newRow("left of the tree") << QPointF(-1, 10) << false << false << 0;
        QTest::newRow("right of the tree") << QPointF(201, 390) << false << false << 0;
    }
    void theTreeScrollsNearItsEdges()
    {
        QFETCH(QPointF, pointer);
        QFETCH(bool, atTop);
        QFETCH(bool, atEnd);
        QFETCH(int, step);
        QCOMPARE(ChannelDragController::edgeScrollStep(pointer.x(), pointer.y(), 200, 400, atTop, atEnd),
                 step);

        // The same through a drag: only while it runs, and it stops with the drag.
        ChannelDragController drag;
        QSignalSpy stepChanged(&drag, &ChannelDragController::scrollStepChanged);
        drag.overTree(pointer.x(), pointer.y(), 200, 400, atTop, atEnd);
        QCOMPARE(drag.scrollStep(), 0);
        drag.press(QStringLiteral("text"), QStringLiteral("a"), QStringLiteral("a"), 100, 200);
        QVERIFY(drag.move(100, 220));
        drag.overTree(pointer.x(), pointer.y(), 200, 400, atTop, atEnd);
        QCOMPARE(drag.scrollStep(), step);
        QCOMPARE(stepChanged.size(), step != 0 ? 1 : 0);
        drag.cancel();
        QCOMPARE(drag.scrollStep(), 0);
    }

    // One tick of scrolling, kept between the top and the end; the end counts the bottom margin,
    // or the tree would keep scrolling without getting there.
    void aTickScrollsWithinTheEnds_data()
    {
        QTest::addColumn<qreal>("contentY");
        QTest::addColumn<int>("step");
        QTest::addColumn<qreal>("originY");
        QTest::addColumn<qreal>("contentHeight");
        QTest::addColumn<qreal>("scrolled");

        // The tree is 400 high with an 8 px bottom margin.
        QTest::newRow("down") << 100.0 << 8 << 0.0 << 1000.0 << 108.0;
        QTest::newRow("up") << 100.0 << -8 << 0.0 << 1000.0 << 92.0;
        QTest::newRow("stops at the top") << 4.0 << -8 << 0.0 << 1000.0 << 0.0;
        QTest::newRow("stops at the top above a header") << -46.0 << -8 << -50.0 << 1000.0 << -50.0;
        QTest::newRow("reaches the end with its margin") << 600.0 << 8 << 0.0 << 1000.0 << 608.0;
        QTest::newRow("stops at the end") << 605.0 << 8 << 0.0 << 1000.0 << 608.0;
        QTest::newRow("content shorter than the tree") << 0.0 << 8 << 0.0 << 300.0 << 0.0;
    }
    void aTickScrollsWithinTheEnds()
    {
        QFETCH(qreal, contentY);
        QFETCH(int, step);
        QFETCH(qreal, originY);
        QFETCH(qreal, contentHeight);
        QTEST(ChannelDragController::scrolledContentY(contentY, step, originY, contentHeight, 400, 8),
              "scrolled");
    }

    // Over a row or a gap the drop target is what the tree's rules make of it; the gap or row
    // shows it only when there is one. Outside the tree, or over neither, nothing is a target.
    void theDropTargetUnderThePointer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("over"); // "row", "slotBefore" (the gap above a row) or "nothing"
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("target");

        QTest::newRow("channel over a channel row") << "text"
                                                    << "row" << 2 << "A:1";
        QTest::newRow("channel over a category row") << "voice"
                                                     << "row" << 4 << "B:1";
        QTest::newRow("category over a top-level channel") << "category"
                                                           << "row" << 3 << "top:1";
        QTest::newRow("category over a channel in a category") << "category"
                                                               << "row" << 1 << "nothing";
        QTest::newRow("channel over the gap above a category") << "text"
                                                               << "slotBefore" << 4 << "top:2";
        QTest::newRow("channel over a gap in a category") << "text"
                                                          << "slotBefore" << 2 << "A:1";
        QTest::newRow("category over a gap in a category") << "category"
                                                           << "slotBefore" << 5 << "nothing";
        QTest::newRow("over neither") << "text"
                                      << "nothing" << 0 << "nothing";
    }
    void theDropTargetUnderThePointer()
    {
        QFETCH(QString, kind);
        QFETCH(QString, over);
        QFETCH(int, row);
        QFETCH(QString, target);
        ServerStore store;
        populate(store);
        ChannelTreeModel model;
        model.setServices(&store);
        model.setServerId(s1);
        QCOMPARE(model.rowCount(), 6);
        ChannelDragController drag;
        drag.setModel(&model);
        QObject gap;

        // Nothing counts before the drag has started.
        drag.press(kind, QStringLiteral("dragged"), QStringLiteral("dragged"), 50, 50);
        QVERIFY(!drag.overTree(50, 50, 200, 400, true, false));
        drag.overRow(2);
        QVERIFY(drag.dropTarget().isEmpty());

        QVERIFY(drag.move(50, 80));
        QVERIFY(drag.overTree(50, 80, 200, 400, true, false));
        if (over == QLatin1String("row"))
            drag.overRow(row);
        else if (over == QLatin1String("slotBefore"))
            drag.overSlot(&gap, model.slotBefore(row));
        else
            drag.overNothing();
        QCOMPARE(describe(drag.dropTarget()), target);
        const bool shown = target != QLatin1String("nothing");
        QCOMPARE(drag.dropRow(), shown && over == QLatin1String("row") ? row : -1);
        QCOMPARE(drag.dropSlot(), shown && over == QLatin1String("slotBefore") ? &gap : nullptr);

        // Leaving the tree forgets the target; coming back finds it again.
        QVERIFY(!drag.overTree(50, 401, 200, 400, true, false));
        QVERIFY(drag.dropTarget().isEmpty() && drag.dropRow() == -1 && !drag.dropSlot());
        QVERIFY(!drag.overTree(-1, 80, 200, 400, true, false));
        QVERIFY(drag.overTree(0, 400, 200, 400, true, false));
        if (over == QLatin1String("row"))
            drag.overRow(row);
        else if (over == QLatin1String("slotBefore"))
            drag.overSlot(&gap, model.slotBefore(row));

        // The release drops there when there is a target, and forgets it either way.
        const QVariantMap move = drag.drop();
        if (shown) {
            QCOMPARE(move.value("kind").toString(), kind);
            QCOMPARE(move.value("id").toString(), QStringLiteral("dragged"));
            QCOMPARE(describe(move.value("target").toMap()), target);
        } else {
            QVERIFY(move.isEmpty());
        }
        QVERIFY(drag.dropTarget().isEmpty() && drag.dropRow() == -1 && !drag.dropSlot());
        QVERIFY(!drag.takeClick()); // the click that ends a drag does nothing
    }

    // A cancelled drag (Escape, window blur, a reorder starting) drops nothing.
    void aCancelledDragDropsNothing()
    {
        ServerStore store;
        populate(store);
        ChannelTreeModel model;
        model.setServices(&store);
        model.setServerId(s1);
        ChannelDragController drag;
        drag.setModel(&model);
        drag.press(QStringLiteral("text"), QStringLiteral("x"), QStringLiteral("x"), 0, 0);
        QVERIFY(drag.move(0, 20));
        QVERIFY(drag.overTree(10, 20, 200, 400, true, false));
        drag.overRow(2);
        QCOMPARE(describe(drag.dropTarget()), QStringLiteral("A:1"));
        drag.cancel();
        QVERIFY(drag.dropTarget().isEmpty() && drag.dropRow() == -1);
        QVERIFY(drag.drop().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestChannelDrag)
#include "tst_channel_drag.moc"
