// Startup figures: time from process start to the first frame of the sign-in screen, and the
// peak resident memory at that moment. Builds the host and client exactly as the application
// does; run it as `bench_startup` (add QT_QPA_PLATFORM=offscreen for a machine without a display).
#include "client/shell/ClientRuntime.h"
#include "host/Host.h"
#include "host/MainWindow.h"
#include "tests/support/Views.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <ctime>
#include <unistd.h>

namespace {

// Seconds since boot at which this process started, from /proc/self/stat (field 22).
double processStartSeconds()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields.at(19).toDouble() / static_cast<double>(sysconf(_SC_CLK_TCK)) : 0;
}

double secondsSinceBoot()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

QString statusField(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return QString::fromLatin1(line.mid(qstrlen(name))).trimmed();
    }
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QTemporaryDir profile;

    nivola::host::Host::Options options;
    options.arguments = QGuiApplication::arguments();
    options.localStoragePath = profile.filePath(QStringLiteral("local.json"));
    nivola::host::Host host(std::move(options),
                            [](nivola::client::ClientEnvironment environment, QQuickWindow* window,
                               std::function<void()> reload) -> std::unique_ptr<QObject> {
                                return std::make_unique<nivola::client::ClientRuntime>(
                                    std::move(environment), window, std::move(reload));
                            });
    host.start();

    auto& window = host.mainWindow();
    bool reported = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &app, [&window, &reported] {
        if (reported)
            return;
        QQuickItem* screen = nivola::test::findItem(window.contentItem(), QStringLiteral("signInScreen"));
        if (!screen || !screen->isVisible())
            return;
        reported = true;
        const double elapsed = secondsSinceBoot() - processStartSeconds();
        QTextStream out(stdout);
        out << "first frame of the sign-in screen: " << QString::number(elapsed * 1000, 'f', 0)
            << " ms after process start\n";
        out << "peak resident memory: " << statusField("VmHWM:") << '\n';
        out << "resident memory now: " << statusField("VmRSS:") << '\n';
        // exit(), not quit(): quit() asks the windows to close first, and the main window only hides.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    });
    QTimer::singleShot(30'000, &app, [] {
        QTextStream(stderr) << "the sign-in screen did not appear within 30 s\n";
        QCoreApplication::exit(1);
    });
    return QGuiApplication::exec();
}
