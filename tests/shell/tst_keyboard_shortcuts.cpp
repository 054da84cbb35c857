/*
 * Checks, without a GUI application, how the client picks the next or previous place in a list and
 * whether its shortcut catalogue is consistent. Each row of the step table gives a list, the open
 * place, a direction and an unread filter, which go to one static call. The catalogue test walks
 * the real entries and keeps one set of bound keys across them to find a key used twice.
 */
#include "client/core/i18n/Catalogue.h"
#include "client/shell/KeyboardShortcuts.h"

#include <QKeySequence>
#include <QSet>
#include <QTest>

using namespace nivola::client;

// Qt Test keeps column values in QVariant; the declaration makes the list a type that addColumn
// and QFETCH can carry.
Q_DECLARE_METATYPE(QList<NavigationPlace>)

// The window's shortcuts as a list: where the moving keys go, and a list that a keyboard and the
// help dialog can both rely on.
class TestKeyboardShortcuts : public QObject
{
    Q_OBJECT
private slots:
    void step_data()
    {
        // The second field marks a place as unread, so b and d are. With the unread filter, a step
        // forward from b passes the read c and lands on d.
        const QList<NavigationPlace> places{{"a", false}, {"b", true}, {"c", false}, {"d", true}};
        QTest::addColumn<QList<NavigationPlace>>("places");
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("unreadOnly");
        QTest::addColumn<QString>("expected"); // empty: nowhere to go
        QTest::newRow("next") << places << "a" << 1 << false << "b";
        QTest::newRow("previous") << places << "c" << -1 << false << "b";
        QTest::newRow("next round the end") << places << "d" << 1 << false << "a";
        QTest::newRow("previous round the start") << places << "a" << -1 << false << "d";
        QTest::newRow("next unread skips read ones") << places << "b" << 1 << true << "d";
        QTest::newRow("next unread round the end") << places << "d" << 1 << true << "b";
        QTest::newRow("previous unread round the start") << places << "a" << -1 << true << "d";
        QTest::newRow("the current unread one is not a move")
            << QList<NavigationPlace>{{"a", true}, {"b", false}} << "a" << 1 << true << "";
        QTest::newRow("nothing unread")
            << QList<NavigationPlace>{{"a", false}, {"b", false}} << "a" << -1 << true << "";
        QTest::newRow("nothing open: next is the first") << places << "" << 1 << false << "a";
        QTest::newRow("nothing open: previous is the last") << places << "" << -1 << false << "d";
        // An id that is not in the list counts as nothing open: the walk starts at the front,
        // passes the read a and stops at b.
        QTest::newRow("unknown open one: first unread") << places << "gone" << 1 << true << "b";
        QTest::newRow("alone") << QList<NavigationPlace>{{"a", true}} << "a" << 1 << false << "";
        QTest::newRow("empty") << QList<NavigationPlace>{} << "" << 1 << false << "";
    }
    void step()
    {
        QFETCH(QList<NavigationPlace>, places);
        QFETCH(QString, current);
        QFETCH(int, direction);
        QFETCH(bool, unreadOnly);
        QFETCH(QString, expected);
        // A null QString equals an empty one, so a missing result matches the rows that expect an
        // empty text.
        QCOMPARE(KeyboardShortcuts::step(places, current, direction, unreadOnly).value_or(QString()),
                 expected);
    }

    // Every listed key is one Qt reads, a key does one thing wherever it is bound, and every
    // line says what it does.
    void catalogue()
    {
        QSet<QString> bound;
        for (const ShortcutEntry& entry : KeyboardShortcuts::catalogue()) {
            QVERIFY2(!entry.sequences.isEmpty(), qPrintable(entry.id));
            for (const char* locale : {"en", "tr"})
                QVERIFY2(Catalogue::instance().contains(QString::fromLatin1(locale), entry.labelKey),
                         qPrintable(entry.labelKey));
            QVERIFY(Catalogue::instance().contains(QStringLiteral("tr"),
                                                   QStringLiteral("shortcuts.group.") + entry.group));
            for (const QString& sequence : entry.sequences) {
                const QKeySequence keys = QKeySequence::fromString(sequence, QKeySequence::PortableText);
                // A text with commas can parse into several keys and an unreadable one into
                // Key_unknown; a count of one and a known key rule out both.
                QVERIFY2(keys.count() == 1 && keys[0].key() != Qt::Key_unknown,
                         qPrintable(entry.id + QStringLiteral(": ") + sequence));
                // An unbound entry has its labels and key texts checked too, but may share a key
                // with another entry.
                if (!entry.bound)
                    continue;
                // The parsed key is compared and not the written text, so two spellings of one
                // key, such as ctrl+k and Ctrl+K, collide.
                QVERIFY2(!bound.contains(keys.toString()),
                         qPrintable(sequence + QStringLiteral(" is bound twice")));
                bound.insert(keys.toString());
            }
        }
        QVERIFY(bound.contains(QStringLiteral("Ctrl+K")));
        QVERIFY(bound.contains(QStringLiteral("Ctrl+/")));
    }
};

QTEST_GUILESS_MAIN(TestKeyboardShortcuts)
#include "tst_keyboard_shortcuts.moc"
