#include "Application.h"

#include "client/core/CursorBlinkTimeout.h"
#include "client/core/Scheduler.h"
#include "client/shell/ClientRuntime.h"

#include <nivola/BuildSettings.h>

#include <QIcon>

namespace nivola::app {

Application::Application(int& argc, char** argv, Options options)
    // Widgets for the tray menu; the window itself is Qt Quick.
    : m_app(argc, argv)
{
    QGuiApplication::setApplicationName(QStringLiteral("nivola"));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(build::kProductName));
    QGuiApplication::setApplicationVersion(QString::fromUtf8(build::kVersion));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(build::kApplicationId));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/nivola-256.png")));
    // Closing the window only hides it; the process ends through the tray's quit item.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // A blinking cursor redraws the window twice a second for as long as a field has focus.
    m_scheduler = std::make_unique<client::SystemScheduler>();
    m_cursorBlink = std::make_unique<client::CursorBlinkTimeout>(*m_scheduler);

    host::Host::Options hostOptions;
    hostOptions.arguments = QGuiApplication::arguments();
    hostOptions.localStoragePath = std::move(options.localStoragePath);
    if (options.config)
        hostOptions.config = std::move(*options.config);
    m_host = std::make_unique<host::Host>(std::move(hostOptions),
                                          [](client::ClientEnvironment environment, QQuickWindow* window,
                                             std::function<void()> reload) -> std::unique_ptr<QObject> {
                                              return std::make_unique<client::ClientRuntime>(
                                                  std::move(environment), window, std::move(reload));
                                          });
}

Application::~Application() = default;

void Application::start()
{
    m_host->start();
}

int Application::exec()
{
    return QApplication::exec();
}

} // namespace nivola::app
