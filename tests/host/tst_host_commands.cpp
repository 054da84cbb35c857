/*
 * Checks the parts of the host commands that need no server: cleaning file names, turning raw path
 * bytes into text, refusing addresses and starting the browser opener. initTestCase fills one
 * dispatcher that the command tests share, together with a dialog that counts its questions. The
 * opener tests write a small xdg-open script into a temporary directory, put that directory first
 * in PATH and read back what the script recorded, and cleanup restores PATH afterwards. The file
 * name and path tests call the free functions directly.
 */
#include "host/CommandDispatcher.h"
#include "host/FileNames.h"
#include "host/HostCommands.h"
#include "host/SaveDialog.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using nivola::client::HostReply;
using nivola::host::CommandDispatcher;
using nivola::test::await;

namespace {

// Counts the questions; a command that fails early must never ask.
class CountingDialog final : public nivola::host::SaveDialog
{
public:
    // Answers like a user who cancels, so a command that does ask still comes to an end and the
    // test can report the count.
    QCoro::Task<Outcome> askSavePath(QString) override
    {
        ++asked;
        co_return Outcome{Outcome::Kind::Cancelled, {}};
    }
    int asked = 0;
};

} // namespace

class TestHostCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_bin.isValid());
        // The commands work with the dialog through this pointer. m_dialog is declared before
        // m_commands, so the dispatcher is destroyed first.
        nivola::host::registerHostCommands(m_commands, {{}, &m_dialog, {}});
        // Taken before a test changes it; cleanup and installOpener both rely on this value.
        m_path = qgetenv("PATH");
    }

    // Runs after every test row, also after a failed one, so a replaced PATH does not reach the
    // next row.
    void cleanup() { qputenv("PATH", m_path); }

    void sanitizeFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("outer spaces") << "  report.pdf  "
                                      << "report.pdf";
        QTest::newRow("forbidden characters") << "a/b:c?.txt"
                                              << "a_b_c_.txt";
        // Each forbidden character becomes an underscore of its own, so nine in a row give nine
        // underscores.
        QTest::newRow("all nine") << "<>:\"/\\|?*x"
                                  << "_________x";
        QTest::newRow("leading dots") << "...hidden"
                                      << "hidden";
        // Dashes go only at the start, while dots and spaces go at both ends: "-draft-" keeps its
        // last dash, "notes. . .. " ends as "notes".
        QTest::newRow("dashes") << "-draft-"
                                << "draft-";
        QTest::newRow("trailing dots and spaces") << "notes. . .. "
                                                  << "notes";
        // In this row and the next two nothing is left after trimming, so a fixed name takes its
        // place.
        QTest::newRow("empty") << ""
                               << "nivola-ek";
        QTest::newRow("dots only") << "...."
                                   << "nivola-ek";
        QTest::newRow("spaces and dashes only") << " - - "
                                                << "nivola-ek";
        // The device check ignores case and looks at the part before the last dot: "con.txt" has
        // the stem "con" and gets an underscore, "CON.tar.gz" has the stem "CON.tar" and stays as
        // it is.
        QTest::newRow("device name with extension") << "con.txt"
                                                    << "_con.txt";
        QTest::newRow("device name, mixed case") << "Lpt1"
                                                 << "_Lpt1";
        QTest::newRow("device name stem has a dot") << "CON.tar.gz"
                                                    << "CON.tar.gz";
        QTest::newRow("COM10 is no device") << "COM10.txt"
                                            << "COM10.txt";
        QTest::newRow("nul device") << "nul"
                                    << "_nul";
        // Only ASCII letters may be folded for the device check; the dotless i must not turn this
        // name into LPT1.
        QTest::newRow("dotless i is not ASCII i") << "L\u0131PT1"
                                                  << "L\u0131PT1";
        // Control characters are dropped, not replaced, so the letters around the tab and the line
        // break join to "abc".
        QTest::newRow("tab and line break inside") << "a\tb\nc.txt"
                                                   << "abc.txt";
        QTest::newRow("C1 controls and DEL") << "a\u0080b\u009fc\u007f.txt"
                                             << "abc.txt";
        // The name is put together with QChar(0) because a plain literal would be cut off at the
        // NUL.
        QTest::newRow("NUL inside") << QStringLiteral("evil") + QChar(0) + QStringLiteral(".exe.txt")
                                    << "evil.exe.txt";
        // The slashes become underscores, which gives ".._.._etc_passwd", and the two leading dots
        // are stripped, which leaves "_.._etc_passwd". The inner dots may stay because no
        // separator is left.
        QTest::newRow("path climbing") << "../../etc/passwd"
                                       << "_.._etc_passwd";
        QTest::newRow("windows path") << "..\\..\\boot.ini"
                                      << "_.._boot.ini";
        // Trimming covers Unicode spaces as well: ideographic, no-break and em space.
        QTest::newRow("unicode spaces trimmed") << "\u3000\u00a0photo.png\u2003"
                                                << "photo.png";
        QTest::newRow("right-to-left override kept") << "invoice\u202Etxt.exe"
                                                     << "invoice\u202Etxt.exe";
        QTest::newRow("turkish letters kept") << "Ödev çizelgesi ğüşıİ.pdf"
                                              << "Ödev çizelgesi ğüşıİ.pdf";
        QTest::newRow("emoji kept") << "😀 party.png"
                                    << "😀 party.png";
        // The function sets no length limit, so 5004 characters come back unchanged.
        const QString longName = QString(5000, u'a') + QStringLiteral(".txt");
        QTest::newRow("5000 characters, no limit") << longName << longName;
    }
    void sanitizeFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(nivola::host::sanitizeFileName(name), expected);
    }

    void targetPathToString_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("expected");
        // File paths are bytes here and need not be UTF-8. Each broken part turns into one U+FFFD:
        // ff fe gives two, while e2 82 gives one because it is the valid start of a longer
        // character. The bytes c0 af and ed a0 80 can start no valid sequence, so they count
        // singly and give two and three.
        QTest::newRow("utf-8") << QByteArray("/home/ayşe/İndirilenler/a.txt")
                               << "/home/ayşe/İndirilenler/a.txt";
        QTest::newRow("invalid bytes") << QByteArray("/tmp/\xff\xfe.bin") << "/tmp/\uFFFD\uFFFD.bin";
        QTest::newRow("truncated sequence is one subpart") << QByteArray("/a\xe2\x82z") << "/a\uFFFDz";
        QTest::newRow("overlong encoding") << QByteArray("/\xc0\xaf") << "/\uFFFD\uFFFD";
        QTest::newRow("surrogate encoded") << QByteArray("/\xed\xa0\x80") << "/\uFFFD\uFFFD\uFFFD";
        QTest::newRow("four-byte character") << QByteArray("/\xf0\x9f\x98\x80") << "/😀";
    }
    void targetPathToString()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, expected);
        QCOMPARE(nivola::host::targetPathToString(path), expected);
    }

    // Every command checks its address before anything else happens.
    void urlValidation_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QJsonValue>("url");
        QTest::addColumn<QString>("error");
        // Each command has two texts of its own, one for an address that cannot be used and one
        // for a scheme other than http or https.
        const struct
        {
            const char* command;
            const char* invalid;
            const char* notWeb;
        } commands[] = {
            {"open_external_url", "Geçersiz bağlantı.", "Yalnızca http veya https bağlantıları açılabilir."},
            {"download_attachment_to_path", "Geçersiz dosya bağlantısı.",
             "Yalnızca http veya https dosyaları indirilebilir."},
            {"upload_presigned_post", "Geçersiz yükleme bağlantısı.",
             "Yalnızca http veya https yükleme bağlantıları desteklenir."},
        };
        for (const auto& c : commands) {
            // The row name holds the command and the case, so a failure names both. The error
            // texts contain Turkish letters and are read as UTF-8.
            const auto row = [&](const char* name, const QJsonValue& url, const char* error) {
                QTest::addRow("%s: %s", c.command, name)
                    << QString::fromLatin1(c.command) << url << QString::fromUtf8(error);
            };
            row("no url at all", QJsonValue("not a url"), c.invalid);
            row("empty", QJsonValue(""), c.invalid);
            row("missing", QJsonValue(QJsonValue::Undefined), c.invalid);
            row("not text", QJsonValue(42), c.invalid);
            row("relative", QJsonValue("/files/a.txt"), c.invalid);
            row("http without host", QJsonValue("http://"), c.invalid);
            row("bad host", QJsonValue("https://exa mple.com/"), c.invalid);
            // From here on the addresses are well formed and only the scheme is wrong, so the
            // other text is expected.
            row("mailto", QJsonValue("mailto:someone@example.com"), c.notWeb);
            row("javascript", QJsonValue("javascript:alert(1)"), c.notWeb);
            row("file", QJsonValue("file:///etc/passwd"), c.notWeb);
            row("ftp", QJsonValue("ftp://example.com/a"), c.notWeb);
            row("nivola link", QJsonValue("nivola://invite/abc"), c.notWeb);
        }
    }
    void urlValidation()
    {
        QFETCH(QString, command);
        QFETCH(QJsonValue, url);
        QFETCH(QString, error);
        // The other arguments are valid for all three commands, so the address is the only reason
        // to refuse. An undefined address is left out altogether, which makes the "missing" row.
        QJsonObject arguments{
            {"fileName", "a.txt"}, {"fields", QJsonObject()}, {"fileBytes", QJsonArray{1, 2}}};
        if (!url.isUndefined())
            arguments.insert("url", url);
        // The counter runs on through all rows, so it is compared with its value before the call.
        const int askedBefore = m_dialog.asked;
        const HostReply reply = await(m_commands.invoke(command, arguments));
        QVERIFY(!reply.isOk());
        QCOMPARE(reply.error(), error);
        QCOMPARE(m_dialog.asked, askedBefore);
    }

    // The opener gets the address as its one argument, never through a shell.
    void openerGetsExactlyOneArgument_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "https://example.com/docs?a=1#top"
                               << "https://example.com/docs?a=1#top";
        // The address arrives in its encoded form: the space becomes %20, the backtick %60 and the
        // bar %7C. The dollar sign, brackets, semicolon and ampersand are legal in an address and
        // stay.
        QTest::newRow("shell syntax stays inert") << "https://example.com/$(touch pwned);`id`&x=1|y"
                                                  << "https://example.com/$(touch%20pwned);%60id%60&x=1%7Cy";
        QTest::newRow("spaces are encoded, not split") << "http://example.com/a b c"
                                                       << "http://example.com/a%20b%20c";
        QTest::newRow("outer spaces trimmed") << "  https://example.com/  "
                                              << "https://example.com/";
        // The host name is passed on in its ASCII form.
        QTest::newRow("international host") << "https://örnek.com.tr/"
                                            << "https://xn--rnek-4qa.com.tr/";
    }
    void openerGetsExactlyOneArgument()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        const QString record = m_bin.filePath(QStringLiteral("argv"));
        QFile::remove(record);
        // The script writes each argument on its own line and then their number. It fills a .tmp
        // file and renames it at the end, so once the record exists it is complete.
        installOpener(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\n"
                                     "printf '%s\\n' \"$#\" >> '%1.tmp'\nmv '%1.tmp' '%1'\n")
                          .arg(record));
        const HostReply reply = await(m_commands.invoke("open_external_url", {{"url", url}}));
        QVERIFY2(reply.isOk(), qPrintable(reply.error()));
        // A success without a result is answered with JSON null.
        QCOMPARE(reply.value(), QJsonValue(QJsonValue::Null));
        // The reply only means that the opener has started, so the record may appear a little
        // later.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 5000);
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // One address and the number 1; an address split at a space would give more lines and a
        // higher number.
        QCOMPARE(lines, (QStringList{expected, QStringLiteral("1")}));
        QVERIFY(!QFile::exists(m_bin.filePath(QStringLiteral("pwned"))));
    }

    // The command answers as soon as the opener started; it does not wait for the browser.
    void openerIsNotAwaited()
    {
        // The script sleeps 4 seconds and the limit below is 3, so a command that waited for it
        // would fail. Its output is redirected so that it does not hold the test's own streams
        // open after the test has moved on.
        installOpener(QStringLiteral("#!/bin/sh\nexec >/dev/null 2>&1\nsleep 4\n"));
        QElapsedTimer timer;
        timer.start();
        const HostReply reply =
            await(m_commands.invoke("open_external_url", {{"url", "https://example.com/"}}));
        QVERIFY(reply.isOk());
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }

    void missingOpener()
    {
        // This directory is never created, so the search finds no opener, not even one installed
        // on the system.
        qputenv("PATH", QFile::encodeName(m_bin.filePath(QStringLiteral("empty"))));
        const HostReply reply =
            await(m_commands.invoke("open_external_url", {{"url", "https://example.com/"}}));
        QCOMPARE(reply.error(), QStringLiteral("Varsayılan tarayıcı başlatılamadı."));
    }

private:
    // Writes the script as xdg-open and puts its directory in front of the saved PATH. It is thus
    // found before an installed opener, while the mv and sleep it calls still come from the
    // system. The file is closed before use because Linux can refuse to run a file that is open
    // for writing.
    void installOpener(const QString& script)
    {
        QFile opener(m_bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
        opener.write(script.toUtf8());
        opener.close();
        QVERIFY(
            opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
    }

    QTemporaryDir m_bin;
    QByteArray m_path;
    CountingDialog m_dialog;
    CommandDispatcher m_commands;
};

QTEST_GUILESS_MAIN(TestHostCommands)
#include "tst_host_commands.moc"
