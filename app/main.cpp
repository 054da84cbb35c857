#include "client/shell/ClientRuntime.h"
#include "host/Host.h"

#include <nivola/BuildSettings.h>

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    // Widgets for the tray menu; the window itself is Qt Quick.
    QApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("nivola"));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(nivola::build::kProductName));
    QGuiApplication::setApplicationVersion(QString::fromUtf8(nivola::build::kVersion));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(nivola::build::kApplicationId));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/nivola-256.png")));
    // Closing the window only hides it; the process ends through the tray's quit item.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    nivola::host::Host::Options options;
    options.arguments = QGuiApplication::arguments();
    nivola::host::Host host(std::move(options),
                            [](nivola::client::ClientEnvironment environment, QQuickWindow* window,
                               std::function<void()> reload) -> std::unique_ptr<QObject> {
                                return std::make_unique<nivola::client::ClientRuntime>(
                                    std::move(environment), window, std::move(reload));
                            });
    host.start();
    return QGuiApplication::exec();
}
