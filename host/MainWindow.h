#pragma once

#include <QQuickWindow>

namespace nivola::host {

// The single main window `main`: undecorated (the client draws its own title bar), and closing
// it only hides it, so the process, the tray and the client keep running.
class MainWindow final : public QQuickWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWindow* parent = nullptr);

    // Brings the window back: unminimize, show, focus.
    void showMainWindow();

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace nivola::host
