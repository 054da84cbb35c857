#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include "client/core/WindowControl.h"

#include <optional>

namespace nivola::client {

// The title bar's behaviour: window buttons and dragging, only when the host offers its window.
// A press followed by a move of 4 px or more on either axis hands the drag to the window system.
class TitleBarController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(bool maximized READ maximized NOTIFY maximizedChanged)
public:
    static constexpr qreal kDragThreshold = 4;

    explicit TitleBarController(QObject* parent = nullptr);
    void setWindow(WindowControl* window);

    [[nodiscard]] bool available() const { return m_window != nullptr; }
    [[nodiscard]] bool maximized() const { return m_maximized; }

    Q_INVOKABLE void press(qreal x, qreal y);
    // True when this movement started moving the window.
    Q_INVOKABLE bool move(qreal x, qreal y);
    Q_INVOKABLE void release() { m_pressedAt.reset(); }
    Q_INVOKABLE void doubleClick();
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void toggleMaximize();
    Q_INVOKABLE void close();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void availableChanged();
    void maximizedChanged();

private:
    void readMaximized();

    QPointer<WindowControl> m_window;
    std::optional<QPointF> m_pressedAt;
    bool m_maximized = false;
};

} // namespace nivola::client
