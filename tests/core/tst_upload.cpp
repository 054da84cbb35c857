/*
 * Tests the presigned upload path on its own and as a full flow, against a local DevService whose
 * storage routes play the remote target. Each test opens a session through openTarget, hands files
 * to a PresignedUploader and checks the failure text or result that comes back; an upload without
 * a value has succeeded. The bridge given to the uploader picks the route: AbsentHostBridge makes
 * it post directly, while RecordingHost takes the command and answers from a preset reply. All
 * tests share one service, so the test that removes its storage area has to stay last.
 */
#include "client/core/HostBridge.h"
#include "client/core/upload/PresignedUpload.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"

#include <QJsonArray>
#include <QTest>

using namespace nivola::client;
using namespace nivola::test;

namespace {

// The desktop host as the uploader sees it: it records the command and answers as told.
class RecordingHost final : public HostBridge
{
public:
    [[nodiscard]] bool isPresent() const override { return true; }
    QCoro::Task<HostReply> invoke(QString name, QJsonObject arguments) override
    {
        // Commands pile up over the calls while the arguments keep only the latest, so a test can
        // both count the calls and inspect the last one.
        commands.append(name);
        lastArguments = arguments;
        co_return reply;
    }
    Subscription subscribe(const QString&, EventHandler) override { return {}; }

    // Read at each call, so a test can swap it between two uploads through the same uploader.
    HostReply reply = HostReply::success();
    QStringList commands;
    QJsonObject lastArguments;
};

// The name has a space and a non-ASCII letter, so each test also sends a name that needs care in
// encoding. Tests compare it literally; change both together.
UploadFile sampleFile(QByteArray bytes)
{
    return UploadFile{QStringLiteral("örnek dosya.bin"), QStringLiteral("application/octet-stream"),
                      std::move(bytes)};
}

} // namespace

// Files sent to presigned storage forms: straight from the client, through the desktop host,
// and the three-step flow around them.
class TestUpload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_service.start()); }

    // The local storage answers like a presigned target: a signed form within its size limit
    // is taken; everything else gets its own description.
    void directUploadDescribesTheTargetsAnswer_data()
    {
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("tamperedField");
        QTest::addColumn<QString>("expected");
        // The explicit length keeps the zero byte at the start, which would otherwise end the
        // string at once. Nine counts the eight written bytes and the literal's closing NUL.
        QTest::newRow("taken") << 1024 << QByteArray("\x00\xff\x10 data", 9) << QString() << QString();
        QTest::newRow("too large") << 4 << QByteArray("12345") << QString()
                                   << QStringLiteral("Dosya boyutu izin verilen sınırı aşıyor.");
        QTest::newRow("form not signed") << 1024 << QByteArray("12345") << QStringLiteral("signature")
                                         << QStringLiteral("Dosya yüklenemedi (403).");
    }
    void directUploadDescribesTheTargetsAnswer()
    {
        QFETCH(int, maxBytes);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, tamperedField);
        QFETCH(QString, expected);
        auto session = openTarget(maxBytes);
        QVERIFY(session);
        // Swapping one value in an otherwise genuine form aims the 403 row at the signature check.
        for (auto& [name, value] : session->fields) {
            if (name == tamperedField)
                value = QStringLiteral("AAAA");
        }
        AbsentHostBridge host;
        PresignedUploader uploader(host);
        const auto failure = await(uploader.upload(*session, sampleFile(bytes)));
        QCOMPARE(failure.value_or(QString()), expected);
        if (expected.isEmpty()) {
            // The stored object is the file, byte for byte.
            const QString url = httpJson("POST", m_service.url("/__test/storage/signed-url"),
                                         {{"objectKey", session->objectKey}})
                                    .json()
                                    .value("url")
                                    .toString();
            const auto stored = http("GET", url);
            QCOMPARE(stored.status, 200);
            QCOMPARE(stored.body, bytes);
        }
    }

    void anUnreachableTargetIsATransportFailure()
    {
        auto session = openTarget(1024);
        QVERIFY(session);
        // Port 1 on the loopback address normally has no listener, so the connection is refused
        // without leaving the machine.
        session->uploadUrl = QStringLiteral("http://127.0.0.1:1/storage/upload");
        AbsentHostBridge host;
        PresignedUploader uploader(host);
        QCOMPARE(await(uploader.upload(*session, sampleFile("x"))).value_or(QString()),
                 QStringLiteral("Dosya depolama servisine güvenli bağlantı kurulamadı."));
    }

    // Within the host the command carries the form and the bytes as numbers; whatever the host
    // says about a failure, the caller sees an unreachable target.
    void theHostPostsTheForm()
    {
        auto session = openTarget(1024);
        QVERIFY(session);
        RecordingHost host;
        PresignedUploader uploader(host);
        QVERIFY(!await(uploader.upload(*session, sampleFile(QByteArray("\x00\xff", 2)))));
        QCOMPARE(host.commands, QStringList{QStringLiteral("upload_presigned_post")});
        // A reference, not a copy: the second upload below overwrites the recorded arguments, so
        // these checks have to come before it.
        const QJsonObject& arguments = host.lastArguments;
        QCOMPARE(arguments.value("url").toString(), session->uploadUrl);
        QCOMPARE(arguments.value("fileName").toString(), QStringLiteral("örnek dosya.bin"));
        // Bytes travel as unsigned values: 0xff must arrive as 255, not as -1, and the leading
        // zero must not cut the array short.
        QCOMPARE(arguments.value("fileBytes").toArray(), (QJsonArray{0, 255}));
        // The size check catches extra fields and names that collapsed into one key; the loop then
        // checks each value.
        QCOMPARE(arguments.value("fields").toObject().size(), session->fields.size());
        for (const auto& [name, value] : session->fields)
            QCOMPARE(arguments.value("fields").toObject().value(name).toString(), value);

        host.reply = HostReply::failure(QStringLiteral("Sunucu yüklemeyi reddetti (413)."));
        QCOMPARE(await(uploader.upload(*session, sampleFile("x"))).value_or(QString()),
                 QStringLiteral("Dosya depolama servisine güvenli bağlantı kurulamadı."));
    }

    // The flow stops at the first failing step: a refused session keeps the service's error,
    // a failed upload is an error without a service code, and the finishing call gets the key.
    void theFlowStopsAtTheFirstFailure()
    {
        // A limit of four bytes serves both outcomes below: "12345" is refused and "1234" is
        // taken.
        auto session = openTarget(4);
        QVERIFY(session);
        // The session goes back into JSON because run receives it as the body of a service answer,
        // not as an UploadSession.
        const QJsonObject sessionJson{{"uploadUrl", session->uploadUrl},
                                      {"objectKey", session->objectKey},
                                      {"fields", [&] {
                                           QJsonObject fields;
                                           for (const auto& [name, value] : session->fields)
                                               fields.insert(name, value);
                                           return fields;
                                       }()}};
        AbsentHostBridge host;
        PresignedUploader uploader(host);
        QStringList finished;
        // The capture lives in the lambda object and not in the coroutine's frame, so the callable
        // must outlive each run that uses it. As a local of the test it does, since every run is
        // awaited to its end here.
        const PresignedUploader::FinishCall finish = [&finished](QString key) -> QCoro::Task<ApiResult> {
            finished.append(key);
            co_return ApiResult::success(QJsonObject{{"done", true}});
        };

        const PresignedUploader::SessionCall refused = [](QJsonObject) -> QCoro::Task<ApiResult> {
            co_return ApiResult::failure(ApiError::answered(
                400, QJsonObject{{"code", "moderation.server_media_invalid"}, {"message", "no"}}));
        };
        const ApiResult notOpened = await(uploader.run(sampleFile("1234"), refused, finish));
        QVERIFY(!notOpened.ok);
        QCOMPARE(notOpened.error.code(), QStringLiteral("moderation.server_media_invalid"));

        QJsonObject request;
        const PresignedUploader::SessionCall opened = [&](QJsonObject body) -> QCoro::Task<ApiResult> {
            request = body;
            co_return ApiResult::success(sessionJson);
        };
        const ApiResult tooLarge = await(uploader.run(sampleFile("12345"), opened, finish));
        QVERIFY(!tooLarge.ok);
        QVERIFY(tooLarge.error.code().isEmpty());
        // An empty code with noAnswer false sets this apart from both a service refusal and a
        // service that never answered.
        QVERIFY(!tooLarge.error.noAnswer);
        QCOMPARE(tooLarge.error.message(), QStringLiteral("Dosya boyutu izin verilen sınırı aşıyor."));
        // The whole object is compared, so the session request may carry no other key, and the
        // size is a number taken from the five bytes.
        QCOMPARE(request, (QJsonObject{{"fileName", "örnek dosya.bin"},
                                       {"contentType", "application/octet-stream"},
                                       {"size", 5}}));
        QVERIFY(finished.isEmpty());

        const ApiResult done = await(uploader.run(sampleFile("1234"), opened, finish));
        QVERIFY(done.ok);
        QCOMPARE(finished, QStringList{session->objectKey});
    }

    // Last: it removes the storage area of this service.
    void aMissingStorageAreaIsNotReady()
    {
        // The target is opened while the area still exists, so the failure comes from the upload
        // and not from opening the session.
        auto session = openTarget(1024);
        QVERIFY(session);
        QCOMPARE(http("POST", m_service.url("/__test/storage/remove-area")).status, 204);
        AbsentHostBridge host;
        PresignedUploader uploader(host);
        QCOMPARE(await(uploader.upload(*session, sampleFile("x"))).value_or(QString()),
                 QStringLiteral("Dosya depolama alanı hazır değil."));
    }

private:
    // Can come back without a value, so each caller verifies it before dereferencing.
    std::optional<UploadSession> openTarget(int maxBytes)
    {
        const auto target = httpJson("POST", m_service.url("/__test/storage/upload-target"),
                                     {{"maxBytes", maxBytes}, {"fileName", "örnek dosya.bin"}});
        return UploadSession::fromJson(target.json());
    }

    DevService m_service;
};

// The class is declared in a .cpp file, so its generated moc code has to be included here, after
// the declaration.
QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
