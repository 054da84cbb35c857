// Idle figures: the share of one core the application uses while nothing happens, under a real X
// server (Xvfb), signed in against the local service with demo data. States, in this order: the
// sign-in screen, a short channel, the long channel (10,000 messages), and the window hidden as
// in the tray. Each state is left to settle (longer than the cursor's blink timeout) before
// its window is measured.
//
//   bench_idle [--settle S] [--window S]     (defaults 12 s and 20 s)
//
// The application is a child process (this program again, building nivola::app::Application as
// main() does), so that Xvfb and the service weigh on nothing measured.
#include "app/Application.h"
#include "client/community/ServerService.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/messaging/ChannelTimeline.h"
#include "client/shell/ClientRuntime.h"
#include "host/MainWindow.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Views.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <sys/resource.h>

using nivola::test::httpJson;

namespace {

constexpr const char* kChildVariable = "NIVOLA_BENCH_IDLE_ORIGIN";

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly)
               ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
               : QString();
}

// Waits in the event loop: QTest::qWait polls, which would be measured as well.
void idleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets the state settle, then prints the share of a core used over the window, and the frames drawn.
void measure(const char* state, QQuickWindow& window, int settleMs, int windowMs)
{
    idleFor(settleMs);
    // Counted where the frame is swapped, which may be the render thread.
    std::atomic<int> frames = 0;
    const auto counting = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [&frames] { ++frames; }, Qt::DirectConnection);
    QElapsedTimer wall;
    wall.start();
    const double before = cpuSeconds();
    idleFor(windowMs);
    const double used = cpuSeconds() - before;
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    QObject::disconnect(counting);
    std::printf("%-18s %5.2f %% of a core  (%d frames in %.0f s; load average %s)\n", state,
                100.0 * used / elapsed, frames.load(), elapsed, qPrintable(loadAverage()));
    std::fflush(stdout);
}

QString idByName(const QJsonArray& list, const QString& name)
{
    for (const QJsonValue& entry : list) {
        if (entry[QLatin1String("name")].toString() == name)
            return entry[QLatin1String("id")].toString();
    }
    return {};
}

int runChild(int argc, char* argv[], int settleMs, int windowMs)
{
    const QString origin = qEnvironmentVariable(kChildVariable);
    QTemporaryDir profile;
    nivola::app::Application::Options options;
    options.localStoragePath = profile.filePath(QStringLiteral("local.json"));
    options.config = nivola::client::ClientConfig(origin, origin);
    nivola::app::Application application(argc, argv, std::move(options));
    application.start();
    QQuickWindow& window = application.host().mainWindow();
    window.resize(1280, 800);
    auto* runtime = qobject_cast<nivola::client::ClientRuntime*>(application.host().client());
    if (!runtime || !QTest::qWaitFor([&] { return nivola::test::isShown(window, "signInScreen"); }, 30'000)) {
        std::fputs("the sign-in screen did not appear\n", stderr);
        return 1;
    }
    measure("sign-in screen", window, settleMs, windowMs);

    const auto login = httpJson("POST", origin + QStringLiteral("/api/auth/login"),
                                {{"identifier", "ayse"}, {"password", "nivola-demo"}});
    const auto auth = nivola::client::AuthResponse::fromJson(login.json());
    if (!auth) {
        std::fputs("the demo account could not sign in\n", stderr);
        return 1;
    }
    const auto token = nivola::test::bearer(auth->accessToken);
    const QString serverId = idByName(
        nivola::test::http("GET", origin + QStringLiteral("/api/servers"), {}, token).document().array(),
        QStringLiteral("Nivola Topluluğu"));
    const QJsonArray channels =
        nivola::test::http("GET",
                           origin + QStringLiteral("/api/servers/") + serverId + QStringLiteral("/channels"),
                           {}, token)
            .document()
            .array();
    nivola::test::await(runtime->session()->setAuth(*auth));

    if (serverId.isEmpty() || channels.isEmpty()) {
        std::fputs("the demo server was not found\n", stderr);
        return 1;
    }
    const auto openChannel = [&](const QString& name) {
        const QString channelId = idByName(channels, name);
        // The server list arrives after the sign-in, and the server's channels after it opens.
        if (!QTest::qWaitFor([&] { return runtime->servers()->server(serverId).has_value(); }, 30'000))
            return false;
        if (runtime->servers()->activeServerId() != serverId)
            runtime->serverService()->open(serverId);
        if (!QTest::qWaitFor([&] { return !runtime->servers()->channels(serverId).isEmpty(); }, 30'000))
            return false;
        runtime->serverService()->selectChannel(channelId);
        return QTest::qWaitFor(
            [&] {
                return runtime->servers()->activeTextChannelId() == channelId &&
                       runtime->timeline()->listModel()->count() > 0 && !runtime->timeline()->loading();
            },
            30'000);
    };
    if (!openChannel(QStringLiteral("genel"))) {
        std::fputs("the short channel did not open\n", stderr);
        return 1;
    }
    measure("short channel", window, settleMs, windowMs);
    if (!openChannel(QStringLiteral("arşiv"))) {
        std::fputs("the long channel did not open\n", stderr);
        return 1;
    }
    measure("long channel", window, settleMs, windowMs);
    window.hide();
    measure("hidden", window, settleMs, windowMs);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    int settleMs = 12'000;
    int windowMs = 20'000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--settle") == 0)
            settleMs = int(QByteArray(argv[i + 1]).toDouble() * 1000);
        if (qstrcmp(argv[i], "--window") == 0)
            windowMs = int(QByteArray(argv[i + 1]).toDouble() * 1000);
    }
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv, settleMs, windowMs);

    QCoreApplication app(argc, argv);
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::fputs("Xvfb is not on the PATH\n", stderr);
        return 1;
    }
    // Xvfb picks a free display and writes its number to the descriptor given (stdout here).
    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
    QByteArray display;
    while (!display.contains('\n') && server.waitForReadyRead(10'000))
        display += server.readAllStandardOutput();
    display = display.trimmed();
    if (display.isEmpty()) {
        std::fputs("Xvfb did not start\n", stderr);
        return 1;
    }

    nivola::test::DevService::Options options;
    options.seedDemo = true;
    nivola::test::DevService service(options);
    if (!service.start())
        return 1;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QString::fromLatin1(kChildVariable), service.origin());
    // No keyring here to answer (nor any prompt to click): the tokens stay in memory for the run.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/nivola-bench-bus"));
    std::printf("Xvfb display :%s, settle %d s, window %d s per state\n", display.constData(),
                settleMs / 1000, windowMs / 1000);
    std::fflush(stdout);

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    const bool finished = child.waitForFinished(4 * (settleMs + windowMs) + 120'000);
    const int code = finished ? child.exitCode() : 1;
    if (!finished)
        child.kill();
    server.terminate();
    server.waitForFinished(5000);
    return code;
}
