#pragma once

#include <QQuickWindow>

#include <functional>

namespace nivola::host {

// The single main window `main`: undecorated (the client draws its own title bar), and closing
// it only hides it, so the process, the tray and the client keep running. Where the desktop has
// no tray host, a hidden window could never come back, so closing minimizes it instead.
class MainWindow final : public QQuickWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWindow* parent = nullptr);

    // Brings the window back: unminimize, show, focus.
    void showMainWindow();
    // Asked at every close request; without a probe a tray host is assumed.
    void setTrayHostProbe(std::function<bool()> probe) { m_trayHostAvailable = std::move(probe); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool()> m_trayHostAvailable;
    bool m_explainedMinimize = false;
};

} // namespace nivola::host
