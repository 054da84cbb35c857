/*
 * Runs the package installer against a temporary folder, with a shell script in place of the
 * elevation program or the package tool. The installing tests build options, wait for install() to
 * finish, then check the returned error, the restart count and the files on disk. The script
 * leaves its evidence in two files of the shared folder, which init() clears so that no row can
 * read the traces of an earlier one. The last test checks how a package kind is derived from paths
 * alone.
 */
#include "host/PackageInstaller.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using nivola::host::DesktopPackageInstaller;
using nivola::host::detectPackageKind;
using nivola::host::PackageKind;
using nivola::test::await;

class TestPackageInstaller : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_restarts = 0;

    // A stand-in for pkexec or the package tool: records its arguments and the staged package,
    // then ends as told.
    QString fakeTool(int exitCode)
    {
        // The exit code is part of the name, so 0 gives elevate-0 and 126 gives elevate-126.
        const QString path = m_dir.filePath(QStringLiteral("elevate-%1").arg(exitCode));
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        // printf puts each argument on its own line. The empty loop walks the arguments and leaves
        // the last one, the package path, in $last. The copy has to be made here, because the
        // staged package is gone once install() has finished.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" +
                     QFile::encodeName(m_dir.filePath("arguments")) + "\"\nfor last; do :; done\ncp \"$last\" \"" +
                     QFile::encodeName(m_dir.filePath("staged")) + "\" 2>/dev/null\n" +
                     "echo 'E: tool output'\nexit " + QByteArray::number(exitCode) + "\n");
        // Flushes the script before it is run; Linux can also refuse to execute a file that is
        // still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    DesktopPackageInstaller::Options options(const QString& elevate)
    {
        DesktopPackageInstaller::Options options;
        options.elevate = elevate;
        options.stagingFolder = m_dir.filePath(QStringLiteral("staging"));
        // Counts instead of restarting. The lambda captures this, so an installer must not outlive
        // the test object.
        options.restart = [this] { ++m_restarts; };
        return options;
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_restarts = 0;
        QFile::remove(m_dir.filePath("arguments"));
        QFile::remove(m_dir.filePath("staged"));
    }

    void debThroughThePolicyAgent_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("administrator");
        QTest::newRow("installed") << 0 << false;
        QTest::newRow("refused or failed") << 126 << false;
        // Already the administrator: the package tool itself, nobody to ask.
        QTest::newRow("as the administrator") << 0 << true;
    }

    void debThroughThePolicyAgent()
    {
        QFETCH(int, exitCode);
        QFETCH(bool, administrator);
        // An empty elevation program selects the direct path, where the script takes the place of
        // apt-get itself.
        auto settings = options(administrator ? QString() : fakeTool(exitCode));
        if (administrator)
            settings.aptGet = fakeTool(exitCode);
        DesktopPackageInstaller installer(settings);
        // The ar signature that Debian packages start with, plus filler: 8 + 5000 = 5008 bytes to
        // compare later.
        const QByteArray package = QByteArray("!<arch>\n") + QByteArray(5000, 'p');
        const auto error = await(installer.install(package, PackageKind::Deb, QStringLiteral("0.1.9")));
        QCOMPARE(error.has_value(), exitCode != 0);
        QCOMPARE(m_restarts, exitCode == 0 ? 1 : 0);
        if (error)
            QVERIFY2(error->contains(QLatin1String("E: tool output")), qPrintable(*error));

        QFile arguments(m_dir.filePath("arguments"));
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        // Without trimmed(), the final newline would add an empty last element.
        const QList<QByteArray> lines = arguments.readAll().trimmed().split('\n');
        const QString staged = QDir(m_dir.filePath("staging")).absoluteFilePath("nivola-0.1.9.deb");
        QList<QByteArray> expected{"install", "-y", "--reinstall", QFile::encodeName(staged)};
        // Through the agent the script sees five arguments, starting with the tool to run; run
        // directly it sees four.
        if (!administrator)
            expected.prepend("/usr/bin/apt-get");
        QCOMPARE(lines, expected);
        QFile copy(m_dir.filePath("staged"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), package);
        QVERIFY2(!QFile::exists(staged), "the staged package is removed afterwards");
        // The mask keeps only the read bits of group and others, and both must be clear.
        QCOMPARE(QFile::permissions(m_dir.filePath("staging")) & (QFile::ReadOther | QFile::ReadGroup),
                 QFileDevice::Permissions());
    }

    void missingPackageTool()
    {
        // This path is never created, so the program cannot start at all, unlike a tool that runs
        // and exits with 126.
        DesktopPackageInstaller installer(options(m_dir.filePath("no-such-tool")));
        const auto error = await(installer.install("x", PackageKind::Deb, QStringLiteral("0.1.9")));
        QVERIFY(error.has_value());
        QCOMPARE(m_restarts, 0);
    }

    void appImageReplacedInOneStep()
    {
        const QString target = m_dir.filePath("Nivola.AppImage");
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old image");
        old.close();
        QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                   QFile::ExeGroup));
        // Read back from disk, since Qt also reports flags for the current user that were not set
        // above.
        const auto before = QFile::permissions(target);

        auto settings = options(QString());
        settings.appImagePath = target;
        DesktopPackageInstaller installer(settings);
        const auto error =
            await(installer.install("new image", PackageKind::AppImage, QStringLiteral("0.1.9")));
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        QFile replaced(target);
        QVERIFY(replaced.open(QIODevice::ReadOnly));
        QCOMPARE(replaced.readAll(), QByteArray("new image"));
        QCOMPARE(QFile::permissions(target), before);
        QCOMPARE(m_restarts, 1);
        // The wildcard would also catch a temporary file left beside the target, such as one with
        // a suffix after the name.
        QCOMPARE(QDir(m_dir.path()).entryList({"Nivola.AppImage*"}, QDir::Files | QDir::Hidden),
                 QStringList({"Nivola.AppImage"}));
    }

    void appImageWithoutKnownFile()
    {
        // options() sets no appImagePath, so there is no file to replace and an error must come
        // back.
        DesktopPackageInstaller installer(options(QString()));
        QVERIFY(await(installer.install("new image", PackageKind::AppImage, QStringLiteral("0.1.9")))
                    .has_value());
        QCOMPARE(m_restarts, 0);
    }

    void packageKindOfTheRunningProgram()
    {
        QCOMPARE(detectPackageKind(QStringLiteral("/tmp/.mount_NivolaX1y2/usr/bin/nivola")),
                 PackageKind::AppImage);
        // The second argument decides here, as the program path has no mount folder in it.
        QCOMPARE(detectPackageKind(QStringLiteral("/opt/nivola/nivola"), QStringLiteral("/home/a/Nivola.AppImage")),
                 PackageKind::AppImage);
        if (QFile::exists(QStringLiteral("/usr/bin/dpkg")))
            QCOMPARE(detectPackageKind(QStringLiteral("/usr/bin/nivola")), PackageKind::Deb);
    }
};

// No display is needed: this main creates a QCoreApplication.
QTEST_GUILESS_MAIN(TestPackageInstaller)
#include "tst_package_installer.moc"
