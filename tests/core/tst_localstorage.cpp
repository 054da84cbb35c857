/*
 * Tests the file-backed key-value store: values survive reopening, a writer killed at a random
 * moment leaves a complete file, and unusable content is set aside. The executable plays two
 * parts. Started normally it runs the tests; started with --writer and a path it becomes the child
 * process that killedWriterLeavesACompleteFile() launches, counts writes from and kills.
 */
#include "client/core/FileStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

using nivola::client::FileStorage;

namespace {

// Shared by both processes: the child writes this many characters after the round number and the
// parent expects to find exactly as many.
constexpr int kPadding = 200'000;

// Child mode: rewrite the store as fast as possible until killed. Every write is one large
// value, so a torn file would show as a parse error or a short value. A line on standard output
// tells the parent of each finished write.
[[noreturn]] void runWriter(const QString& path)
{
    FileStorage storage(path);
    const QString padding(kPadding, QLatin1Char('x'));
    for (int round = 0;; ++round) {
        storage.setValue(QStringLiteral("payload"), QString::number(round) + QLatin1Char(':') + padding);
        std::fputs("written\n", stdout);
        // Standard output is a pipe here and therefore buffered in blocks; without the flush the
        // parent would learn of finished writes late and in batches.
        std::fflush(stdout);
    }
}

} // namespace

class TestLocalStorage : public QObject
{
    Q_OBJECT
private slots:
    void roundTripAcrossRestart()
    {
        QTemporaryDir dir;
        // The "nested" directory does not exist yet, so the store has to create it.
        const QString path = dir.filePath(QStringLiteral("nested/local-storage.json"));
        {
            FileStorage storage(path);
            QVERIFY(!storage.value(QStringLiteral("user")));
            storage.setValue(QStringLiteral("user"), QStringLiteral("{\"id\":\"1\"}"));
            storage.setValue(QStringLiteral("nivola-settings"), QStringLiteral("Ayşe ğüşiöç"));
            storage.setValue(QStringLiteral("presencePreference"), QStringLiteral("dnd"));
            storage.remove(QStringLiteral("presencePreference"));
        }
        FileStorage reopened(path);
        QCOMPARE(reopened.value(QStringLiteral("user")), QStringLiteral("{\"id\":\"1\"}"));
        QCOMPARE(reopened.value(QStringLiteral("nivola-settings")), QStringLiteral("Ayşe ğüşiöç"));
        QVERIFY(!reopened.value(QStringLiteral("presencePreference")));
        QVERIFY(reopened.corruptFileBackup().isEmpty());
    }

    void killedWriterLeavesACompleteFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("local-storage.json"));
        // The attempts share one path, so from the second on the writer opens whatever its killed
        // predecessor left behind.
        for (int attempt = 0; attempt < 5; ++attempt) {
            QProcess writer;
            // Starts this same executable again; main() recognises the two arguments and goes to
            // runWriter().
            writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer"), path});
            QVERIFY(writer.waitForStarted());
            // Killed after a growing number of finished writes (1, 2, 4, 8, 16), so most likely in
            // the middle of the next one, at a different point each time.
            const qsizetype writes = qsizetype(1) << attempt;
            QByteArray reported;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    // Output arrives in arbitrary pieces, so it is accumulated and its line ends
                    // are counted over the whole.
                    reported += writer.readAllStandardOutput();
                    return reported.count('\n') >= writes;
                },
                30000));
            ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
            // Waits until the child is really gone, so that nothing changes the file while it is
            // read below.
            QVERIFY(writer.waitForFinished());

            QFile file(path);
            if (!file.exists())
                continue; // killed before the first write
            QVERIFY(file.open(QIODevice::ReadOnly));
            QJsonParseError error;
            const auto document = QJsonDocument::fromJson(file.readAll(), &error);
            QCOMPARE(error.error, QJsonParseError::NoError);
            const auto object = document.object();
            const QString payload = object.value(QStringLiteral("payload")).toString();
            // Counts what follows the colon. For round 12 the payload has 200003 characters with
            // the colon at index 2, and 200003 - 2 - 1 is 200000.
            QCOMPARE(payload.size() - payload.indexOf(QLatin1Char(':')) - 1, kPadding);

            FileStorage reopened(path);
            QVERIFY(reopened.corruptFileBackup().isEmpty());
            QCOMPARE(reopened.value(QStringLiteral("payload")), payload);
        }
        // Temporary copies of interrupted writes are cleared when the store opens.
        FileStorage reopened(path);
        // At most the store's own file may remain, or none if no write ever completed.
        const auto leftovers = QDir(dir.path()).entryList(QDir::Files);
        QVERIFY2(leftovers.size() <= 1, qPrintable(leftovers.join(QLatin1Char(','))));
    }

    // The first two rows are not valid JSON. The other two are, but have the wrong shape: the
    // store needs an object at the top and text for each value.
    void unreadableFileIsMovedAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("garbage") << QByteArray("\x01\x02not json");
        QTest::newRow("truncated") << QByteArray("{\"user\":\"{\\\"id\\\":");
        QTest::newRow("array") << QByteArray("[\"user\"]");
        QTest::newRow("non-text value") << QByteArray("{\"user\":{\"id\":1}}");
    }
    void unreadableFileIsMovedAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("local-storage.json"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        FileStorage storage(path);
        QVERIFY(!storage.value(QStringLiteral("user")));
        QVERIFY(!storage.corruptFileBackup().isEmpty());
        QFile backup(storage.corruptFileBackup());
        QVERIFY(backup.open(QIODevice::ReadOnly));
        // The backup must hold the original bytes unchanged, so that the user's data can still be
        // recovered by hand.
        QCOMPARE(backup.readAll(), content);

        // The store works normally afterwards.
        storage.setValue(QStringLiteral("user"), QStringLiteral("x"));
        // A second store on the same path reads from disk, which shows that the value was written
        // and not just kept in memory.
        QCOMPARE(FileStorage(path).value(QStringLiteral("user")), QStringLiteral("x"));
    }
};

// Written out instead of using QTEST_MAIN because the writer mode has to branch off before the
// test runner sees the arguments.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const auto arguments = app.arguments();
    // Three arguments: the program, --writer and the path. runWriter() does not return, so the
    // child never reaches the tests.
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--writer"))
        runWriter(arguments.at(2));
    TestLocalStorage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localstorage.moc"
