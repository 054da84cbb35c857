/*
 * Runs table-driven checks over four free-standing pieces of the hub client: splitting frames into
 * records, parsing one record, reading the handshake answer and following a negotiation redirect.
 * Each function ending in _data fills the rows that the function of the same stem fetches by
 * column name, so a column's name and type must agree in both. Inputs are literal bytes and every
 * row builds its own objects, so no server or window is needed and no row depends on another.
 */
#include "client/realtime/signalr/HubProtocol.h"

#include <QJsonDocument>
#include <QTest>

using namespace nivola::signalr;

// Hostile and awkward input for the hub record layer: framing first, then record contents.
class HubProtocolTest : public QObject
{
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void records_data();
    void records();
    void handshake_data();
    void handshake();
    void negotiationRedirects_data();
    void negotiationRedirects();
};

void HubProtocolTest::framing_data()
{
    QTest::addColumn<QByteArrayList>("frames");
    QTest::addColumn<QByteArrayList>("records");
    // Compared only for accepted rows; the value in a refused row is never looked at.
    QTest::addColumn<bool>("partialLeft");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("one record") << QByteArrayList{"{\"type\":6}\x1e"} << QByteArrayList{"{\"type\":6}"}
                                << false << true;
    // A hex escape takes in every hex digit after it, so the byte following \x1e in a literal must
    // not be one. Here it is a brace or the end of the literal.
    QTest::newRow("several in one frame")
        << QByteArrayList{"{\"type\":6}\x1e{\"type\":1,\"target\":\"A\"}\x1e"}
        << QByteArrayList{"{\"type\":6}", "{\"type\":1,\"target\":\"A\"}"} << false << true;
    // The third frame both ends the first record and starts the second, so leftover bytes have to
    // survive from one append to the next.
    QTest::newRow("split across frames") << QByteArrayList{"{\"ty", "pe\":6", "}\x1e{\"type\"", ":7}\x1e"}
                                         << QByteArrayList{"{\"type\":6}", "{\"type\":7}"} << false << true;
    QTest::newRow("missing separator waits")
        << QByteArrayList{"{\"type\":6}"} << QByteArrayList{} << true << true;
    QTest::newRow("empty frame") << QByteArrayList{""} << QByteArrayList{} << false << true;
    // 40 bytes with no separator already pass the limit of 32, so the refusal may not wait for the
    // record to end.
    QTest::newRow("huge record refused")
        << QByteArrayList{QByteArray(40, 'x')} << QByteArrayList{} << true << false;
    // Neither frame is over 32 by itself. The limit applies to the record gathered so far, 20 + 20
    // = 40, and nothing of it may reach the output.
    QTest::newRow("huge record over frames refused")
        << QByteArrayList{QByteArray(20, 'x'), QByteArray(20, 'x') + "\x1e"} << QByteArrayList{} << true
        << false;
    // Exactly 32 bytes pass, and the separator does not count towards them.
    QTest::newRow("record at the limit") << QByteArrayList{QByteArray(32, 'x') + "\x1e"}
                                         << QByteArrayList{QByteArray(32, 'x')} << false << true;
}

void HubProtocolTest::framing()
{
    QFETCH(QByteArrayList, frames);
    QFETCH(QByteArrayList, records);
    QFETCH(bool, partialLeft);
    QFETCH(bool, accepted);

    // One splitter takes all frames of a row, since the bytes it holds back between calls are what
    // is being tested.
    RecordSplitter splitter(32);
    QList<QByteArray> out;
    // Once a frame is refused, the && short-circuits and later frames are not fed in.
    bool ok = true;
    for (const QByteArray& frame : frames)
        ok = ok && splitter.append(frame, out);
    QCOMPARE(ok, accepted);
    QCOMPARE(QByteArrayList(out), records);
    if (accepted)
        QCOMPARE(splitter.hasPartialRecord(), partialLeft);
}

void HubProtocolTest::records_data()
{
    QTest::addColumn<QByteArray>("record");
    // Enum values travel as int, so the tables need no metatype for them; records() casts the
    // parsed values the same way.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("detail"); // target, error or result as compact JSON

    const int message = int(ParsedRecord::Kind::Message);
    const int invalid = int(ParsedRecord::Kind::Invalid);
    const int ignored = int(ParsedRecord::Kind::Ignored);
    QTest::newRow("invocation") << QByteArray(R"({"type":1,"target":"NewMessage","arguments":[{"id":"m1"}]})")
                                << message << 1 << "NewMessage";
    QTest::newRow("invocation without arguments")
        << QByteArray(R"({"type":1,"target":"Ping"})") << message << 1 << "Ping";
    QTest::newRow("invocation without target")
        << QByteArray(R"({"type":1,"arguments":[]})") << invalid << 0 << "";
    QTest::newRow("arguments not a list")
        << QByteArray(R"({"type":1,"target":"A","arguments":{}})") << invalid << 0 << "";
    QTest::newRow("completion with result")
        << QByteArray(R"({"type":3,"invocationId":"4","result":{"a":1}})") << message << 3 << R"({"a":1})";
    QTest::newRow("completion with error")
        << QByteArray(R"({"type":3,"invocationId":"4","error":"Nope"})") << message << 3 << "Nope";
    // For rows that are not messages the type and detail columns are placeholders: records()
    // returns before comparing them.
    QTest::newRow("completion without id") << QByteArray(R"({"type":3,"result":1})") << invalid << 0 << "";
    QTest::newRow("completion with both")
        << QByteArray(R"({"type":3,"invocationId":"1","result":1,"error":"x"})") << invalid << 0 << "";
    QTest::newRow("numeric invocation id")
        << QByteArray(R"({"type":3,"invocationId":4})") << invalid << 0 << "";
    QTest::newRow("ping") << QByteArray(R"({"type":6})") << message << 6 << "";
    // Every close row needs allowReconnect true, because records() verifies the flag without a
    // column for it.
    QTest::newRow("close with reconnect")
        << QByteArray(R"({"type":7,"error":"bye","allowReconnect":true})") << message << 7 << "bye";
    // Well-formed records of a type the client does not handle are ignored rather than invalid,
    // unlike the malformed ones below.
    QTest::newRow("unknown type") << QByteArray(R"({"type":42})") << ignored << 0 << "";
    QTest::newRow("stream item") << QByteArray(R"({"type":2,"invocationId":"1","item":1})") << ignored << 0
                                 << "";
    QTest::newRow("invalid JSON") << QByteArray(R"({"type":1,)") << invalid << 0 << "";
    QTest::newRow("not an object") << QByteArray(R"([1,2])") << invalid << 0 << "";
    QTest::newRow("type not a number") << QByteArray(R"({"type":"1"})") << invalid << 0 << "";
    // The explicit length keeps the zero byte and the one after it; without it the array would end
    // after two bytes.
    QTest::newRow("binary garbage") << QByteArray("\xff\xfe\x00\x01", 4) << invalid << 0 << "";
}

void HubProtocolTest::records()
{
    QFETCH(QByteArray, record);
    QFETCH(int, kind);
    QFETCH(int, type);
    QFETCH(QString, detail);

    const ParsedRecord parsed = parseRecord(record);
    QCOMPARE(int(parsed.kind), kind);
    if (parsed.kind != ParsedRecord::Kind::Message) {
        // An ignored record has to give its reason too, not only an invalid one.
        QVERIFY(!parsed.problem.isEmpty());
        return;
    }
    QCOMPARE(int(parsed.message.type), type);
    switch (parsed.message.type) {
    case MessageType::Invocation:
        QCOMPARE(parsed.message.target, detail);
        break;
    case MessageType::Completion:
        // A completion row needs either an error or an object as result: the result is
        // dereferenced here, and toObject() turns any other value into an empty object.
        if (parsed.message.error)
            QCOMPARE(*parsed.message.error, detail);
        else
            QCOMPARE(QString::fromUtf8(
                         QJsonDocument(parsed.message.result->toObject()).toJson(QJsonDocument::Compact)),
                     detail);
        break;
    case MessageType::Close:
        QCOMPARE(parsed.message.error.value_or(QString()), detail);
        QVERIFY(parsed.message.allowReconnect);
        break;
    // A ping carries nothing beyond its type, which is already compared.
    default:
        break;
    }
}

void HubProtocolTest::handshake_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("accepted") << QByteArray("{}") << true;
    QTest::newRow("refused") << QByteArray(R"({"error":"Requested protocol 'x' is not available."})")
                             << false;
    // A valid hub message is still no handshake answer, so being a JSON object is not enough.
    QTest::newRow("a message instead") << QByteArray(R"({"type":6})") << false;
    QTest::newRow("garbage") << QByteArray("hello") << false;
}

void HubProtocolTest::handshake()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, accepted);
    // The parser returns a value only for a refusal, hence the negation: an empty result means
    // accepted.
    QCOMPARE(!parseHandshakeResponse(record).has_value(), accepted);
}

// A redirection never lowers https to http and never hands the current token to another origin.
void HubProtocolTest::negotiationRedirects_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("url");   // empty: refused
    QTest::addColumn<QString>("token"); // the token sent next
    QTest::newRow("same origin keeps the token")
        << "https://hub.test/hubs/chat" << QByteArray(R"({"url":"https://hub.test/other"})")
        << "https://hub.test/other"
        << "current";
    // Origins are compared by meaning, not by text: host names ignore case and 443 is the default
    // port of https.
    QTest::newRow("default port is the same origin")
        << "https://hub.test/hubs/chat" << QByteArray(R"({"url":"https://HUB.test:443/x"})")
        << "https://HUB.test:443/x"
        << "current";
    QTest::newRow("another host gets no token")
        << "https://hub.test/hubs/chat" << QByteArray(R"({"url":"https://elsewhere.test/hub"})")
        << "https://elsewhere.test/hub"
        << "";
    QTest::newRow("another port gets no token")
        << "http://127.0.0.1:5080/hubs/chat" << QByteArray(R"({"url":"http://127.0.0.1:6000/hub"})")
        << "http://127.0.0.1:6000/hub"
        << "";
    QTest::newRow("a token of its own is used")
        << "https://hub.test/hubs/chat"
        << QByteArray(R"({"url":"https://elsewhere.test/hub","accessToken":"theirs"})")
        << "https://elsewhere.test/hub"
        << "theirs";
    // The host is the same but the scheme differs, which makes it another origin, so the current
    // token is dropped.
    QTest::newRow("http to https is fine")
        << "http://hub.test/h" << QByteArray(R"({"url":"https://hub.test/h"})") << "https://hub.test/h"
        << "";
    // Bringing its own token does not make a downgrade acceptable.
    QTest::newRow("https down to http is refused")
        << "https://hub.test/h" << QByteArray(R"({"url":"http://hub.test/h","accessToken":"theirs"})") << ""
        << "";
    QTest::newRow("other schemes are refused")
        << "https://hub.test/h" << QByteArray(R"({"url":"file:///etc/passwd"})") << ""
        << "";
    QTest::newRow("no host is refused") << "https://hub.test/h" << QByteArray(R"({"url":"https:///x"})") << ""
                                        << "";
}

void HubProtocolTest::negotiationRedirects()
{
    QFETCH(QString, from);
    QFETCH(QByteArray, answer);
    QFETCH(QString, url);
    // Every row starts with the token "current", so that word in the token column means it was
    // kept.
    const auto next = followNegotiationRedirect({QUrl(from), QStringLiteral("current")},
                                                QJsonDocument::fromJson(answer).object());
    QCOMPARE(std::holds_alternative<NegotiationTarget>(next), !url.isEmpty());
    if (url.isEmpty())
        return;
    // Both sides go through QUrl, which lowercases the host, so HUB.test and hub.test compare
    // equal.
    QCOMPARE(std::get<NegotiationTarget>(next).url, QUrl(url));
    QTEST(std::get<NegotiationTarget>(next).accessToken, "token");
}

// A core application is enough here, as nothing is drawn.
QTEST_GUILESS_MAIN(HubProtocolTest)
#include "tst_hubprotocol.moc"
