#include "MainWindow.h"

#include <nivola/BuildSettings.h>

#include <QCloseEvent>

namespace nivola::host {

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
    setWindowStates(windowStates() & ~Qt::WindowMinimized);
    show();
    requestActivate();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}

} // namespace nivola::host
