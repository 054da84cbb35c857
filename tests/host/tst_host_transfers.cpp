/*
 * Runs the upload and download commands from the dispatcher call down to the bytes on disk, mostly
 * against a local DevService. An upload posts to a target issued by the service; a download takes
 * a signed address and writes to the path the save dialog answers. Most tests share one service,
 * dispatcher and ScriptedDialog, whose next outcome must be set before a download is invoked. init
 * clears the service's counters, so a test can show that no request was made. The portal, fallback
 * tool and certificate tests bring their own counterparts: a D-Bus object, shell scripts and a
 * self-signed https server.
 */
#include "host/CommandDispatcher.h"
#include "host/HostCommands.h"
#include "host/SaveDialog.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using nivola::client::HostReply;
using nivola::host::CommandDispatcher;
using nivola::host::SaveDialog;
using nivola::test::await;
using nivola::test::DevService;
using nivola::test::http;
using nivola::test::httpJson;

namespace {

// Answers the save question as the test tells it to, and remembers what was proposed.
class ScriptedDialog final : public SaveDialog
{
public:
    QCoro::Task<Outcome> askSavePath(QString suggestedName) override
    {
        suggested.append(suggestedName);
        const Outcome outcome = next; // co_return would move the member away
        co_return outcome;
    }
    // Stays in force for every following question until a test sets another one.
    Outcome next;
    // Grows through the whole run, so constLast() is the name proposed by the latest question.
    QStringList suggested;
};

// The desktop portal's file chooser, served on a connection of its own so the host reaches it
// over the bus exactly as it reaches the real one.
class FakePortal final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    explicit FakePortal(QDBusConnection bus) : m_bus(bus) {}

    // The status sent with the portal's answer: 0 means a file was chosen, 1 that the user
    // cancelled.
    uint response = 1;
    // Left out of the answer while empty, as after a cancel.
    QStringList uris;
    QVariantMap lastOptions;
    QString lastTitle;
    int calls = 0;

public slots:
    // The slot's name and argument types, together with the class info above, are the D-Bus method
    // the host calls, so they cannot be renamed freely. QtDBus fills the last parameter itself; it
    // is not part of the D-Bus signature and tells here who called.
    QDBusObjectPath SaveFile(const QString&, const QString& title, const QVariantMap& options,
                             const QDBusMessage& message)
    {
        ++calls;
        lastTitle = title;
        lastOptions = options;
        // The caller must be able to work out the request path before the reply arrives, so the
        // portal builds it by a fixed rule: the caller's bus name without its colon and with
        // underscores for dots, then the caller's token. A caller ":1.42" with the token "t" gets
        // a path ending in "1_42/t".
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                   .arg(sender, options.value("handle_token").toString());
        // The answer comes as a separate signal after the method has returned, so the caller gets
        // the handle first and the choice later. With this object as the timer's context, nothing
        // fires once the portal is destroyed.
        QTimer::singleShot(20, this, [this, handle] {
            QDBusMessage signal =
                QDBusMessage::createSignal(handle, "org.freedesktop.portal.Request", "Response");
            QVariantMap results;
            if (!uris.isEmpty())
                results.insert("uris", uris);
            signal << response << results;
            m_bus.send(signal);
        });
        return QDBusObjectPath(handle);
    }

private:
    // The signal has to leave through the connection that owns the portal's name, so it is kept
    // for the delayed answer.
    QDBusConnection m_bus;
};

// An https endpoint with a self-signed certificate for "localhost" and 127.0.0.1.
class SelfSignedServer final : public QObject
{
public:
    // Creates a key and a certificate with the openssl tool in the given directory and starts
    // listening. Returns false when the tool is missing, fails or needs more than 20 seconds, when
    // its files cannot be read, or when no port can be opened.
    bool start(const QString& directory)
    {
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                  "-nodes", "-days", "1", "-subj", "/CN=localhost", "-addext",
                                  "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2", "-keyout",
                                  directory + "/key.pem", "-out", directory + "/cert.pem"});
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
            return false;
        QFile key(directory + "/key.pem"), cert(directory + "/cert.pem");
        if (!key.open(QIODevice::ReadOnly) || !cert.open(QIODevice::ReadOnly))
            return false;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
        tls.setLocalCertificate(QSslCertificate(cert.readAll()));
        // Concerns the server's side only: it asks clients for no certificate. How the client
        // judges this server's certificate is not affected.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        // One signal may find several connections waiting, so the loop takes them until none is
        // left.
        connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection()))
                serve(socket);
        });
        return m_server.listen(QHostAddress::AnyIPv4, 0);
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    // Counts complete requests, not connections. A client that breaks off because of the
    // certificate sends no request and leaves the number unchanged.
    int answered = 0;

private:
    // Answers one request per connection. Headers and body can arrive in several reads, so the
    // bytes collect in a buffer that lives as long as the handler, and each read checks again
    // whether the request is complete.
    void serve(QSslSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Stays 0 without a length header, so a GET is complete as soon as its headers are.
            qsizetype length = 0;
            for (const QByteArray& line : buffer->left(end).split('\n')) {
                // The header name with its colon is 15 characters long, which mid(15) skips.
                // Trimming then removes the space and the carriage return that splitting at line
                // feeds leaves behind.
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // The 4 stands for the blank line that ends the headers. With that line starting at
            // 100 and a body of 3 bytes, 107 bytes must have arrived.
            if (buffer->size() < end + 4 + length)
                return;
            ++answered;
            // A GET is the download and gets the six bytes that the test later looks for on disk.
            // Other methods are treated as the upload and get a success without a body.
            if (buffer->startsWith("GET"))
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret");
            else
                socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
    }

    QSslServer m_server;
};

// Turns bytes into the array of numbers that the upload command expects.
QJsonArray bytesJson(const QByteArray& bytes)
{
    QJsonArray array;
    // char may be signed, so without the cast a byte ff would become -1, which the command
    // refuses; with it the number is 255.
    for (const char byte : bytes)
        array.append(int(static_cast<unsigned char>(byte)));
    return array;
}

// Reads a whole file by its raw path. A file that cannot be opened gives a marker text, so it is
// not mistaken for an empty one.
QByteArray readRaw(const QByteArray& path)
{
    QFile file;
    // QFile cannot name a path that is not UTF-8; open the descriptor ourselves.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // On success the QFile takes over the descriptor and closes it when the function returns.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return QByteArray("<missing>");
    return file.readAll();
}

} // namespace

class TestHostTransfers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        QVERIFY(m_dir.isValid());
        // The commands use the dialog through this pointer; m_dialog is declared before m_commands
        // and so outlives it.
        nivola::host::registerHostCommands(m_commands, {{}, &m_dialog, {}});
    }

    // Runs before every test row, so counter() reports only the requests of that row.
    void init() { httpJson("DELETE", m_service.url("/__test/counters"), {}); }

    void uploadAndDownloadRoundTrip()
    {
        const QJsonObject target = uploadTarget({{"contentType", "image/png"}, {"prefix", "avatars/test"}});
        QByteArray file;
        // Goes through all 256 byte values almost four times, NUL and line breaks included, so a
        // text conversion on the way up or down would show.
        for (int i = 0; i < 1000; ++i)
            file.append(char(i % 256));
        // A quote and a line break in the name must not break up the request that carries it.
        const QString fileName = "ava\"tar\r\n.png";
        const HostReply uploaded =
            await(m_commands.invoke("upload_presigned_post", {{"url", target.value("uploadUrl")},
                                                              {"fields", target.value("fields")},
                                                              {"fileName", fileName},
                                                              {"fileBytes", bytesJson(file)}}));
        QVERIFY2(uploaded.isOk(), qPrintable(uploaded.error()));
        QCOMPARE(uploaded.value(), QJsonValue(QJsonValue::Null));

        const QByteArray path = QFile::encodeName(m_dir.filePath("round-trip.png"));
        // Has to be set before the call, because the command asks for the path while it runs.
        m_dialog.next = {SaveDialog::Outcome::Kind::Chosen, path};
        const HostReply downloaded = await(m_commands.invoke(
            "download_attachment_to_path",
            {{"url", signedUrl(target.value("objectKey").toString())}, {"fileName", "  ../avatar.png. "}}));
        QVERIFY2(downloaded.isOk(), qPrintable(downloaded.error()));
        // A finished download answers with the path it wrote, as text.
        QCOMPARE(downloaded.value().toString(), QFile::decodeName(path));
        // The proposal has been cleaned: the outer spaces and the last dot are gone, the slash
        // became an underscore and the two leading dots were stripped, so "  ../avatar.png. " ends
        // as "_avatar.png".
        QCOMPARE(m_dialog.suggested.constLast(), QStringLiteral("_avatar.png"));
        QCOMPARE(readRaw(path), file);
        // A leftover beside the finished file would show up here. The check counts on running
        // before the tests that put other files into m_dir.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"round-trip.png"});
    }

    void uploadRefusals_data()
    {
        QTest::addColumn<QJsonObject>("targetOptions");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("error");
        // The target allows 4 bytes and the test sends "hello world", which is 11.
        QTest::newRow("413") << QJsonObject{{"contentType", "text/plain"}, {"maxBytes", 4}} << QJsonObject()
                             << "Dosya boyutu izin verilen sınırı aşıyor.";
        // This status is injected: the service is told to answer the upload path with it. The same
        // goes for the 500 row.
        QTest::newRow("404") << QJsonObject{{"contentType", "text/plain"}}
                             << QJsonObject{{"path", "/storage/upload"}, {"status", 404}}
                             << "Dosya depolama alanı hazır değil.";
        // A status without a text of its own shows up as a number in the message.
        QTest::newRow("500") << QJsonObject{{"contentType", "text/plain"}}
                             << QJsonObject{{"path", "/storage/upload"}, {"status", 500}}
                             << "Dosya yüklenemedi (500).";
        QTest::newRow("403 from a tampered form")
            << QJsonObject{{"contentType", "text/html"}} << QJsonObject() << "Dosya yüklenemedi (403).";
    }
    void uploadRefusals()
    {
        QFETCH(QJsonObject, targetOptions);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, error);
        const QJsonObject target = uploadTarget(targetOptions);
        QJsonObject fields = target.value("fields").toObject();
        // text/html marks the row whose form is changed after it was issued. The field then says
        // text/plain, no longer matches the target, and the service answers 403.
        if (targetOptions.value("contentType") == "text/html")
            fields["Content-Type"] = "text/plain";
        // The 204 confirms that the service took the fault; otherwise the upload would go through
        // and the failure would be hard to explain.
        if (!fault.isEmpty())
            QCOMPARE(httpJson("POST", m_service.url("/__test/faults"), fault).status, 204);
        const HostReply reply =
            await(m_commands.invoke("upload_presigned_post", {{"url", target.value("uploadUrl")},
                                                              {"fields", fields},
                                                              {"fileName", "a.txt"},
                                                              {"fileBytes", bytesJson("hello world")}}));
        QCOMPARE(reply.error(), error);
    }

    // The real storage area gone, not an injected answer.
    void uploadToMissingStorageArea()
    {
        // A service of its own, because removing the area from the shared one would break the
        // tests that come later.
        DevService service;
        QVERIFY(service.start());
        // Issued while the area still exists, so the form itself is valid and only the storage is
        // gone when the upload arrives.
        const QJsonObject target =
            httpJson("POST", service.url("/__test/storage/upload-target"), {{"contentType", "text/plain"}})
                .json();
        QCOMPARE(http("POST", service.url("/__test/storage/remove-area")).status, 204);
        const HostReply reply =
            await(m_commands.invoke("upload_presigned_post", {{"url", target.value("uploadUrl")},
                                                              {"fields", target.value("fields")},
                                                              {"fileName", "a.txt"},
                                                              {"fileBytes", bytesJson("x")}}));
        QCOMPARE(reply.error(), QStringLiteral("Dosya depolama alanı hazır değil."));
    }

    void uploadArgumentsThatCannotBeSent_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QJsonValue>("fileBytes");
        QTest::addColumn<QString>("error");
        const QJsonValue bytes = bytesJson("abc");
        // Taken over as it is, the line break in this value would add a second header to the
        // request.
        QTest::newRow("header injection in the media type")
            << QJsonObject{{"Content-Type", "text/plain\r\nX-Evil: 1"}} << bytes
            << "Dosya türü yükleme isteğine eklenemedi.";
        // The field is found although it is written in lower case, and "plain" is refused because
        // a media type needs a type and a subtype.
        QTest::newRow("no media type at all")
            << QJsonObject{{"content-type", "plain"}} << bytes << "Dosya türü yükleme isteğine eklenemedi.";
        // File bytes must be whole numbers from 0 to 255 in an array. This row and the next three
        // each break one part of that rule and get the same general error.
        QTest::newRow("byte above 255")
            << QJsonObject() << QJsonValue(QJsonArray{1, 256}) << "Komut bağımsız değişkenleri geçersiz.";
        QTest::newRow("negative byte")
            << QJsonObject() << QJsonValue(QJsonArray{-1}) << "Komut bağımsız değişkenleri geçersiz.";
        QTest::newRow("fraction") << QJsonObject() << QJsonValue(QJsonArray{1.5})
                                  << "Komut bağımsız değişkenleri geçersiz.";
        QTest::newRow("bytes as text")
            << QJsonObject() << QJsonValue("abc") << "Komut bağımsız değişkenleri geçersiz.";
        // Form fields must be text; a number is refused and not converted.
        QTest::newRow("field that is no text")
            << QJsonObject{{"key", 5}} << bytes << "Komut bağımsız değişkenleri geçersiz.";
    }
    void uploadArgumentsThatCannotBeSent()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QJsonValue, fileBytes);
        QFETCH(QString, error);
        // The address belongs to the running service, so a request would arrive and be counted.
        // The zero below therefore shows that the arguments are refused before anything is sent.
        const HostReply reply =
            await(m_commands.invoke("upload_presigned_post", {{"url", m_service.url("/storage/upload")},
                                                              {"fields", fields},
                                                              {"fileName", "a.txt"},
                                                              {"fileBytes", fileBytes}}));
        QCOMPARE(reply.error(), error);
        QCOMPARE(counter("POST /storage/upload"), 0);
    }

    void uploadWithoutAnyServer()
    {
        // Listening for a moment yields a port number that nobody uses once the server is closed,
        // so the connection is refused at once.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The port must be read before close(), since a closed server reports 0.
        const QString url = QStringLiteral("http://127.0.0.1:%1/storage/upload").arg(closed.serverPort());
        closed.close();
        const HostReply reply = await(m_commands.invoke(
            "upload_presigned_post",
            {{"url", url}, {"fields", QJsonObject()}, {"fileName", "a"}, {"fileBytes", QJsonArray()}}));
        QCOMPARE(reply.error(), QStringLiteral("Dosya depolama servisine güvenli bağlantı kurulamadı."));
    }

    void downloadFailuresLeaveNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("404") << "404";
        QTest::newRow("500 with a body") << "500";
        QTest::newRow("no server") << "closed";
    }
    void downloadFailuresLeaveNoFile()
    {
        QFETCH(QString, kind);
        QString url = m_service.url("/storage/objects?key=attachments/none&expires=1&signature=x");
        // Signed for an object that was never uploaded, so the address is valid and the service
        // still has nothing to send.
        if (kind == "404") {
            url = signedUrl("attachments/test/never-uploaded.bin");
        } else if (kind == "500") {
            // The injected fault answers this request, whether the object exists or not.
            url = signedUrl("attachments/test/x.bin");
            httpJson("POST", m_service.url("/__test/faults"),
                     {{"path", "/storage/objects"}, {"status", 500}});
        } else {
            // The server closes at the end of this branch, so nothing listens on the port when the
            // download starts.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            url = QStringLiteral("http://127.0.0.1:%1/file").arg(closed.serverPort());
        }
        // A fresh directory for each row, so whatever is found in it afterwards, hidden files
        // included, was left by this download.
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath("wanted.bin"));
        m_dialog.next = {SaveDialog::Outcome::Kind::Chosen, path};
        const HostReply reply = await(
            m_commands.invoke("download_attachment_to_path", {{"url", url}, {"fileName", "wanted.bin"}}));
        // The user gets the same text for all three causes.
        QCOMPARE(reply.error(), QStringLiteral("Dosya indirilemedi."));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // An existing file is replaced only by a complete download.
    void downloadReplacesExistingFileWhole()
    {
        const QJsonObject target = uploadTarget({{"contentType", "text/plain"}});
        QVERIFY(await(m_commands.invoke("upload_presigned_post", {{"url", target.value("uploadUrl")},
                                                                  {"fields", target.value("fields")},
                                                                  {"fileName", "n.txt"},
                                                                  {"fileBytes", bytesJson("new")}}))
                    .isOk());
        QTemporaryDir dir;
        const QString path = dir.filePath("n.txt");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the new contents, so overwriting in place without shortening the file would
        // leave a visible tail.
        old.write("old contents that are longer");
        old.close();
        // Set so the test can see that the owner-only permissions survive the replacement.
        QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        m_dialog.next = {SaveDialog::Outcome::Kind::Chosen, QFile::encodeName(path)};

        // This fault is used up by the first download. The second one uses the same signed address
        // and gets the object.
        httpJson("POST", m_service.url("/__test/faults"), {{"path", "/storage/objects"}, {"status", 503}});
        const QString url = signedUrl(target.value("objectKey").toString());
        QCOMPARE(
            await(m_commands.invoke("download_attachment_to_path", {{"url", url}, {"fileName", "n.txt"}}))
                .error(),
            QStringLiteral("Dosya indirilemedi."));
        QCOMPARE(readRaw(QFile::encodeName(path)), QByteArray("old contents that are longer"));

        QVERIFY(await(m_commands.invoke("download_attachment_to_path", {{"url", url}, {"fileName", "n.txt"}}))
                    .isOk());
        QCOMPARE(readRaw(QFile::encodeName(path)), QByteArray("new"));
        // Qt reports the rights of the current user in the 0x0700 bits as well. The mask leaves
        // them out and compares owner, group and others, where only the owner may read and write.
        QCOMPARE(QFile::permissions(path) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"n.txt"});
    }

    // A disk that fills up half-way through the write: the file under the chosen name keeps its
    // old contents and nothing half-written is left beside it.
    void failedWriteLeavesNoHalfFile()
    {
        const QJsonObject target = uploadTarget({{"contentType", "application/octet-stream"}});
        // Four times the 16 KiB limit set below, so the write fails after it has begun and not
        // before.
        const QByteArray big(64 * 1024, 'n');
        QVERIFY(await(m_commands.invoke("upload_presigned_post", {{"url", target.value("uploadUrl")},
                                                                  {"fields", target.value("fields")},
                                                                  {"fileName", "big.bin"},
                                                                  {"fileBytes", bytesJson(big)}}))
                    .isOk());
        QTemporaryDir dir;
        const QString path = dir.filePath("big.bin");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        m_dialog.next = {SaveDialog::Outcome::Kind::Chosen, QFile::encodeName(path)};

        // Writes past 16 KiB fail with EFBIG, as on a full disk.
        struct rlimit saved
        {
        };
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Beyond the limit the system also sends SIGXFSZ, which would end the process. Ignored, it
        // leaves the failed write as an ordinary error.
        const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved;
        // Only the soft limit is lowered; the hard limit stays, so the old value can be restored
        // without special rights.
        limited.rlim_cur = 16 * 1024;
        // The limit holds for the whole process. From here until it is lifted no check may leave
        // the function, or the later tests would inherit it.
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const HostReply reply = await(m_commands.invoke(
            "download_attachment_to_path",
            {{"url", signedUrl(target.value("objectKey").toString())}, {"fileName", "big.bin"}}));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previousHandler);

        // The limit and the signal handler are back in place before these checks, so a failing one
        // cannot leave them changed.
        QCOMPARE(reply.error(), QStringLiteral("Dosya diske yazılamadı."));
        QCOMPARE(readRaw(QFile::encodeName(path)), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.bin"});
    }

    void cancelledDialogMakesNoRequest()
    {
        m_dialog.next = {SaveDialog::Outcome::Kind::Cancelled, {}};
        const HostReply reply =
            await(m_commands.invoke("download_attachment_to_path",
                                    {{"url", signedUrl("attachments/test/a.bin")}, {"fileName", "a.bin"}}));
        // A cancel is no error: the command succeeds with null. The zero count shows that the
        // question comes before the request; asking for the signed address uses another route and
        // is not counted.
        QVERIFY(reply.isOk());
        QCOMPARE(reply.value(), QJsonValue(QJsonValue::Null));
        QCOMPARE(counter("GET /storage/objects"), 0);
    }

    void dialogThatCannotRun()
    {
        // Unlike a cancel, a dialog that cannot be shown is an error with its own text, and it
        // also stops the command before any request.
        m_dialog.next = {SaveDialog::Outcome::Kind::Unavailable, {}};
        const HostReply reply =
            await(m_commands.invoke("download_attachment_to_path",
                                    {{"url", signedUrl("attachments/test/a.bin")}, {"fileName", "a.bin"}}));
        QCOMPARE(reply.error(), QStringLiteral("Kaydetme penceresi açılamadı."));
        QCOMPARE(counter("GET /storage/objects"), 0);
    }

    void unwritablePath()
    {
        const QJsonObject target = uploadTarget({{"contentType", "text/plain"}});
        QVERIFY(await(m_commands.invoke("upload_presigned_post", {{"url", target.value("uploadUrl")},
                                                                  {"fields", target.value("fields")},
                                                                  {"fileName", "n.txt"},
                                                                  {"fileBytes", bytesJson("x")}}))
                    .isOk());
        // The folders in this path do not exist. The object can be fetched, so the error comes
        // from writing alone.
        m_dialog.next = {SaveDialog::Outcome::Kind::Chosen,
                         QFile::encodeName(m_dir.filePath("no/such/folder/f"))};
        const HostReply reply = await(
            m_commands.invoke("download_attachment_to_path",
                              {{"url", signedUrl(target.value("objectKey").toString())}, {"fileName", "f"}}));
        QCOMPARE(reply.error(), QStringLiteral("Dosya diske yazılamadı."));
    }

    // The desktop portal over D-Bus: what it is asked, a path that is not UTF-8, and a cancel.
    void portalSaveDialog()
    {
        // The fake portal is reached over the session bus, so without one there is nothing to
        // check.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal");
        FakePortal portal(bus);
        QVERIFY(
            bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
        // Fails when another process already owns the name, so the test needs a bus on which no
        // portal is running.
        QVERIFY(bus.registerService("org.freedesktop.portal.Desktop"));
        // Declared after the portal, so it runs before the portal is destroyed, also when a check
        // leaves the test early. The service name goes first, then the object and the connection.
        const auto unregister = qScopeGuard([&] {
            bus.unregisterService("org.freedesktop.portal.Desktop");
            bus.unregisterObject("/org/freedesktop/portal/desktop");
            QDBusConnection::disconnectFromBus("fake-portal");
        });

        const QJsonObject target = uploadTarget({{"contentType", "text/plain"}});
        QVERIFY(await(m_commands.invoke("upload_presigned_post", {{"url", target.value("uploadUrl")},
                                                                  {"fields", target.value("fields")},
                                                                  {"fileName", "r.txt"},
                                                                  {"fileBytes", bytesJson("raw")}}))
                    .isOk());
        const QString url = signedUrl(target.value("objectKey").toString());
        // The shared dispatcher is tied to the scripted dialog; this one is registered with the
        // desktop dialog, which goes to the portal.
        CommandDispatcher commands;
        nivola::host::DesktopSaveDialog dialog;
        nivola::host::registerHostCommands(commands, {{}, &dialog, {}});
        // The upload and the signed address are done, so the counter now shows only what the
        // commands below cause.
        httpJson("DELETE", m_service.url("/__test/counters"), {});

        portal.response = 1;
        HostReply reply =
            await(commands.invoke("download_attachment_to_path", {{"url", url}, {"fileName", "con.txt"}}));
        QVERIFY2(reply.isOk(), qPrintable(reply.error()));
        QCOMPARE(reply.value(), QJsonValue(QJsonValue::Null));
        QCOMPARE(portal.calls, 1);
        // The portal is offered the cleaned name: "con.txt" is a device name and becomes
        // "_con.txt".
        QCOMPARE(portal.lastOptions.value("current_name").toString(), QStringLiteral("_con.txt"));
        // The host sends no title of its own.
        QCOMPARE(portal.lastTitle, QString());
        QCOMPARE(counter("GET /storage/objects"), 0);

        // The bytes ff and fe cannot occur in UTF-8. The portal sends them percent-encoded as
        // %FF%FE with the slashes kept, so the address itself is plain ASCII.
        const QByteArray rawPath = QFile::encodeName(m_dir.path()) + "/r\xff\xfe.txt";
        portal.response = 0;
        portal.uris = QStringList{QString::fromLatin1("file://" + rawPath.toPercentEncoding("/"))};
        reply = await(commands.invoke("download_attachment_to_path", {{"url", url}, {"fileName", "r.txt"}}));
        QVERIFY2(reply.isOk(), qPrintable(reply.error()));
        // The reply is text and shows each of the two bytes as U+FFFD, while the file on disk must
        // carry the raw bytes.
        QCOMPARE(reply.value().toString(), m_dir.path() + QStringLiteral("/r\uFFFD\uFFFD.txt"));
        QCOMPARE(readRaw(rawPath), QByteArray("raw"));
        ::unlink(rawPath.constData()); // QDir cannot name it when it cleans up
    }

    // Without the portal: zenity, then kdialog; each is handed the proposed name and nothing else.
    void dialogToolFallbacks_data()
    {
        QTest::addColumn<QString>("zenity");
        QTest::addColumn<QString>("kdialog");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("argv");
        const int chosen = int(SaveDialog::Outcome::Kind::Chosen);
        const int cancelled = int(SaveDialog::Outcome::Kind::Cancelled);
        const int unavailable = int(SaveDialog::Outcome::Kind::Unavailable);
        // An empty script and a null one differ: "" installs a tool that does nothing but record
        // its call, QString() leaves the tool out. In the zenity rows kdialog is therefore
        // present, and the expected argv shows that it was not asked. The line feed after the
        // printed path must not become part of it.
        QTest::newRow("zenity chooses")
            << "printf '/tmp/x y\\n'"
            << "" << chosen << QByteArray("/tmp/x y") << "zenity|--file-selection|--save|--filename=a b.txt";
        // Exit status 1 counts as a cancel for both tools.
        QTest::newRow("zenity cancelled")
            << "exit 1"
            << "" << cancelled << QByteArray() << "zenity|--file-selection|--save|--filename=a b.txt";
        // The octal escape lets the script stay ASCII and still print the byte ff, which must
        // arrive unchanged.
        QTest::newRow("kdialog chooses")
            << QString() << "printf '/tmp/\\377.bin\\n'" << chosen << QByteArray("/tmp/\xff.bin")
            << "kdialog|--getsavefilename|a b.txt";
        QTest::newRow("kdialog cancelled")
            << QString() << "exit 1" << cancelled << QByteArray() << "kdialog|--getsavefilename|a b.txt";
        // Any failure but a cancel makes the dialog unavailable in this row; kdialog is not tried
        // afterwards although it is installed.
        QTest::newRow("zenity fails")
            << "exit 5"
            << "" << unavailable << QByteArray() << "zenity|--file-selection|--save|--filename=a b.txt";
        QTest::newRow("neither") << QString() << QString() << unavailable << QByteArray() << "";
    }
    void dialogToolFallbacks()
    {
        QFETCH(QString, zenity);
        QFETCH(QString, kdialog);
        QFETCH(int, kind);
        QFETCH(QByteArray, path);
        QFETCH(QString, argv);
        QTemporaryDir bin;
        const QString record = bin.filePath("argv");
        // Installs a tool that first writes its name and its arguments, joined by bars, to the
        // record and then runs the given body. "a b.txt" has to appear as one field, which shows
        // that the space did not split it.
        const auto install = [&](const QString& name, const QString& body) {
            QFile tool(bin.filePath(name));
            QVERIFY(tool.open(QIODevice::WriteOnly));
            // All three markers are replaced in one pass, so a percent sign in the body or the
            // path is not replaced again; '%s' belongs to the shell's printf.
            tool.write(
                QStringLiteral(
                    "#!/bin/sh\n(printf '%1'; for a in \"$@\"; do printf '|%s' \"$a\"; done) > '%2'\n%3\n")
                    .arg(name, record, body)
                    .toUtf8());
            tool.close();
            QVERIFY(tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        };
        if (!zenity.isNull())
            install("zenity", zenity);
        if (!kdialog.isNull())
            install("kdialog", kdialog);
        const QByteArray oldPath = qgetenv("PATH");
        // Puts PATH back even when a check below leaves the test early.
        const auto restore = qScopeGuard([&] { qputenv("PATH", oldPath); });
        // The tools' own shell is found by its full path; only the dialog tools come from PATH.
        qputenv("PATH", QFile::encodeName(bin.path()));
        // The session bus has no portal here.
        nivola::host::DesktopSaveDialog dialog;
        const SaveDialog::Outcome outcome = await(dialog.askSavePath("a b.txt"));
        QCOMPARE(int(outcome.kind), kind);
        QCOMPARE(outcome.path, path);
        QFile recorded(record);
        // With neither tool installed no record is written; that reads as empty text and matches
        // the empty argv of that row.
        QCOMPARE(recorded.open(QIODevice::ReadOnly) ? QString::fromUtf8(recorded.readAll()) : QString(),
                 argv);
    }

    // Certificates are only ever relaxed for https on a local development host, and only when
    // the development setting is on.
    void selfSignedLocalCertificates_data()
    {
        QTest::addColumn<bool>("allow");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("succeeds");
        // Both commands go through the same five cases, which gives ten rows.
        for (const QString command : {"upload_presigned_post", "download_attachment_to_path"}) {
            QTest::addRow("%s, off, 127.0.0.1", qPrintable(command))
                << false << "127.0.0.1" << command << false;
            QTest::addRow("%s, off, localhost", qPrintable(command))
                << false << "localhost" << command << false;
            QTest::addRow("%s, on, 127.0.0.1", qPrintable(command)) << true << "127.0.0.1" << command << true;
            QTest::addRow("%s, on, localhost", qPrintable(command)) << true << "localhost" << command << true;
            // Loopback too, but not one of the development hosts.
            QTest::addRow("%s, on, 127.0.0.2", qPrintable(command))
                << true << "127.0.0.2" << command << false;
        }
    }
    void selfSignedLocalCertificates()
    {
        QFETCH(bool, allow);
        QFETCH(QString, host);
        QFETCH(QString, command);
        QFETCH(bool, succeeds);
        // Built by the first row and kept for the others, so openssl runs only once.
        if (!m_tls) {
            m_tls = std::make_unique<SelfSignedServer>();
            QVERIFY(m_tls->start(m_dir.path()));
        }
        // The certificate setting is handed over at registration, so each row needs a dispatcher
        // of its own.
        CommandDispatcher commands;
        nivola::host::HttpSettings settings;
        settings.allowLocalDevCertificates = allow;
        nivola::host::registerHostCommands(commands, {settings, &m_dialog, {}});
        const QString url = QStringLiteral("https://%1:%2/target").arg(host).arg(m_tls->port());
        // The server serves all rows, so its count is compared with the value before the call.
        const int answeredBefore = m_tls->answered;
        const QByteArray path = QFile::encodeName(m_dir.filePath("tls.bin"));
        // A file left by an earlier successful row would make a refused download look as if it had
        // written something.
        QFile::remove(QFile::decodeName(path));
        m_dialog.next = {SaveDialog::Outcome::Kind::Chosen, path};
        // One set of arguments for both commands: the upload takes its fields and bytes from it,
        // the download its file name.
        const HostReply reply = await(commands.invoke(command, {{"url", url},
                                                                {"fields", QJsonObject{{"key", "k"}}},
                                                                {"fileName", "tls.bin"},
                                                                {"fileBytes", bytesJson("abc")}}));
        if (succeeds) {
            QVERIFY2(reply.isOk(), qPrintable(reply.error()));
            // Exactly one more request: the command neither asked twice nor reported success
            // without asking.
            QCOMPARE(m_tls->answered, answeredBefore + 1);
            if (command == "download_attachment_to_path")
                QCOMPARE(readRaw(path), QByteArray("secret"));
        } else {
            // A refused certificate is reported like a failed connection, with the same text as
            // when no server is there at all.
            QCOMPARE(reply.error(),
                     command == "upload_presigned_post"
                         ? QStringLiteral("Dosya depolama servisine güvenli bağlantı kurulamadı.")
                         : QStringLiteral("Dosya indirilemedi."));
            // The connection must break off before the request is sent; dropping the answer
            // afterwards would not be enough, and the count would show it.
            QCOMPARE(m_tls->answered, answeredBefore);
            QVERIFY(!QFile::exists(QFile::decodeName(path)));
        }
    }

private:
    // Asks the service for a new upload target. The answer holds the address and the form fields
    // to post, and the object key that signedUrl takes later to fetch the same file.
    QJsonObject uploadTarget(const QJsonObject& options)
    {
        return httpJson("POST", m_service.url("/__test/storage/upload-target"), options).json();
    }
    // Returns an address for downloading the given object. The service signs keys that were never
    // uploaded too, which the 404 row depends on.
    QString signedUrl(const QString& key)
    {
        return httpJson("POST", m_service.url("/__test/storage/signed-url"),
                        {{"objectKey", key}, {"ttlSeconds", 300}})
            .json()
            .value("url")
            .toString();
    }
    // Tells how many requests a route, written as method and path, has had since init cleared the
    // counters. A route that is not listed reads as 0.
    int counter(const QString& route)
    {
        return http("GET", m_service.url("/__test/counters")).json().value(route).toInt();
    }

    DevService m_service;
    // Shared by several tests, which therefore use different file names in it.
    QTemporaryDir m_dir;
    ScriptedDialog m_dialog;
    CommandDispatcher m_commands;
    // Null until the first certificate row needs it.
    std::unique_ptr<SelfSignedServer> m_tls;
};

QTEST_GUILESS_MAIN(TestHostTransfers)
#include "tst_host_transfers.moc"
