#include "client/core/CursorBlinkTimeout.h"
#include "client/core/Scheduler.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>
#include <QTimer>

using nivola::client::CursorBlinkTimeout;
using nivola::client::ManualScheduler;

namespace {

constexpr int kFlashTime = 400;
constexpr int kTimeout = 10'000;

// Counts the blink timer's ticks of a text field: they arrive as timer events at the field (a
// text input) or at its text control (a text edit).
class TickCounter final : public QObject
{
public:
    explicit TickCounter(QObject* target) { target->installEventFilter(this); }
    int ticks = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            ++ticks;
        return false;
    }
};

// True once a whole blink period has passed in the event loop, during which a blinking cursor
// would have ticked at least once.
bool blinkPeriodPassed()
{
    QTimer period;
    period.setSingleShot(true);
    period.start(kFlashTime);
    return QTest::qWaitFor([&period] { return !period.isActive(); }, 5 * kFlashTime);
}

} // namespace

class TestCursorBlink : public QObject
{
    Q_OBJECT
private slots:
    void init() { QGuiApplication::styleHints()->setCursorFlashTime(kFlashTime); }

    // After a quiet spell the focused field's cursor stops blinking (its timer stops, so the window
    // is not redrawn); a key, a click or a focus change makes it blink again, and the spell is
    // counted from the last of them.
    void blinkingStopsWhenQuiet_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QByteArray>("tickingClass");
        QTest::newRow("text input")
            << QByteArray("import QtQuick\nTextInput { width: 200; height: 30; text: \"abc\" }")
            << QByteArray("QQuickTextInput");
        QTest::newRow("text edit")
            << QByteArray("import QtQuick\nTextEdit { width: 200; height: 60; text: \"abc\" }")
            << QByteArray("QQuickTextControl");
    }
    void blinkingStopsWhenQuiet()
    {
        QFETCH(QByteArray, qml);
        QFETCH(QByteArray, tickingClass);
        ManualScheduler clock;
        CursorBlinkTimeout timeout(clock, kTimeout);

        QQuickWindow window;
        window.resize(300, 200);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(qml, QUrl());
        std::unique_ptr<QQuickItem> field(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(field, qPrintable(component.errorString()));
        field->setParentItem(window.contentItem());
        QQuickItem other(window.contentItem());
        other.setFlag(QQuickItem::ItemIsFocusScope);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        field->forceActiveFocus();
        QVERIFY(field->hasActiveFocus());

        QObject* ticking = field.get();
        if (!ticking->inherits(tickingClass.constData())) {
            ticking = nullptr;
            for (QObject* child : field->children()) {
                if (child->inherits(tickingClass.constData()))
                    ticking = child;
            }
        }
        QVERIFY(ticking);
        TickCounter counter(ticking);
        QTRY_VERIFY(counter.ticks >= 2);

        // The focus change started the spell; just before it ends the cursor still blinks.
        clock.advance(kTimeout - 1);
        QVERIFY(timeout.blinking());
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), kFlashTime);
        clock.advance(1);
        QVERIFY(!timeout.blinking());
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);
        // One period for a tick already on its way, then a whole period without any.
        QVERIFY(blinkPeriodPassed());
        const int stoppedAt = counter.ticks;
        QVERIFY(blinkPeriodPassed());
        QCOMPARE(counter.ticks, stoppedAt);

        // A key makes it blink again, and the next spell is counted from that key.
        clock.advance(5'000);
        QTest::keyClick(&window, Qt::Key_End);
        QVERIFY(timeout.blinking());
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), kFlashTime);
        QTRY_VERIFY(counter.ticks >= stoppedAt + 2);
        clock.advance(kTimeout - 1);
        QVERIFY(timeout.blinking());
        clock.advance(1);
        QVERIFY(!timeout.blinking());

        // So do a click and a focus change.
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(timeout.blinking());
        clock.advance(kTimeout);
        QVERIFY(!timeout.blinking());
        other.forceActiveFocus();
        QVERIFY(timeout.blinking());
        clock.advance(kTimeout);
        QVERIFY(!timeout.blinking());
    }

    // The flash time the desktop asked for comes back when the watch ends.
    void theDesktopFlashTimeIsRestored()
    {
        ManualScheduler clock;
        {
            CursorBlinkTimeout timeout(clock, kTimeout);
            clock.advance(kTimeout);
            QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);
        }
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), kFlashTime);
    }
};

QTEST_MAIN(TestCursorBlink)
#include "tst_cursor_blink.moc"
