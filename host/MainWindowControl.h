#pragma once

#include "client/core/WindowControl.h"

#include <QPointer>

namespace nivola::host {

class MainWindow;

// The main window's operations offered to the client. Failures are ignored, as the host does
// for every window operation.
class MainWindowControl final : public client::WindowControl
{
    Q_OBJECT
public:
    explicit MainWindowControl(MainWindow* window, QObject* parent = nullptr);

    void minimize() override;
    void toggleMaximize() override;
    [[nodiscard]] bool isMaximized() const override;
    void startMove() override;
    void close() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<MainWindow> m_window;
};

} // namespace nivola::host
