#pragma once

#include <QObject>

namespace nivola::client {

// The main window operations the client's title bar uses; offered only by the desktop host.
class WindowControl : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void minimize() = 0;
    virtual void toggleMaximize() = 0;
    [[nodiscard]] virtual bool isMaximized() const = 0;
    // Hands the ongoing pointer drag to the window system, which moves the window.
    virtual void startMove() = 0;
    // Asks the window to close; the host hides it instead.
    virtual void close() = 0;

signals:
    void resized();
};

} // namespace nivola::client
