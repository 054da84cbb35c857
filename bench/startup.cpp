// Startup figures, the application against a minimal Qt Quick window with a comparable sign-in
// form (bench_startup_minimal): each is started as a child process, in alternating pairs so that
// a busy machine weighs on both alike, and reports its first frame (time since process start),
// the CPU time used until then and its peak resident memory. Prints the medians and the ratios
// application ÷ minimal.
//
//   bench_startup [pairs]     (default 10; QT_QPA_PLATFORM=offscreen is used without a display)
//
// The application child is this program again, building the application exactly as main() does
// (nivola::app::Application) with a fresh profile, so that its first screen is the sign-in screen.
#include "StartupFigures.h"
#include "app/Application.h"
#include "host/MainWindow.h"
#include "tests/support/Views.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr const char* kChildVariable = "NIVOLA_BENCH_STARTUP_CHILD";

int runApplicationChild(int argc, char* argv[])
{
    QTemporaryDir profile;
    nivola::app::Application::Options options;
    options.localStoragePath = profile.filePath(QStringLiteral("local.json"));
    nivola::app::Application application(argc, argv, std::move(options));
    application.start();

    auto& window = application.host().mainWindow();
    bool reported = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, qApp, [&window, &reported] {
        if (reported)
            return;
        QQuickItem* screen = nivola::test::findItem(window.contentItem(), QStringLiteral("signInScreen"));
        if (!screen || !screen->isVisible())
            return;
        reported = true;
        nivola::bench::printStartupFigures(window);
        // exit(), not quit(): quit() asks the windows to close first, and the main window only hides.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    });
    QTimer::singleShot(30'000, qApp, [] {
        std::fputs("the sign-in screen did not appear within 30 s\n", stderr);
        QCoreApplication::exit(1);
    });
    return application.exec();
}

struct Figures
{
    double frameMs = 0;
    double cpuMs = 0;
    double rssKb = 0;
    double items = 0;
    double libraries = 0;
};

std::optional<Figures> runChild(const QString& program, const QProcessEnvironment& environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {});
    if (!child.waitForFinished(60'000) || child.exitCode() != 0)
        return std::nullopt;
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    const auto number = [&output](const char* label) {
        const QRegularExpression pattern(QStringLiteral("^%1: ([0-9.]+)").arg(QLatin1String(label)),
                                         QRegularExpression::MultilineOption);
        return pattern.match(output).captured(1).toDouble();
    };
    return Figures{number("first frame"), number("cpu"), number("peak rss"), number("items"),
                   number("libraries")};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly)
               ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
               : QString();
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runApplicationChild(argc, argv);

    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    const QString self = QCoreApplication::applicationFilePath();
    const QString minimal = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_startup_minimal");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("DISPLAY")) &&
        !environment.contains(QStringLiteral("WAYLAND_DISPLAY")) &&
        !environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcessEnvironment childEnvironment = environment;
    childEnvironment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));

    std::printf("platform: %s, load average before: %s\n",
                qPrintable(environment.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("default"))),
                qPrintable(loadAverage()));
    std::vector<Figures> application;
    std::vector<Figures> baseline;
    for (int pair = 0; pair < pairs; ++pair) {
        std::optional<Figures> a;
        std::optional<Figures> m;
        // Alternate which goes first, so that neither always finds the caches warmer.
        if (pair % 2 == 0) {
            a = runChild(self, childEnvironment);
            m = runChild(minimal, environment);
        } else {
            m = runChild(minimal, environment);
            a = runChild(self, childEnvironment);
        }
        if (!a || !m) {
            std::fprintf(stderr, "pair %d: a child failed\n", pair + 1);
            return 1;
        }
        application.push_back(*a);
        baseline.push_back(*m);
        std::printf("pair %2d: application %4.0f ms (cpu %4.0f ms, %6.0f kB)  minimal %4.0f ms (cpu %4.0f "
                    "ms, %6.0f kB)\n",
                    pair + 1, a->frameMs, a->cpuMs, a->rssKb, m->frameMs, m->cpuMs, m->rssKb);
        std::fflush(stdout);
    }

    const auto medianOf = [](const std::vector<Figures>& runs, double Figures::*field) {
        std::vector<double> values;
        for (const Figures& run : runs)
            values.push_back(run.*field);
        return median(values);
    };
    const double aFrame = medianOf(application, &Figures::frameMs);
    const double mFrame = medianOf(baseline, &Figures::frameMs);
    const double aCpu = medianOf(application, &Figures::cpuMs);
    const double mCpu = medianOf(baseline, &Figures::cpuMs);
    const double aRss = medianOf(application, &Figures::rssKb);
    const double mRss = medianOf(baseline, &Figures::rssKb);
    std::printf("median first frame: application %.0f ms, minimal %.0f ms, ratio %.2f\n", aFrame, mFrame,
                aFrame / mFrame);
    std::printf("median cpu to first frame: application %.0f ms, minimal %.0f ms, ratio %.2f\n", aCpu, mCpu,
                aCpu / mCpu);
    std::printf("median peak resident memory: application %.1f MB, minimal %.1f MB, ratio %.2f\n",
                aRss / 1024, mRss / 1024, aRss / mRss);
    std::printf("items in the window at the first frame: application %.0f, minimal %.0f\n",
                medianOf(application, &Figures::items), medianOf(baseline, &Figures::items));
    std::printf("shared libraries loaded: application %.0f, minimal %.0f\n",
                medianOf(application, &Figures::libraries), medianOf(baseline, &Figures::libraries));
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
