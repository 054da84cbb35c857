/*
 * Sets up a frameless window and answers each close request by hiding or minimizing it, asking the
 * probe anew every time.
 */
#include "MainWindow.h"

#include <nivola/BuildSettings.h>

#include <QCloseEvent>
#include <QLoggingCategory>

namespace nivola::host {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

MainWindow::MainWindow(QWindow* parent) : QQuickWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setTitle(QString::fromUtf8(build::kProductName));
    setFlags(Qt::Window | Qt::FramelessWindowHint);
    setMinimumSize(QSize(900, 600));
    resize(1280, 800);
}

void MainWindow::showMainWindow()
{
    // Clearing only the minimized bit lets a maximized window return maximized.
    setWindowStates(windowStates() & ~Qt::WindowMinimized);
    show();
    requestActivate();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (!m_trayHostAvailable || m_trayHostAvailable()) {
        hide();
        return;
    }
    // The exchange returns the previous value, so the explanation is logged once per window, not
    // at each close.
    if (!std::exchange(m_explainedMinimize, true))
        qCWarning(lcHost) << "this desktop shows no tray icons, so closing the window minimizes it"
                             " instead of hiding it (a hidden window could not be brought back)";
    showMinimized();
}

} // namespace nivola::host
