#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QTest>

using namespace nivola::test;

namespace {

// A form as the client's upload step builds it: every field as a text part, then the file.
QHttpMultiPart* uploadForm(const QJsonObject& fields, const QByteArray& file, const QString& fileName)
{
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(it.key()));
        part.setBody(it.value().toString().toUtf8());
        form->append(part);
    }
    if (!file.isNull()) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(fileName));
        part.setHeader(QNetworkRequest::ContentTypeHeader, fields.value("Content-Type").toString());
        part.setBody(file);
        form->append(part);
    }
    return form;
}

const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(64, '\x07');

QByteArray headerOf(const HttpResult& result, const QByteArray& name)
{
    for (const auto& [key, value] : result.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// A Host header that names somebody else's machine.
const Headers kForgedHost{{"Host", "images.attacker.example:8443"}};

} // namespace

class TestDevServiceStorage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        const auto answer =
            registerAccount(m_service, QStringLiteral("carol"), QStringLiteral("correct horse"));
        QCOMPARE(answer.status, 200);
        m_token = answer.json().value("accessToken").toString();
    }

    void avatarFlowEndToEnd()
    {
        const auto session = httpJson(
            "POST", m_service.api("/users/me/avatar/upload-session"),
            {{"fileName", "me.png"}, {"contentType", "image/png"}, {"size", kPng.size()}}, bearer(m_token));
        QCOMPARE(session.status, 200);
        const QJsonObject target = session.json();
        QVERIFY(target.value("uploadUrl").toString().startsWith(m_service.origin()));
        QVERIFY(!target.value("objectKey").toString().isEmpty());

        const auto upload = httpMultipart(target.value("uploadUrl").toString(),
                                          uploadForm(target.value("fields").toObject(), kPng, "me.png"));
        QVERIFY2(upload.status >= 200 && upload.status < 300, upload.body.constData());

        const auto completed = httpJson("POST", m_service.api("/users/me/avatar/complete"),
                                        {{"objectKey", target.value("objectKey")}}, bearer(m_token));
        QCOMPARE(completed.status, 200);
        const QString avatarUrl = completed.json().value("avatarUrl").toString();
        QVERIFY(!avatarUrl.isEmpty());
        const auto image = http("GET", avatarUrl);
        QCOMPARE(image.status, 200);
        QCOMPARE(image.body, kPng);
        // Served as what it was uploaded as, never sniffed into something else.
        QCOMPARE(headerOf(image, "X-Content-Type-Options"), QByteArray("nosniff"));

        const auto removed = http("DELETE", m_service.api("/users/me/avatar"), {}, bearer(m_token));
        QCOMPARE(removed.status, 200);
        QVERIFY(removed.json().value("avatarUrl").isNull());

        // Only images become avatars.
        const auto refused =
            httpJson("POST", m_service.api("/users/me/avatar/upload-session"),
                     {{"fileName", "x.exe"}, {"contentType", "application/x-msdownload"}, {"size", 4}},
                     bearer(m_token));
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.json().value("code").toString(), QStringLiteral("moderation.server_media_invalid"));
    }

    // Absolute URLs name the service itself whatever Host a request claims, so nobody can make
    // other clients fetch their picture from a machine of their choosing.
    void absoluteUrlsNameTheServiceItself()
    {
        const QString own = m_service.origin() + "/";
        const auto viewer = registerAccount(m_service, QStringLiteral("dave"));
        QCOMPARE(viewer.status, 200);
        const auto me = http("GET", m_service.api("/users/me"), {}, bearer(m_token)).json();
        const QString serverId =
            httpJson("POST", m_service.url("/__test/servers"),
                     {{"ownerId", me.value("id")},
                      {"memberIds", QJsonArray{viewer.json().value("user").toObject().value("id")}}})
                .json()
                .value("serverId")
                .toString();
        QVERIFY(!serverId.isEmpty());

        const Headers forged = kForgedHost + bearer(m_token);
        const QJsonObject target =
            httpJson("POST", m_service.api("/users/me/avatar/upload-session"),
                     {{"fileName", "me.png"}, {"contentType", "image/png"}, {"size", kPng.size()}}, forged)
                .json();
        QVERIFY2(target.value("uploadUrl").toString().startsWith(own),
                 qPrintable(target.value("uploadUrl").toString()));
        QVERIFY2(target.value("publicUrl").toString().startsWith(own),
                 qPrintable(target.value("publicUrl").toString()));
        QVERIFY(httpMultipart(target.value("uploadUrl").toString(),
                              uploadForm(target.value("fields").toObject(), kPng, "me.png"))
                    .status < 300);
        const auto completed = httpJson("POST", m_service.api("/users/me/avatar/complete"),
                                        {{"objectKey", target.value("objectKey")}}, forged);
        QCOMPARE(completed.status, 200);
        QVERIFY2(completed.json().value("avatarUrl").toString().startsWith(own), completed.body.constData());

        // What another member is shown is the service's own address too.
        const QJsonArray members = http("GET", m_service.api("/servers/" + serverId + "/members"), {},
                                        bearer(viewer.json().value("accessToken").toString()))
                                       .document()
                                       .array();
        QString shown;
        for (const QJsonValue& member : members) {
            if (member.toObject().value("userId") == me.value("id"))
                shown = member.toObject().value("avatarUrl").toString();
        }
        QVERIFY2(shown.startsWith(own), qPrintable(shown));
        QCOMPARE(http("GET", shown).body, kPng);

        const QJsonObject icon =
            httpJson("POST", m_service.api("/servers/" + serverId + "/icon/upload-session"),
                     {{"fileName", "i.png"}, {"contentType", "image/png"}, {"size", kPng.size()}}, forged)
                .json();
        QVERIFY2(icon.value("uploadUrl").toString().startsWith(own),
                 qPrintable(icon.value("uploadUrl").toString()));

        // The update manifest's package too.
        QCOMPARE(
            httpJson("POST", m_service.url("/__test/updates"), {{"mode", "release"}, {"version", "9.9.9"}})
                .status,
            204);
        const auto manifest = http("GET", m_service.url("/downloads/desktop/latest.json"), {}, kForgedHost);
        QCOMPARE(manifest.status, 200);
        const QString package = manifest.json()
                                    .value("platforms")
                                    .toObject()
                                    .value("linux-x86_64-deb")
                                    .toObject()
                                    .value("url")
                                    .toString();
        QVERIFY2(package.startsWith(own), qPrintable(package));
    }

    // A service behind another address is told its public origin, and names that one.
    void anExplicitOriginIsNamed()
    {
        DevService service({":memory:",
                            false,
                            {QStringLiteral("--public-origin"), QStringLiteral("https://chat.example/")}});
        QVERIFY(service.start());
        const QString token =
            registerAccount(service, QStringLiteral("erin")).json().value("accessToken").toString();
        const QJsonObject target =
            httpJson("POST", service.api("/users/me/avatar/upload-session"),
                     {{"fileName", "me.png"}, {"contentType", "image/png"}, {"size", kPng.size()}},
                     kForgedHost + bearer(token))
                .json();
        QCOMPARE(target.value("uploadUrl").toString(), QStringLiteral("https://chat.example/storage/upload"));
        QVERIFY(target.value("publicUrl").toString().startsWith("https://chat.example/media?key="));
    }

    void uploadRefusals_data()
    {
        QTest::addColumn<QJsonObject>("targetOptions");
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        const QJsonObject ordinary{{"contentType", "text/plain"}, {"maxBytes", 1024}};
        QTest::newRow("tampered key") << ordinary << "key" << 403 << "storage.key_mismatch";
        QTest::newRow("tampered policy") << ordinary << "policy" << 403 << "storage.signature_invalid";
        QTest::newRow("missing signature") << ordinary << "signature" << 403 << "storage.signature_invalid";
        QTest::newRow("other content type")
            << ordinary << "content-type" << 403 << "storage.content_type_mismatch";
        QTest::newRow("expired policy") << QJsonObject{{"contentType", "text/plain"}, {"ttlSeconds", -1}}
                                        << "" << 403 << "storage.policy_expired";
        QTest::newRow("file over the limit") << QJsonObject{{"contentType", "text/plain"}, {"maxBytes", 10}}
                                             << "" << 413 << "storage.file_too_large";
        QTest::newRow("no file") << ordinary << "no-file" << 400 << "storage.file_missing";
    }
    void uploadRefusals()
    {
        QFETCH(QJsonObject, targetOptions);
        QFETCH(QString, tamper);
        QFETCH(int, status);
        QFETCH(QString, code);
        const QJsonObject target =
            httpJson("POST", m_service.url("/__test/storage/upload-target"), targetOptions).json();
        QJsonObject fields = target.value("fields").toObject();
        if (tamper == "key")
            fields["key"] = "avatars/someone-else/evil.png";
        else if (tamper == "policy")
            fields["policy"] = fields.value("policy").toString() + "x";
        else if (tamper == "signature")
            fields.remove("signature");
        else if (tamper == "content-type")
            fields["Content-Type"] = "text/html";
        const QByteArray file = tamper == "no-file" ? QByteArray() : QByteArray("hello world");
        const auto answer =
            httpMultipart(target.value("uploadUrl").toString(), uploadForm(fields, file, "a.txt"));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.json().value("code").toString(), code);
    }

    void malformedFormsAreRefused()
    {
        const QString url = m_service.url("/storage/upload");
        QCOMPARE(http("POST", url, "not a form", {{"Content-Type", "text/plain"}}).status, 400);
        QCOMPARE(http("POST", url, "--x\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nunterminated",
                      {{"Content-Type", "multipart/form-data; boundary=x"}})
                     .status,
                 400);
    }

    void signedDownloadsExpire()
    {
        const QJsonObject target = httpJson("POST", m_service.url("/__test/storage/upload-target"),
                                            {{"contentType", "application/pdf"}})
                                       .json();
        const QByteArray file("%PDF-1.4 test");
        QCOMPARE(httpMultipart(target.value("uploadUrl").toString(),
                               uploadForm(target.value("fields").toObject(), file, "doc.pdf"))
                     .status,
                 204);
        const QString key = target.value("objectKey").toString();
        const auto signedUrl = [&](int ttl) {
            return httpJson("POST", m_service.url("/__test/storage/signed-url"),
                            {{"objectKey", key}, {"ttlSeconds", ttl}})
                .json()
                .value("url")
                .toString();
        };

        const auto fresh = http("GET", signedUrl(60));
        QCOMPARE(fresh.status, 200);
        QCOMPARE(fresh.body, file);
        QCOMPARE(headerOf(fresh, "X-Content-Type-Options"), QByteArray("nosniff"));

        QCOMPARE(http("GET", signedUrl(-1)).status, 403);
        QString forged = signedUrl(60);
        forged.replace(QStringLiteral("&expires="), QStringLiteral("&expires=9"));
        QCOMPARE(http("GET", forged).status, 403);
        // Attachments are never served without a signature.
        QCOMPARE(http("GET", m_service.url("/media?key=" + QUrl::toPercentEncoding(key))).status, 404);
    }

    // Last: it removes the storage area.
    void missingStorageAreaAnswers404()
    {
        const QJsonObject target =
            httpJson("POST", m_service.url("/__test/storage/upload-target"), {}).json();
        QCOMPARE(http("POST", m_service.url("/__test/storage/remove-area")).status, 204);
        const auto answer = httpMultipart(target.value("uploadUrl").toString(),
                                          uploadForm(target.value("fields").toObject(), "x", "x.bin"));
        QCOMPARE(answer.status, 404);
    }

private:
    DevService m_service;
    QString m_token;
};

QTEST_GUILESS_MAIN(TestDevServiceStorage)
#include "tst_devservice_storage.moc"
