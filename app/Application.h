#pragma once

#include "host/Host.h"

#include <QApplication>
#include <QString>

#include <memory>
#include <optional>

namespace nivola::client {
class CursorBlinkTimeout;
class SystemScheduler;
} // namespace nivola::client

namespace nivola::app {

// The desktop application as the user starts it: the widgets application (for the tray), its
// names and icon, and the host with the client in its window. main() and the startup benchmark
// both build it here, so that what is measured is what ships.
class Application final
{
public:
    struct Options
    {
        // Where local storage lives; empty means the user's data folder (the benchmark passes a
        // fresh profile so that it always measures the sign-in screen).
        QString localStoragePath;
        // The service it talks to; by default the build's.
        std::optional<client::ClientConfig> config;
    };

    Application(int& argc, char** argv, Options options = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Creates the client in the main window and shows it (unless started hidden).
    void start();
    int exec();

    [[nodiscard]] host::Host& host() const { return *m_host; }

private:
    QApplication m_app;
    std::unique_ptr<client::SystemScheduler> m_scheduler;
    std::unique_ptr<client::CursorBlinkTimeout> m_cursorBlink;
    std::unique_ptr<host::Host> m_host;
};

} // namespace nivola::app
