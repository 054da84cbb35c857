/*
 * Starts the development service as a console program: it reads the options, initialises the
 * crypto library, opens the database, seeds it on request, then listens and runs the event loop.
 * The order matters, because each step uses what the earlier ones set up. A failed step prints its
 * reason to stderr and returns 1. SIGTERM and SIGINT are turned into a normal end of the event
 * loop, so the objects in main are destroyed in order.
 */
#include "Crypto.h"
#include "Database.h"
#include "Seed.h"
#include "Service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connects the signal handler, which writes to [1], with the event loop, which watches [0]. Global
// because a signal handler receives no context pointer.
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    // A handler may call only async-signal-safe functions; write is one, quitting the Qt
    // application is not. The value of the byte carries no meaning, as its arrival alone wakes the
    // notifier.
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the database closes normally.
void quitOnTerminationSignals(QCoreApplication& app)
{
    // Without the pair no handler is installed, and the signals keep their default action of
    // ending the process at once. Creating it first also means the handler never sees the initial
    // -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    // Owned by the application object, so it lives as long as the event loop it serves.
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Lets interrupted system calls resume where the platform supports it, instead of failing with
    // EINTR in code that does not expect a signal.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nivola-devservice"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The local Nivola service for development and tests."));
    parser.addHelpOption();
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Address to listen on."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port; 0 picks a free one."),
                                        QStringLiteral("port"), QStringLiteral("5080"));
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("SQLite file, or :memory:."),
                                        QStringLiteral("path"), QStringLiteral(":memory:"));
    const QCommandLineOption storageOption(
        QStringLiteral("storage"), QStringLiteral("Folder of stored files (default: beside the data file)."),
        QStringLiteral("path"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed data set: demo."),
                                        QStringLiteral("name"));
    const QCommandLineOption passwordOption(QStringLiteral("demo-password"),
                                            QStringLiteral("Password of the seeded demo accounts."),
                                            QStringLiteral("password"), QStringLiteral("nivola-demo"));
    const QCommandLineOption ttlOption(QStringLiteral("access-token-ttl"),
                                       QStringLiteral("Access token lifetime in seconds."),
                                       QStringLiteral("seconds"), QStringLiteral("900"));
    const QCommandLineOption hooksOption(
        QStringLiteral("test-hooks"),
        QStringLiteral("Serve the test surface under /__test (never in production)."));
    const QCommandLineOption keepAliveOption(QStringLiteral("hub-keep-alive-ms"),
                                             QStringLiteral("Interval of the hub's pings to clients."),
                                             QStringLiteral("ms"), QStringLiteral("15000"));
    const QCommandLineOption clientTimeoutOption(
        QStringLiteral("hub-client-timeout-ms"),
        QStringLiteral("Silence after which the hub drops a client."), QStringLiteral("ms"),
        QStringLiteral("30000"));
    const QCommandLineOption longPollOption(QStringLiteral("hub-long-poll-ms"),
                                            QStringLiteral("How long the hub holds a long poll."),
                                            QStringLiteral("ms"), QStringLiteral("25000"));
    const QCommandLineOption offerOption(
        QStringLiteral("offer-update"),
        QStringLiteral("Desktop version the update manifest offers (default: none)."),
        QStringLiteral("version"));
    const QCommandLineOption originOption(
        QStringLiteral("public-origin"),
        QStringLiteral("Origin named in the URLs the service hands out (default: http://HOST:PORT)."),
        QStringLiteral("url"));
    const QCommandLineOption voiceUrlOption(
        QStringLiteral("voice-url"), QStringLiteral("Address of the media server that voice grants name."),
        QStringLiteral("url"));
    const QCommandLineOption voiceKeyOption(QStringLiteral("voice-key"),
                                            QStringLiteral("API key of the media server's access tokens."),
                                            QStringLiteral("key"));
    const QCommandLineOption voiceSecretOption(
        QStringLiteral("voice-secret"), QStringLiteral("Secret that signs the media server's access tokens."),
        QStringLiteral("secret"));
    parser.addOptions({hostOption, portOption, dataOption, storageOption, seedOption, passwordOption,
                       ttlOption, hooksOption, keepAliveOption, clientTimeoutOption, longPollOption,
                       offerOption, originOption, voiceUrlOption, voiceKeyOption, voiceSecretOption});
    // Handles --help and unknown options by itself, ending the process, so the code below sees
    // only arguments that parsed.
    parser.process(app);

    // libsodium must be initialised before its other functions are used, hence ahead of the
    // seeding and the service.
    if (!nivola::devservice::crypto::initialize()) {
        err << "cannot initialise libsodium\n";
        return 1;
    }

    const QString dataPath = parser.value(dataOption);
    nivola::devservice::Database database(dataPath);
    if (!database.isOpen()) {
        err << "cannot open " << dataPath << ": " << database.errorText() << '\n';
        return 1;
    }

    // Removes its folder when main returns. Declared before the service, it is destroyed after it,
    // so the folder lasts as long as the service may use it.
    QTemporaryDir scratchStorage;
    nivola::devservice::ServiceOptions options;
    options.testHooks = parser.isSet(hooksOption);
    options.accessTokenLifetimeSeconds = parser.value(ttlOption).toLongLong();
    // Text that is not a number parses as 0, so "abc" and "5" both give 10 ms while "15000" stays
    // as it is. The floor keeps the hub's timers from running with a zero or negative interval.
    options.hubKeepAliveMs = std::max(10, parser.value(keepAliveOption).toInt());
    options.hubClientTimeoutMs = std::max(10, parser.value(clientTimeoutOption).toInt());
    options.hubLongPollMs = std::max(10, parser.value(longPollOption).toInt());
    options.offeredUpdate = parser.value(offerOption);
    options.publicOrigin = parser.value(originOption);
    options.voiceUrl = parser.value(voiceUrlOption);
    options.voiceKey = parser.value(voiceKeyOption);
    options.voiceSecret = parser.value(voiceSecretOption);
    options.storageDir = parser.value(storageOption);
    // An explicit --storage wins. Otherwise "dev.db" stores its files in "dev.db.storage", and an
    // in-memory database uses the scratch folder, so neither outlives the run.
    if (options.storageDir.isEmpty())
        options.storageDir = dataPath == QLatin1String(":memory:") ? scratchStorage.path()
                                                                   : dataPath + QStringLiteral(".storage");

    // Seeding comes before listening, so the first request already finds the demo accounts.
    // Without --seed the value is empty and both branches are skipped.
    if (parser.value(seedOption) == QLatin1String("demo")) {
        const QString password = parser.value(passwordOption);
        const auto accounts = nivola::devservice::seedDemo(database, password);
        out << "demo accounts (password \"" << password << "\"):";
        for (const auto& account : accounts)
            out << ' ' << account.username;
        out << Qt::endl;
    } else if (parser.isSet(seedOption)) {
        // A misspelt seed name stops the start instead of leaving the caller with an unseeded
        // database.
        err << "unknown seed " << parser.value(seedOption) << '\n';
        return 1;
    }

    // Declared after the database it refers to, so it is destroyed first.
    nivola::devservice::Service service(database, options);
    const QHostAddress address(parser.value(hostOption));
    // The result is the port actually bound: with --port 0 it is the one the system picked, and 0
    // means that listening failed.
    const quint16 port = service.listen(address, static_cast<quint16>(parser.value(portOption).toUInt()));
    if (port == 0) {
        err << "cannot listen on " << parser.value(hostOption) << ':' << parser.value(portOption) << '\n';
        return 1;
    }
    // Installed before the line below is printed, so a script that waits for that line can send
    // SIGTERM and still get a normal shutdown.
    quitOnTerminationSignals(app);
    // Prints the bound port, which a caller that passed 0 learns here. Qt::endl flushes the
    // stream; otherwise the line could sit in the buffer while the event loop runs.
    out << "listening http://" << address.toString() << ':' << port << Qt::endl;
    // Returns 0 after a termination signal; the service, the scratch folder and the database are
    // then released in that order.
    return QCoreApplication::exec();
}
