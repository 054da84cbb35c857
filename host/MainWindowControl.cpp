/*
 * Forwards title bar actions to the main window and reports its size and state changes back
 * through a signal. Without a window the actions do nothing and it counts as not maximized.
 */
#include "MainWindowControl.h"

#include "MainWindow.h"

#include <QEvent>

namespace nivola::host {

MainWindowControl::MainWindowControl(MainWindow* window, QObject* parent)
    : WindowControl(parent), m_window(window)
{
    if (m_window)
        m_window->installEventFilter(this);
}

bool MainWindowControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window &&
        (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange))
        emit resized();
    // The event is only observed; swallowing it here would keep the window from handling its own
    // resize.
    return WindowControl::eventFilter(watched, event);
}

void MainWindowControl::minimize()
{
    if (m_window)
        m_window->showMinimized();
}

void MainWindowControl::toggleMaximize()
{
    if (!m_window)
        return;
    if (m_window->windowStates().testFlag(Qt::WindowMaximized))
        m_window->showNormal();
    else
        m_window->showMaximized();
}

bool MainWindowControl::isMaximized() const
{
    return m_window && m_window->windowStates().testFlag(Qt::WindowMaximized);
}

void MainWindowControl::startMove()
{
    if (m_window)
        (void)m_window->startSystemMove();
}

// This goes through the window's close handler, so it ends in hiding or minimizing.
void MainWindowControl::close()
{
    if (m_window)
        m_window->close();
}

} // namespace nivola::host
