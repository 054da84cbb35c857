/*
 * Links the title bar in QML to the host's window. The window is looked up once the component is
 * complete, its resized signal keeps the maximized flag current, and pointer input becomes a drag
 * or a button action. Without a window the actions do nothing.
 */
#include "TitleBarController.h"

#include "client/core/EngineServices.h"
#include "client/core/WindowControl.h"

#include <cmath>

namespace nivola::client {

TitleBarController::TitleBarController(QObject* parent) : QObject(parent) {}

void TitleBarController::componentComplete()
{
    setWindow(registeredService<WindowControl>(qmlEngine(this)));
}

void TitleBarController::setWindow(WindowControl* window)
{
    // Otherwise a replaced window would go on triggering readMaximized().
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (m_window)
        connect(m_window, &WindowControl::resized, this, &TitleBarController::readMaximized);
    emit availableChanged();
    readMaximized();
}

void TitleBarController::readMaximized()
{
    const bool maximized = m_window && m_window->isMaximized();
    if (maximized == m_maximized)
        return;
    m_maximized = maximized;
    emit maximizedChanged();
}

void TitleBarController::press(qreal x, qreal y)
{
    if (m_window)
        m_pressedAt = QPointF(x, y);
}

bool TitleBarController::move(qreal x, qreal y)
{
    if (!m_window || !m_pressedAt)
        return false;
    // After a press at (10, 10), a move to (13, 13) is not yet a drag, but (14, 10) is.
    if (std::abs(x - m_pressedAt->x()) < kDragThreshold && std::abs(y - m_pressedAt->y()) < kDragThreshold)
        return false;
    // The press is used up here, so further moves of the same drag do not call startMove() again.
    m_pressedAt.reset();
    m_window->startMove();
    return true;
}

void TitleBarController::doubleClick()
{
    m_pressedAt.reset();
    toggleMaximize();
}

void TitleBarController::minimize()
{
    if (m_window)
        m_window->minimize();
}

void TitleBarController::toggleMaximize()
{
    if (!m_window)
        return;
    m_window->toggleMaximize();
    readMaximized();
}

void TitleBarController::close()
{
    if (m_window)
        m_window->close();
}

} // namespace nivola::client
