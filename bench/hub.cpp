// Hub client figures: events per second received and handled, and the round trip of the `Ping`
// hub method, for our hub client and for the npm SignalR client under Node.js, against the same
// local service in the same run. Run it as `bench_hub [--events N] [--pings N]`. The Node half
// needs `npm ci` in bench/hub-node (scripts/setup does it); without it, ours is measured alone and
// the reason printed.
#include "client/realtime/signalr/HubConnection.h"
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <variant>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Both clients get the same warm-up before anything is timed (bench.mjs uses the same counts).
constexpr int kWarmUpEvents = 1000;
constexpr int kWarmUpPings = 200;
// Applies to each push separately, so the warm-up and the timed batch each get the full wait,
// counted from the service's answer.
constexpr auto kEventsTimeout = 120s;
// Covers the whole Node run, its start and warm-up included; when it passes, the process is
// killed.
constexpr auto kNodeTimeout = 600s;

struct Figures
{
    QString client;
    double eventsPerSecond = 0;
    double pingMedianMs = 0;
    double pingP99Ms = 0;
};

// A figure set, or why there is none.
using Outcome = std::variant<Figures, QString>;

// What a measurement needs to know. main() fills in the origin, payload and counts once, and
// signUp() copies that and adds the account, so both clients work from the same settings.
struct Run
{
    QString origin;
    QString accessToken;
    QString userId;
    QJsonObject payload;
    int events = 0;
    int pings = 0;
};

// Nearest rank, as bench.mjs computes it, so both sides mean the same by p99.
double percentile(const std::vector<double>& sorted, double fraction)
{
    // With 2000 samples, 0.99 gives rank 1980, which is index 1979, and 0.5 gives rank 1000, so
    // the median is a measured sample and not an average of two. The samples must be in ascending
    // order and not empty: the lower bound of 1 keeps a tiny fraction on the first sample, but
    // with no samples the index would be -1 and at() would throw.
    const auto rank = std::max<qsizetype>(1, qsizetype(std::ceil(fraction * double(sorted.size()))));
    return sorted.at(std::min<qsizetype>(rank, qsizetype(sorted.size())) - 1);
}

// Counts handled events and notes when the last expected one was handled.
class EventCounter : public QObject
{
    Q_OBJECT
public:
    // Begins a new batch and its clock, so call it before the push is requested. The last id and
    // the character count are kept from batch to batch; they only show that events were read.
    void expect(int count)
    {
        m_received = 0;
        m_expected = count;
        // -1 marks an unfinished batch; done() tests for it, since 0 would be a valid elapsed
        // time.
        m_elapsedNs = -1;
        m_clock.start();
    }

    // What an application handler would do with a message: read a few fields.
    void handle(const QJsonArray& arguments)
    {
        // A missing argument or field reads as empty here, so a malformed event still counts as
        // received; measureOurs() checks the id and the character count afterwards.
        const QJsonObject message = arguments.at(0).toObject();
        m_lastId = message.value(QLatin1StringView("id")).toString();
        m_characters += message.value(QLatin1StringView("content")).toString().size() +
                        message.value(QLatin1StringView("author"))
                            .toObject()
                            .value(QLatin1StringView("displayName"))
                            .toString()
                            .size();
        // The equality holds once per batch, so an event beyond the expected count neither moves
        // the recorded time nor emits again. The clock is read before the signal, which keeps the
        // work of whoever is waiting out of the figure.
        if (++m_received == m_expected) {
            m_elapsedNs = m_clock.nsecsElapsed();
            emit allReceived();
        }
    }

    [[nodiscard]] bool done() const { return m_elapsedNs >= 0; }
    [[nodiscard]] qint64 elapsedNs() const { return m_elapsedNs; }
    [[nodiscard]] int received() const { return m_received; }
    [[nodiscard]] const QString& lastId() const { return m_lastId; }
    [[nodiscard]] qint64 characters() const { return m_characters; }

signals:
    void allReceived();

private:
    QElapsedTimer m_clock;
    int m_received = 0;
    int m_expected = 0;
    qint64 m_elapsedNs = -1;
    qint64 m_characters = 0;
    QString m_lastId;
};

// Has the service push `count` events to the user; answers the time from the request until the
// last one was handled, in ms, or why it failed.
QCoro::Task<std::variant<double, QString>> pushEvents(QNetworkAccessManager& network, const Run& run,
                                                      EventCounter& counter, int count)
{
    QNetworkRequest request(QUrl(run.origin + QStringLiteral("/__test/hub/send")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // One request asks for all the events through the repeat count, so the cost of HTTP enters the
    // measured time once and not per event. The body is built before the clock starts.
    const QByteArray body = QJsonDocument(QJsonObject{{"userId", run.userId},
                                                      {"target", "BenchEvent"},
                                                      {"arguments", QJsonArray{run.payload}},
                                                      {"repeat", count}})
                                .toJson(QJsonDocument::Compact);
    // Has to come before the post: events may be handled while the answer is still on its way, and
    // a later reset would discard them.
    counter.expect(count);
    // deleteLater: this coroutine resumes inside the reply's finished signal.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        network.post(request, body), [](QNetworkReply* r) { r->deleteLater(); });
    co_await reply.get();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    // The delivered count must match exactly. If the service sent to nobody, or to fewer than
    // asked, waiting for the events would only end in the timeout.
    if (reply->error() != QNetworkReply::NoError ||
        answer.value(QLatin1StringView("delivered")).toInt() != count)
        co_return QStringLiteral("the service answered %1 %2 to a push of %3 events")
            .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
            .arg(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)))
            .arg(count);
    // The events and the answer come over different sockets, so either may be first.
    if (!counter.done())
        co_await qCoro(&counter, &EventCounter::allReceived, kEventsTimeout);
    // The wait above ends on the signal or on the timeout alike, so only the counter tells which
    // it was.
    if (!counter.done())
        co_return QStringLiteral("only %1 of %2 events arrived").arg(counter.received()).arg(count);
    co_return double(counter.elapsedNs()) / 1e6;
}

// Connects, registers the handler, warms up, times one batch of events and then times the pings.
// Any failure ends the measurement with its reason in place of figures. The run is taken by value
// so that the coroutine owns it across its suspensions.
QCoro::Task<Outcome> measureOurs(Run run)
{
    // Before the hub, so it outlives every handler call.
    EventCounter counter;
    nivola::signalr::HubConnectionOptions options;
    options.url = QUrl(run.origin + QStringLiteral("/hubs/chat"));
    options.accessTokenFactory = [token = run.accessToken]() -> QCoro::Task<QString> { co_return token; };
    // WebSockets after negotiation, as the npm client is told to use.
    options.transports = int(nivola::signalr::TransportKind::WebSockets);
    nivola::signalr::HubConnection hub(std::move(options));
    // start() yields an error only when connecting failed; an empty result means the hub is ready.
    if (const auto error = co_await hub.start())
        co_return QStringLiteral("could not connect: ") + *error;

    // Registered before the first push, or the early events would go uncounted and the batch would
    // never complete.
    hub.on(QStringLiteral("BenchEvent"),
           [&counter](const QJsonArray& arguments) { counter.handle(arguments); });
    QNetworkAccessManager network;
    // Only the error matters here; the time of the warm-up batch is dropped.
    const auto warmUp = co_await pushEvents(network, run, counter, kWarmUpEvents);
    if (const auto* error = std::get_if<QString>(&warmUp))
        co_return *error;
    const auto timed = co_await pushEvents(network, run, counter, run.events);
    if (const auto* error = std::get_if<QString>(&timed))
        co_return *error;
    // Proof that the handler did its reading. Every event carries the same payload, so the last id
    // must be the payload's. If the payload had no id, both sides would be empty and equal, and
    // the character count would still show whether any text was read.
    if (counter.lastId() != run.payload.value(QLatin1StringView("id")).toString() ||
        counter.characters() == 0)
        co_return QStringLiteral("the handler did not read the events");
    const double eventsMs = std::get<double>(timed);

    // Each ping is awaited before the next is sent, here and in the timed loop, so the samples are
    // single round trips without queueing behind one another.
    for (int i = 0; i < kWarmUpPings; ++i) {
        const auto result = co_await hub.invoke(QStringLiteral("Ping"));
        if (!result.ok())
            co_return QStringLiteral("Ping failed: ") + *result.error;
    }
    std::vector<double> samples;
    samples.reserve(std::size_t(run.pings));
    QElapsedTimer clock;
    for (int i = 0; i < run.pings; ++i) {
        // Restarted for each ping, so storing the previous sample is not part of the next one.
        clock.start();
        const auto result = co_await hub.invoke(QStringLiteral("Ping"));
        // Taken before the result is checked, to keep the check out of the time. A failed ping's
        // sample does no harm, because the return below discards the whole set.
        samples.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (!result.ok())
            co_return QStringLiteral("Ping failed: ") + *result.error;
    }
    // percentile() picks by position and relies on this order.
    std::sort(samples.begin(), samples.end());
    hub.stop();

    // Milliseconds become seconds before dividing: 20000 events in 400 ms are 20000 / 0.4 = 50000
    // per second.
    co_return Figures{QStringLiteral("ours (nivola::signalr)"), run.events / (eventsMs / 1000),
                      percentile(samples, 0.5), percentile(samples, 0.99)};
}

// Runs bench.mjs as a child process and takes its figures from the last line it prints. A missing
// tool, a failed run or unreadable output comes back as text, which main() reports as a skipped
// comparison.
QCoro::Task<Outcome> measureNode(Run run)
{
    const QString directory = QStringLiteral(NIVOLA_BENCH_HUB_NODE_DIR);
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        co_return QStringLiteral("node is not on the PATH (scripts/setup installs it)");
    // Checked up front so that the user is told what to install, rather than shown a module error
    // from Node.
    if (!QFile::exists(directory + QStringLiteral("/node_modules/@microsoft/signalr/package.json")))
        co_return QStringLiteral(
            "@microsoft/signalr is not installed in %1 (run scripts/setup, or npm ci there)")
            .arg(directory);

    QProcess process;
    // The script is passed by its bare name below, so it is found only from this directory.
    process.setWorkingDirectory(directory);
    process.setProgram(node);
    // Positional arguments: the script depends on this order.
    process.setArguments({QStringLiteral("bench.mjs"), run.origin, run.accessToken, run.userId,
                          QString::number(run.events), QString::number(run.pings)});
    // Awaited rather than blocked on, so the service's own output keeps being read meanwhile.
    auto coProcess = qCoro(process);
    if (!co_await coProcess.start())
        co_return QStringLiteral("could not run %1: %2").arg(node, process.errorString());
    if (!co_await coProcess.waitForFinished(kNodeTimeout)) {
        // The second wait lets the killed process end before the QProcess is destroyed at the
        // return.
        process.kill();
        process.waitForFinished();
        co_return QStringLiteral("node bench.mjs did not finish in time");
    }
    const QByteArray output = process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError().trimmed();
    // A crash and a non-zero exit are both failures. Only the last line of the error output is
    // quoted; splitting empty output still gives one empty element, so constLast() has something
    // to return.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return QStringLiteral("node bench.mjs failed (exit %1): %2")
            .arg(process.exitCode())
            .arg(QString::fromUtf8(errors.split('\n').constLast()));
    // Lines printed before the last are ignored. If the last line is not a JSON object, the result
    // is an empty object, which the next check turns into a failure.
    const QJsonObject figures = QJsonDocument::fromJson(output.trimmed().split('\n').constLast()).object();
    if (!figures.contains(QLatin1StringView("eventsPerSecond")))
        co_return QStringLiteral("node bench.mjs printed no figures: ") + QString::fromUtf8(output.left(200));
    co_return Figures{figures.value(QLatin1StringView("client")).toString() + QStringLiteral(" (Node.js ") +
                          figures.value(QLatin1StringView("node")).toString() + QLatin1Char(')'),
                      figures.value(QLatin1StringView("eventsPerSecond")).toDouble(),
                      figures.value(QLatin1StringView("pingMedianMs")).toDouble(),
                      figures.value(QLatin1StringView("pingP99Ms")).toDouble()};
}

// An account of its own for each client, so only the measured one receives the events.
std::optional<Run> signUp(const nivola::test::DevService& service, const QString& username, const Run& base)
{
    const auto answer = nivola::test::registerAccount(service, username);
    const QJsonObject body = answer.json();
    Run run = base;
    run.accessToken = body.value(QLatin1StringView("accessToken")).toString();
    run.userId = body.value(QLatin1StringView("user")).toObject().value(QLatin1StringView("id")).toString();
    // Integer division accepts any 2xx status: 201 / 100 is 2, while 409 / 100 is 4. The token and
    // id are checked as well, since neither measurement can work without them.
    if (answer.status / 100 != 2 || run.accessToken.isEmpty() || run.userId.isEmpty()) {
        QTextStream(stderr) << "could not register " << username << ": " << answer.status << ' '
                            << answer.body << '\n';
        return std::nullopt;
    }
    return run;
}

QString row(const QString& label, const QString& events, const QString& median, const QString& p99)
{
    // Columns of 44, 12, 16 and 14 characters. Padding never cuts, so a longer text shifts the
    // rest of its row.
    return label.leftJustified(44) + events.rightJustified(12) + median.rightJustified(16) +
           p99.rightJustified(14) + QLatin1Char('\n');
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Compares our hub client with the npm SignalR client."));
    parser.addHelpOption();
    const QCommandLineOption eventsOption(QStringLiteral("events"), QStringLiteral("Events to push."),
                                          QStringLiteral("count"), QStringLiteral("20000"));
    const QCommandLineOption pingsOption(QStringLiteral("pings"), QStringLiteral("Ping invocations to time."),
                                         QStringLiteral("count"), QStringLiteral("2000"));
    parser.addOptions({eventsOption, pingsOption});
    parser.process(app);

    Run base;
    base.events = parser.value(eventsOption).toInt();
    base.pings = parser.value(pingsOption).toInt();
    // toInt() gives 0 for text that is not a number, so this catches typing errors as well as zero
    // and negative counts. showHelp() ends the process with code 2. The code below relies on both
    // counts being at least 1.
    if (base.events < 1 || base.pings < 1)
        parser.showHelp(2);
    QFile payloadFile(QStringLiteral(":/bench/payload.json"));
    payloadFile.open(QIODevice::ReadOnly);
    // Trimmed so that the size printed in the heading counts the JSON alone, without a trailing
    // newline.
    const QByteArray payloadText = payloadFile.readAll().trimmed();
    base.payload = QJsonDocument::fromJson(payloadText).object();

    nivola::test::DevService service;
    if (!service.start()) {
        QTextStream(stderr) << "the local service did not start\n";
        return 1;
    }
    base.origin = service.origin();
    // Both accounts exist before either client is measured, so a failed registration stops the run
    // early.
    const auto oursRun = signUp(service, QStringLiteral("benchours"), base);
    const auto nodeRun = signUp(service, QStringLiteral("benchnode"), base);
    if (!oursRun || !nodeRun)
        return 1;

    // One after the other, so the clients do not compete for the service or the processors.
    const Outcome ours = QCoro::waitFor(measureOurs(*oursRun));
    // Runs even when our client failed, so its figures or its reason are still printed.
    const Outcome npm = QCoro::waitFor(measureNode(*nodeRun));

    QTextStream out(stdout);
    out << "hub clients against the local service, WebSockets after negotiation\n"
        << base.events << " events of " << payloadText.size() << " bytes of JSON each; " << base.pings
        << " sequential Ping invocations; both after a warm-up of " << kWarmUpEvents << " events and "
        << kWarmUpPings << " pings\n\n";
    out << row(QStringLiteral("client"), QStringLiteral("events/s"), QStringLiteral("Ping median ms"),
               QStringLiteral("Ping p99 ms"));
    // Prints nothing for a failed client; its reason follows below the table.
    const auto print = [&out](const Outcome& outcome) {
        if (const auto* figures = std::get_if<Figures>(&outcome))
            out << row(figures->client, QString::number(figures->eventsPerSecond, 'f', 0),
                       QString::number(figures->pingMedianMs, 'f', 3),
                       QString::number(figures->pingP99Ms, 'f', 3));
    };
    print(ours);
    print(npm);
    const auto* oursFigures = std::get_if<Figures>(&ours);
    const auto* npmFigures = std::get_if<Figures>(&npm);
    // The rate is divided ours by npm, the times npm by ours, so that above 1 favours our client
    // in every column: medians of 0.2 ms for npm and 0.1 ms for ours give 2.00.
    if (oursFigures && npmFigures) {
        out << row(QStringLiteral("ratio (>1: ours is faster)"),
                   QString::number(oursFigures->eventsPerSecond / npmFigures->eventsPerSecond, 'f', 2),
                   QString::number(npmFigures->pingMedianMs / oursFigures->pingMedianMs, 'f', 2),
                   QString::number(npmFigures->pingP99Ms / oursFigures->pingP99Ms, 'f', 2));
    }
    out << '\n';
    if (const auto* error = std::get_if<QString>(&ours))
        out << "our client failed: " << *error << '\n';
    if (const auto* error = std::get_if<QString>(&npm))
        out << "comparison skipped: " << *error << '\n';
    out.flush();
    service.stop();
    // Only our client decides the exit code; a skipped comparison still counts as success.
    return oursFigures ? 0 : 1;
}

#include "hub.moc"
