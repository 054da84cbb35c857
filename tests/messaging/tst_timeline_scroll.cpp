#include "client/messaging/TimelineScrollRules.h"

#include <QTest>

using namespace nivola::client::timeline;

namespace {

// A list of 3000 px under a 44 px header, seen through 600 px.
constexpr qreal kOrigin = -44;
constexpr qreal kContent = 3000;
constexpr qreal kViewport = 600;

ScrollGeometry aboveEnd(qreal fromBottom, int count = 50)
{
    return {kOrigin + kContent - kViewport - fromBottom, kOrigin, kContent, kViewport, count};
}

ScrollGeometry belowTop(qreal fromTop, bool scrolls = true, int count = 50)
{
    const qreal content = scrolls ? kContent : kViewport - 100;
    return {kOrigin + fromTop, kOrigin, content, kViewport, count};
}

// Rules for a list that has taken its first place at the end.
ScrollRules settledAtEnd()
{
    ScrollRules rules;
    Q_ASSERT(rules.needsSettling(aboveEnd(0)));
    rules.settledAtEnd();
    return rules;
}

} // namespace

// The message list's scroll decisions: following the end, settling, paging near the top,
// keeping the reader's place when a page lands above, and centring a jumped-to message.
class TestTimelineScroll : public QObject
{
    Q_OBJECT
private slots:
    // Only the reader's own scrolling (or the end of a flick) decides whether new messages and
    // rows settling their heights keep the list at its end; a highlighted message holds it.
    void followsTheEndWhileTheReaderIsThere_data()
    {
        QTest::addColumn<qreal>("fromBottom");
        QTest::addColumn<QString>("how"); // "reader", "layout" (rows settling) or "flickEnds"
        QTest::addColumn<bool>("highlighted");
        QTest::addColumn<bool>("follows");
        QTest::addColumn<bool>("endOnMessage");
        QTest::addColumn<bool>("centreOnMessage");
        QTest::addColumn<bool>("endOnRowsSettling");
        QTest::addColumn<bool>("endOnResize");

        QTest::newRow("at the end") << 0.0 << "reader" << false << true << true << false << true << true;
        QTest::newRow("just inside the band")
            << 119.0 << "reader" << false << true << true << false << true << true;
        QTest::newRow("scrolled up out of the band")
            << 120.0 << "reader" << false << false << false << false << false << false;
        QTest::newRow("scrolled far up")
            << 1500.0 << "reader" << false << false << false << false << false << false;
        QTest::newRow("a flick comes to rest far up")
            << 1500.0 << "flickEnds" << false << false << false << false << false << false;
        QTest::newRow("a flick comes to rest at the end")
            << 40.0 << "flickEnds" << false << true << true << false << true << true;
        QTest::newRow("rows settling move the content, not the reader")
            << 1500.0 << "layout" << false << true << true << false << true << true;
        QTest::newRow("a highlighted message holds the list")
            << 0.0 << "reader" << true << true << false << true << false << true;
    }
    void followsTheEndWhileTheReaderIsThere()
    {
        QFETCH(qreal, fromBottom);
        QFETCH(QString, how);
        QFETCH(bool, highlighted);
        ScrollRules rules = settledAtEnd();
        const PagingState paging{.hasMore = true, .highlighted = highlighted};
        const ScrollGeometry geometry = aboveEnd(fromBottom);
        if (how == QLatin1String("flickEnds")) {
            QVERIFY(!rules.scrolled(geometry, paging, false));
            rules.movementEnded(geometry);
        } else {
            QVERIFY(!rules.scrolled(geometry, paging, how == QLatin1String("reader")));
        }
        QTEST(rules.followsEnd(), "follows");

        // A new message: one more row.
        const DeferredScroll onMessage = rules.countChanged(aboveEnd(fromBottom, 51), paging);
        QTEST(onMessage.toEnd, "endOnMessage");
        QTEST(onMessage.centreHighlight, "centreOnMessage");
        QVERIFY(!onMessage.settle);
        QTEST(rules.contentResized(paging).toEnd, "endOnRowsSettling");
        QTEST(rules.viewportResized().toEnd, "endOnResize");
    }

    // An opened channel takes its first place once, at its newest message, when its first page
    // is in; a list loaded around a jump target is placed by the jump instead.
    void settlesOnceAtTheEnd_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("lastRunWasJump");
        QTest::addColumn<bool>("highlighted");
        QTest::addColumn<bool>("settlesOnRows");
        QTest::addColumn<bool>("settlesOnState");
        QTest::addColumn<bool>("centres");

        QTest::newRow("first page in") << 50 << false << false << false << true << true << false;
        QTest::newRow("rows while still loading") << 50 << true << false << false << true << false << false;
        QTest::newRow("empty channel") << 0 << false << false << false << false << false << false;
        QTest::newRow("loaded around a jump target")
            << 51 << false << true << false << false << false << false;
        QTest::newRow("jump target highlighted") << 51 << false << true << true << false << false << true;
    }
    void settlesOnceAtTheEnd()
    {
        QFETCH(int, count);
        QFETCH(bool, loading);
        QFETCH(bool, lastRunWasJump);
        QFETCH(bool, highlighted);
        ScrollRules rules;
        QVERIFY(!rules.settled());
        const PagingState paging{.loading = loading,
                                 .hasMore = true,
                                 .highlighted = highlighted,
                                 .lastRunWasJump = lastRunWasJump};
        const ScrollGeometry geometry = belowTop(0, true, count);
        const DeferredScroll onRows = rules.countChanged(geometry, paging);
        QTEST(onRows.settle, "settlesOnRows");
        QTEST(onRows.centreHighlight, "centres");
        QVERIFY(!onRows.toEnd);
        const ScrollRules::TimelineDecision onState = rules.timelineChanged(geometry, paging);
        QTEST(onState.later.settle, "settlesOnState");
        QTEST(onState.later.centreHighlight, "centres");
        // Nothing is paged before the first place is taken, even at the top.
        QVERIFY(!onState.olderNow);
        QVERIFY(!rules.scrolled(geometry, paging, true));

        // Settling runs later, when the rows are made; then it is done and not asked for again.
        QCOMPARE(rules.needsSettling(geometry), count > 0);
        if (count == 0)
            return;
        rules.settledAtEnd();
        QVERIFY(rules.settled() && rules.followsEnd());
        QVERIFY(!rules.needsSettling(geometry));
        QVERIFY(!rules.countChanged(geometry, {.hasMore = true}).settle);
        QVERIFY(!rules.timelineChanged(aboveEnd(0), {.hasMore = true}).later.any());

        // Another channel starts afresh.
        rules.setAnchor(QStringLiteral("m1"), 10, geometry);
        QVERIFY(!rules.scrolled(aboveEnd(500), {}, true));
        rules.reset();
        QVERIFY(!rules.settled() && rules.followsEnd() && rules.olderArmed());
        QVERIFY(rules.anchorId().isEmpty());
    }

    // Coming near the top asks for one page. The next takes leaving the band and coming back, or
    // a list too short to scroll; a page that lands while the reader stays at the top asks for
    // nothing on its own. Steps: a number is the reader scrolling to that distance from the top,
    // "land" the page on its way landing (the timeline stops loading).
    void asksForOlderOnceNearTheTop_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<bool>("loadingAtFirst");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<int>("requests");

        QTest::newRow("coming near the top asks once") << "900 300 99" << true << false << true << 1;
        QTest::newRow("the band's edge asks for nothing") << "900 100" << true << false << true << 0;
        QTest::newRow("staying near the top asks no more")
            << "99 50 land 0 20 land 60" << true << false << true << 1;
        QTest::newRow("a page landing at the top asks for nothing") << "0 land" << true << false << true << 1;
        QTest::newRow("leaving the band and coming back asks again")
            << "50 land 100 60" << true << false << true << 2;
        QTest::newRow("leaving the band while the page is on its way counts")
            << "50 150 land 120 40" << true << false << true << 2;
        QTest::newRow("nothing before the oldest") << "50 0" << false << false << true << 0;
        QTest::newRow("asked while a page is on its way: when it lands")
            << "50 20 land" << true << true << true << 1;
        QTest::newRow("a list too short to scroll asks after every page")
            << "0 land land" << true << false << false << 3;
    }
    void asksForOlderOnceNearTheTop()
    {
        QFETCH(QString, steps);
        QFETCH(bool, hasMore);
        QFETCH(bool, loadingAtFirst);
        QFETCH(bool, scrolls);
        ScrollRules rules = settledAtEnd();
        PagingState paging{.loading = loadingAtFirst, .hasMore = hasMore};
        qreal fromTop = 2000;
        int requests = 0;
        const auto asked = [&](bool now) {
            if (!now)
                return;
            QVERIFY2(!paging.loading, "asked while a page is on its way");
            ++requests;
            paging.loading = true;
        };
        for (const QString& step : steps.split(QLatin1Char(' '))) {
            if (step == QLatin1String("land")) {
                paging.loading = false;
                const ScrollRules::TimelineDecision decision =
                    rules.timelineChanged(belowTop(fromTop, scrolls), paging);
                QVERIFY(!decision.later.any());
                asked(decision.olderNow);
            } else {
                fromTop = step.toDouble();
                asked(rules.scrolled(belowTop(fromTop, scrolls), paging, true));
            }
        }
        QTEST(requests, "requests");
    }

    // When an older page is about to be inserted above, the row at the top of the view and its
    // distance below the top are taken; once the page is in, that row goes back to that distance.
    void keepsThePlaceWhenAnOlderPageLands_data()
    {
        QTest::addColumn<qreal>("contentY");
        QTest::addColumn<int>("firstInserted");
        QTest::addColumn<bool>("settled");
        QTest::addColumn<int>("count");
        QTest::addColumn<qreal>("rowY");      // the top row's top before the page
        QTest::addColumn<qreal>("rowYAfter"); // and after
        QTest::addColumn<bool>("takes");
        QTest::addColumn<qreal>("probeY");
        QTest::addColumn<qreal>("target");

        // At the very top the header shows; the first row starts below it.
        QTest::newRow("at the very top, under the header")
            << kOrigin << 0 << true << 50 << 0.0 << 2950.0 << true << 1.0 << 2906.0;
        QTest::newRow("a row cut by the top edge")
            << 250.0 << 0 << true << 50 << 230.0 << 3180.0 << true << 251.0 << 3200.0;
        QTest::newRow("a row just at the top edge")
            << 400.0 << 0 << true << 50 << 400.0 << 3350.0 << true << 401.0 << 3350.0;
        QTest::newRow("a message added at the end")
            << 250.0 << 50 << true << 50 << 0.0 << 0.0 << false << 0.0 << 0.0;
        QTest::newRow("before the first place")
            << kOrigin << 0 << false << 50 << 0.0 << 0.0 << false << 0.0 << 0.0;
        QTest::newRow("the first page of an empty list")
            << kOrigin << 0 << true << 0 << 0.0 << 0.0 << false << 0.0 << 0.0;
    }
    void keepsThePlaceWhenAnOlderPageLands()
    {
        QFETCH(qreal, contentY);
        QFETCH(int, firstInserted);
        QFETCH(bool, settled);
        QFETCH(int, count);
        QFETCH(qreal, rowY);
        QFETCH(qreal, rowYAfter);
        QFETCH(bool, takes);
        ScrollRules rules;
        if (settled)
            rules.settledAtEnd();
        const ScrollGeometry before{contentY, kOrigin, kContent, kViewport, count};
        QCOMPARE(rules.takesAnchor(firstInserted, before), takes);
        if (!takes) {
            QVERIFY(rules.takeAnchor().isEmpty());
            return;
        }
        QTEST(ScrollRules::anchorProbeY(before), "probeY");
        rules.setAnchor(QStringLiteral("m50"), rowY, before);
        QCOMPARE(rules.takeAnchor(), QStringLiteral("m50"));
        // Put back once only: the next first-message change has nothing to restore.
        QVERIFY(rules.takeAnchor().isEmpty());
        QTEST(rules.anchoredContentY(rowYAfter), "target");
        // The row sits where it was below the top.
        QCOMPARE(rowYAfter - rules.anchoredContentY(rowYAfter), rowY - contentY);
    }

    // Nothing at the probe (the rows are still being made) leaves no anchor.
    void noRowAtTheTopKeepsNothing()
    {
        ScrollRules rules = settledAtEnd();
        rules.setAnchor(QStringLiteral("old"), 100, belowTop(500));
        rules.setAnchor(QString(), 0, belowTop(500));
        QVERIFY(rules.takeAnchor().isEmpty());
    }

    // A jump centres the highlighted message; the list follows the end afterwards only if the
    // jump left it there, whatever it did before (a reader at the end who jumps up to a quoted
    // message is not pulled back down by the next message).
    void aJumpCentresTheMessage_data()
    {
        QTest::addColumn<bool>("followedBefore");
        QTest::addColumn<qreal>("centredFromBottom");
        QTest::addColumn<bool>("follows");

        QTest::newRow("from the end into the middle") << true << 1200.0 << false;
        QTest::newRow("from far up into the middle") << false << 1200.0 << false;
        QTest::newRow("to the newest message") << false << 0.0 << true;
        QTest::newRow("near the newest message") << true << 80.0 << true;
    }
    void aJumpCentresTheMessage()
    {
        QFETCH(bool, followedBefore);
        QFETCH(qreal, centredFromBottom);
        ScrollRules rules;
        if (followedBefore) {
            rules.settledAtEnd();
        } else {
            rules.settledAtEnd();
            QVERIFY(!rules.scrolled(aboveEnd(1500), {}, true));
        }
        QCOMPARE(rules.followsEnd(), followedBefore);

        // The jump's window replaces the list: its rows and its state ask for the centring only.
        const PagingState jumped{.hasMore = true, .highlighted = true, .lastRunWasJump = true};
        QCOMPARE(rules.countChanged(aboveEnd(0, 51), jumped), DeferredScroll{.centreHighlight = true});
        QCOMPARE(rules.timelineChanged(aboveEnd(0, 51), jumped).later,
                 DeferredScroll{.centreHighlight = true});
        QVERIFY(!rules.contentResized(jumped).toEnd);

        rules.centred(aboveEnd(centredFromBottom, 51));
        QVERIFY(rules.settled());
        QTEST(rules.followsEnd(), "follows");

        // The highlight is over; a new message follows the end only if the list is there.
        const PagingState after{.hasMore = true, .lastRunWasJump = true};
        QVERIFY(!rules.needsSettling(aboveEnd(centredFromBottom, 52)));
        QTEST(rules.countChanged(aboveEnd(centredFromBottom, 52), after).toEnd, "follows");
        QTEST(rules.contentResized(after).toEnd, "follows");
    }

    // After a jump the list is placed, so the reader going up pages as usual; the page lands
    // above without moving the reader, and while the message is still highlighted it stays
    // centred instead.
    void anOlderPageLandsAfterAJump_data()
    {
        QTest::addColumn<bool>("highlighted");
        QTest::addColumn<bool>("recentres");

        QTest::newRow("highlight over: the place is kept") << false << false;
        QTest::newRow("still highlighted: the message stays centred") << true << true;
    }
    void anOlderPageLandsAfterAJump()
    {
        QFETCH(bool, highlighted);
        ScrollRules rules;
        const PagingState jumped{.hasMore = true, .highlighted = true, .lastRunWasJump = true};
        QVERIFY(rules.countChanged(belowTop(1200, true, 51), jumped).centreHighlight);
        rules.centred(belowTop(1200, true, 51));

        PagingState paging{.hasMore = true, .highlighted = highlighted, .lastRunWasJump = true};
        QVERIFY(rules.scrolled(belowTop(30, true, 51), paging, true));
        paging.loading = true;
        QVERIFY(!rules.scrolled(belowTop(10, true, 51), paging, true));

        // The page is about to be inserted at the top: the row under the header is the anchor.
        const ScrollGeometry before = belowTop(10, true, 51);
        QVERIFY(rules.takesAnchor(0, before));
        QCOMPARE(ScrollRules::anchorProbeY(before), 1.0);
        rules.setAnchor(QStringLiteral("m0"), 0, before);
        const DeferredScroll onRows = rules.countChanged(belowTop(10, true, 101), paging);
        QCOMPARE(onRows.centreHighlight, highlighted);
        QVERIFY(!onRows.toEnd && !onRows.settle);
        QCOMPARE(rules.takeAnchor(), QStringLiteral("m0"));
        QCOMPARE(rules.anchoredContentY(2900), 2900 - (0 - (kOrigin + 10)));

        // Loading ends with the reader back where they were, far from the top: nothing more.
        paging.loading = false;
        const ScrollRules::TimelineDecision landed = rules.timelineChanged(belowTop(2944, true, 101), paging);
        QCOMPARE(landed.later.centreHighlight, highlighted);
        QVERIFY(!landed.olderNow);
    }
};

QTEST_APPLESS_MAIN(TestTimelineScroll)
#include "tst_timeline_scroll.moc"
